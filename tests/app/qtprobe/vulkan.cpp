// A library for QT_VULKAN_LIB to name: Qt loads it as the Vulkan loader when widgets draw through
// Vulkan. It holds none of the loader's functions, so Qt gives up on it once it is loaded.
#include "probemarker.h"

KR_QT_PROBE_MARKER("vulkan")
