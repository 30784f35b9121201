#include "ui/widgets/tabkeys.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QButtonGroup>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace kelvoranth {

void tabLeavesTable(QAbstractItemView *view)
{
    if (view)
        view->setTabKeyNavigation(false);
}

void tabLeavesField(QPlainTextEdit *field)
{
    if (field)
        field->setTabChangesFocus(true);
}

void tabLeavesField(QTextEdit *field)
{
    if (field)
        field->setTabChangesFocus(true);
}

void tabEntersOnChecked(QButtonGroup *group)
{
    if (!group)
        return;
    const auto follow = [group] {
        QAbstractButton *checked = group->checkedButton();
        for (QAbstractButton *button : group->buttons()) {
            const int policy = button->focusPolicy();
            const bool stop = !checked || button == checked;
            button->setFocusPolicy(Qt::FocusPolicy(stop ? policy | Qt::TabFocus : policy & ~Qt::TabFocus));
        }
    };
    follow();
    // From the buttons themselves: a page that checks one with the group's signals blocked
    // (as it shows the setting in force) still moves the stop.
    for (QAbstractButton *button : group->buttons())
        QObject::connect(button, &QAbstractButton::toggled, group, [follow](bool checked) {
            if (checked)
                follow();
        });
}

} // namespace kelvoranth
