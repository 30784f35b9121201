#include "ui/widgets/oneofaset.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>

namespace kelvoranth {

namespace {

class OneOfASetAccessible : public QAccessibleWidget
{
public:
    explicit OneOfASetAccessible(QAbstractButton *button) : QAccessibleWidget(button, QAccessible::RadioButton) {}

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Name && widget()->accessibleName().isEmpty())
            return button()->text().remove(QLatin1Char('&')).trimmed();
        return QAccessibleWidget::text(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isChecked();
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << pressAction() << toggleAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        if (name == pressAction() || name == toggleAction()) {
            // As a click: a choice already on stays on, its group keeps one on.
            if (widget()->isEnabled())
                button()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
};

QAccessibleInterface *oneOfASetAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("kelvoranth::OneOfASetPushButton") ||
        className == QLatin1String("kelvoranth::OneOfASetToolButton"))
        return new OneOfASetAccessible(static_cast<QAbstractButton *>(object));
    return nullptr;
}

void installOnce()
{
    static const bool installed = [] {
        QAccessible::installFactory(oneOfASetAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

OneOfASetPushButton::OneOfASetPushButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    installOnce();
    setCheckable(true);
}

OneOfASetToolButton::OneOfASetToolButton(QWidget *parent) : QToolButton(parent)
{
    installOnce();
    setCheckable(true);
}

} // namespace kelvoranth

#include "moc_oneofaset.cpp"
