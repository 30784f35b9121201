#include "platform/freememory.h"

#include <malloc.h>

namespace kelvoranth::platform {

void releaseFreeMemory()
{
    _heapmin();
}

} // namespace kelvoranth::platform
