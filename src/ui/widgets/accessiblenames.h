#pragma once
// Names a screen reader announces (Narrator through UI Automation, Orca through AT-SPI).
#include <QWidget>

namespace kelvoranth {

// Gives every control below (and including) root that has no accessible name the one a
// sighted user reads beside it: an icon-only button and a combo box its tool tip, a text
// input its placeholder, a line edit's clear button "清除". Controls named already keep their names.
// The window calls it once for every page it builds; a page that builds controls later
// (cards of a refresh) calls it on them.
void nameControls(QWidget *root);

} // namespace kelvoranth
