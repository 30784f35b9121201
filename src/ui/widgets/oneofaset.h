#pragma once
// Buttons of a set of which exactly one is on (the startup page's categories, the sidebar's
// pages) as a screen reader meets them. The toolkit reads a checkable push or tool button as a
// check box ("check box, checked"), which says that several could be on at once.
//
// Read as radio buttons instead, with the one on as checked: it is the role both screen-reader
// interfaces present as one choice of a set. AT-SPI (Orca) has a radio-button role with a
// checked state; UI Automation (Narrator) has the RadioButton control type, whose
// SelectionItem pattern tells which one of the group is selected (Microsoft's "UI Automation
// Support for the RadioButton Control Type"). The toolkit's UI Automation bridge gives that
// pattern to radio buttons and list items only, so a page tab or a plain button would not say
// which page is open; a list item would, but these buttons stand in no list.
//
// Each is a button class of its own: the toolkit asks its own factory of accessible interfaces
// first for the toolkit's classes, so a plain QPushButton could not be told apart.
#include <QPushButton>
#include <QToolButton>

namespace kelvoranth {

// A checkable push button that reads as a radio button: checked while it is, Press and Toggle
// click it.
class OneOfASetPushButton : public QPushButton
{
    Q_OBJECT

public:
    explicit OneOfASetPushButton(const QString &text, QWidget *parent = nullptr);
};

// The same as a tool button.
class OneOfASetToolButton : public QToolButton
{
    Q_OBJECT

public:
    explicit OneOfASetToolButton(QWidget *parent = nullptr);
};

} // namespace kelvoranth
