#include "ui/panels/aichat/aimodelbutton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetrics>
#include <QMenu>

#include "ui/panels/aichat/aichattexts.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth {

namespace {

// The fewest characters of a long name the button keeps before the ellipsis.
constexpr int kShortestName = 3;

// The button as a screen reader meets it: a button that opens the model menu, which it names.
// The toolkit's interface for a button that opens its menu at once offers only the menu's
// action: not the SetFocus action a screen reader's focus request arrives as.
class ModelButtonAccessible : public QAccessibleWidget
{
public:
    explicit ModelButtonAccessible(QToolButton *button) : QAccessibleWidget(button, QAccessible::ButtonMenu) {}

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Name && widget()->accessibleName().isEmpty())
            return button()->text().remove(QLatin1Char('&')).trimmed();
        return QAccessibleWidget::text(type);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = button()->menu() != nullptr;
        return state;
    }
    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled() && button()->menu())
            names << showMenuAction() << pressAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        if (name == showMenuAction() || name == pressAction()) {
            // The menu runs its own loop: it opens after the screen reader's call has returned.
            if (widget()->isEnabled() && button()->menu())
                QMetaObject::invokeMethod(button(), &QToolButton::showMenu, Qt::QueuedConnection);
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    QToolButton *button() const { return static_cast<QToolButton *>(widget()); }
};

QAccessibleInterface *modelButtonAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("kelvoranth::AiModelButton") && object && object->isWidgetType())
        return new ModelButtonAccessible(static_cast<QToolButton *>(object));
    return nullptr;
}

} // namespace

AiModelButton::AiModelButton(QWidget *parent) : QToolButton(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(modelButtonAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // A tool button's size is fixed to its text; this one may give way.
    QSizePolicy policy = sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Preferred);
    setSizePolicy(policy);
}

void AiModelButton::setModel(const QString &shownName, const QString &toolTip)
{
    m_name = shownName;
    m_toolTip = toolTip;
    setText(aichat::modelButtonLabel(m_name));
    setToolTip(plainToolTip(m_toolTip));
    updateGeometry();
    // Fitted once the bar has laid itself out again: a size that stays as it is (a long name
    // after a long name) brings no resize of its own.
    QMetaObject::invokeMethod(this, &AiModelButton::fitText, Qt::QueuedConnection);
}

int AiModelButton::textWidth(const QString &text) const
{
    return fontMetrics().size(Qt::TextShowMnemonic, text).width();
}

int AiModelButton::chromeWidth() const
{
    return QToolButton::sizeHint().width() - textWidth(text());
}

QSize AiModelButton::sizeHint() const
{
    QSize size = QToolButton::sizeHint();
    size.setWidth(chromeWidth() + textWidth(aichat::modelButtonLabel(m_name)));
    return size;
}

QSize AiModelButton::minimumSizeHint() const
{
    const QSize whole = sizeHint();
    if (m_name.size() <= kShortestName + 1)
        return whole;
    QSize size = whole;
    size.setWidth(qMin(whole.width(), chromeWidth() + textWidth(aichat::modelButtonLabel(m_name.left(kShortestName) +
                                                                                         QChar(0x2026)))));
    return size;
}

void AiModelButton::fitText()
{
    const QString whole = aichat::modelButtonLabel(m_name);
    const int room = width() - chromeWidth();
    QString shown = whole;
    if (textWidth(whole) > room) {
        const int arrow = textWidth(aichat::modelButtonLabel(QString()));
        shown = aichat::modelButtonLabel(fontMetrics().elidedText(m_name, Qt::ElideRight, qMax(0, room - arrow)));
    }
    if (text() != shown)
        setText(shown);
    const QString tip = shown == whole ? m_toolTip : m_name + QLatin1Char('\n') + m_toolTip;
    setToolTip(plainToolTip(tip));
}

void AiModelButton::resizeEvent(QResizeEvent *event)
{
    QToolButton::resizeEvent(event);
    fitText();
}

void AiModelButton::showEvent(QShowEvent *event)
{
    QToolButton::showEvent(event);
    fitText();
}

void AiModelButton::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    // The page's sheet gives the button its font once it is polished.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateGeometry();
        if (isVisible())
            fitText();
    }
}

} // namespace kelvoranth

#include "moc_aimodelbutton.cpp"
