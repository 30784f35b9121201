#pragma once
// The looks both finders of the file cleanup page share, filled from the theme when a
// widget is built.
#include <QString>

class QPushButton;
class QWidget;

namespace kelvoranth::filecleanup {

QString lineEditSheet();
QString browseButtonSheet();
QString comboSheet();
QString startButtonSheet();
QString cancelButtonSheet();
QString secondaryButtonSheet();
QString deleteButtonSheet();
QString statusSheet(const char *colour);
QPushButton *pointingButton(const QString &text, QWidget *parent, const char *objectName);
// The Windows folder's Explorer with `argument`, at the user's normal rights. False when it
// could not be started.
bool startExplorer(const QString &argument);

} // namespace kelvoranth::filecleanup
