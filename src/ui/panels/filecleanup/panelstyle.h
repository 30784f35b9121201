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

} // namespace kelvoranth::filecleanup
