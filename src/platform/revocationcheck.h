#pragma once

namespace kelvoranth::platform {

// How far a signature check makes sure that no certificate of the signer's chain was revoked.
enum class RevocationCheck {
    // Not at all, and only locally cached addresses are fetched: never waits on the network,
    // for listings of many files, where a revoked signer is rare and a network round trip per
    // file would stall the page.
    CachedOnly,
    // Every certificate of the chain, fetching revocation lists and answers from the network as
    // needed: for a file the elevated program is about to start. Slow; never on the GUI thread.
    WholeChain,
};

} // namespace kelvoranth::platform
