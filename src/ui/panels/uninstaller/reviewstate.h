#pragma once
// The rule-based advice a row gets and the state of the AI's second opinion on it. The
// installed-software, large-file and junk pages share both (each with labels of its own); the
// numbers are stable because rows carry them as plain ints.

namespace kelvoranth {

enum class AdviceLevel : int {
    Removable = 0,      // may go
    Caution = 1,        // check publisher and folder first
    NotRecommended = 2, // system component, driver or runtime
};

enum class AiReviewState : int {
    None = 0,    // nothing asked since the list was loaded
    Pending = 1, // a request with this row is out
    Done = 2,    // the reply gave a verdict
    Failed = 3,  // the request failed or the reply said nothing about this row
};

} // namespace kelvoranth
