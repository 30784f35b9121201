#include "ui/widgets/accessiblenames.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "ui/widgets/datatableview.h"
#include "ui/widgets/dropdownaccessible.h"

namespace kelvoranth {

namespace {

QString placeholderOf(const QWidget *widget)
{
    if (auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->placeholderText();
    if (auto *edit = qobject_cast<const QTextEdit *>(widget))
        return edit->placeholderText();
    if (auto *edit = qobject_cast<const QPlainTextEdit *>(widget))
        return edit->placeholderText();
    return QString();
}

} // namespace

void nameControls(QWidget *root)
{
    if (!root)
        return;
    // What a screen reader meets besides the names: drop-downs and tables that take the focus.
    offerFocusOnDropDowns();
    DataTableView::installAccessible();
    QList<QWidget *> widgets{root};
    widgets += root->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!widget->accessibleName().isEmpty())
            continue;
        QString name;
        if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            if (!button->text().trimmed().isEmpty())
                continue;
            name = button->toolTip();
            // The clear button the toolkit puts into a line edit has neither text nor tip.
            if (name.isEmpty() && qobject_cast<QLineEdit *>(button->parentWidget()))
                name = QStringLiteral("清除");
        } else if (qobject_cast<QComboBox *>(widget)) {
            // Without a name some platforms announce a combo box by its current item alone,
            // others not at all: its tool tip says what it chooses.
            name = widget->toolTip();
        } else {
            name = placeholderOf(widget);
        }
        if (!name.isEmpty())
            widget->setAccessibleName(name);
    }
}

} // namespace kelvoranth
