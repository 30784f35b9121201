#include "platform/freememory.h"

#include <malloc.h>

namespace kelvoranth::platform {

void releaseFreeMemory()
{
    ::malloc_trim(0);
}

} // namespace kelvoranth::platform
