#include "ui/widgets/tabkeys.h"

#include <QAbstractItemView>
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

} // namespace kelvoranth
