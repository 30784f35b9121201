#pragma once

#include <QString>

namespace kelvoranth::consent {

// What the desktop user is asked to allow: one write action, as the consent dialog shows it.
struct Request {
    QString action;  // machine name of the action (the tool's name for MCP tools); never empty when sent
    QString title;   // dialog title
    QString summary; // one sentence
    QString detail;  // several lines separated by line feeds
    QString reason;  // the AI client's reason; may be empty
};

} // namespace kelvoranth::consent
