#pragma once
// What the X11 code of the Linux build shares: replies and lists that xcb hands over are
// the caller's to free with free(), and the keysym of Num Lock.
#include <xcb/xcb.h>

#include <cstdlib>

namespace kelvoranth::platform {

struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};

constexpr xcb_keysym_t kNumLockKeysym = 0xff7f;

} // namespace kelvoranth::platform
