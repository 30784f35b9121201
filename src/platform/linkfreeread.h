#pragma once

namespace kelvoranth::platform {

// What a read through the held folder's handle found (see readLinkFree).
enum class LinkFreeRead { Read, Missing, TooLarge, Failed };

} // namespace kelvoranth::platform
