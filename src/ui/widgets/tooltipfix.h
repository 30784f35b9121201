#pragma once
#include <QWidget>

namespace kelvoranth {

// Widgets with a style sheet of their own no longer take the application's tool-tip rule:
// appends the program's tool-tip look to every such widget below (and including) root that
// does not style its tool tips itself.
void applyToolTipFix(QWidget *root);

} // namespace kelvoranth
