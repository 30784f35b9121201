#include "ui/widgets/dropdownaccessible.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>

namespace kelvoranth {

namespace {

class DropDownAccessible : public QAccessibleWidget
{
public:
    explicit DropDownAccessible(QComboBox *box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    // The list first, then the text field of an editable one.
    int childCount() const override { return box() ? (box()->isEditable() ? 2 : 1) : 0; }
    QAccessibleInterface *child(int index) const override
    {
        if (!box())
            return nullptr;
        if (index == 0)
            return QAccessible::queryAccessibleInterface(box()->view());
        if (index == 1 && box()->isEditable())
            return QAccessible::queryAccessibleInterface(box()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!box() || !child)
            return -1;
        if (child->object() == box()->view())
            return 0;
        if (box()->isEditable() && child->object() == box()->lineEdit())
            return 1;
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        if (box() && box()->isEditable() && box()->lineEdit()->rect().contains(x, y))
            return child(1);
        return nullptr;
    }
    // An editable drop-down holds the focus for its text field, which is where typing goes.
    QAccessibleInterface *focusChild() const override { return box() && box()->isEditable() ? child(1) : nullptr; }

    QString text(QAccessible::Text type) const override
    {
        QString text;
        if (!box())
            return text;
        switch (type) {
        case QAccessible::Name:
#ifndef Q_OS_UNIX
            // Windows: the name is the control's own; on Linux the label's relation names it and
            // the name is the current text, as the toolkit has it.
            text = QAccessibleWidget::text(type);
            break;
#endif
        case QAccessible::Value:
            text = box()->isEditable() ? box()->lineEdit()->text() : box()->currentText();
            break;
        case QAccessible::Accelerator:
            text = QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText);
            break;
        default:
            break;
        }
        return text.isEmpty() ? QAccessibleWidget::text(type) : text;
    }

    QStringList actionNames() const override
    {
        // The list's actions, and the focus request every control with a focus policy offers.
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    QString localizedActionDescription(const QString &name) const override
    {
        if (name == showMenuAction() || name == pressAction())
            return QComboBox::tr("Open the combo box selection popup");
        return QAccessibleWidget::localizedActionDescription(name);
    }
    void doAction(const QString &name) override
    {
        if (!box())
            return;
        if (name == showMenuAction() || name == pressAction()) {
            if (box()->view()->isVisible())
                box()->hidePopup();
            else
                box()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
    QStringList keyBindingsForAction(const QString &) const override
    {
        return {};
    }

private:
    QComboBox *box() const
    {
        return qobject_cast<QComboBox *>(object());
    }
};

QAccessibleInterface *dropDownAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("QComboBox") && object && object->isWidgetType())
        return new DropDownAccessible(static_cast<QComboBox *>(object));
    return nullptr;
}

} // namespace

void offerFocusOnDropDowns()
{
    static const bool installed = [] {
        QAccessible::installFactory(dropDownAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace kelvoranth
