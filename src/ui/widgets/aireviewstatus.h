#pragma once
// The status line after an AI second opinion on some rows (junk categories, installed
// programs): one rule for every page that asks for one.
#include <QString>

namespace kelvoranth {

struct AiReviewStatus {
    QString text;
    bool failed = false; // shown in the danger colour, else in the success colour
};

// `answered` of the `sent` rows got a verdict; `readable` says whether the reply held a JSON
// array at all. A reply that gave no row a verdict is a failure ("AI 复核失败: …"), not a
// completed review of none.
AiReviewStatus aiReviewStatus(int answered, int sent, bool readable);

// The tool tip of a row the reply gave no verdict.
QString aiReviewMissingText();

} // namespace kelvoranth
