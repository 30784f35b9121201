#include "ui/theme/focusringstyle.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFocusFrame>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QVariant>
#include <QWidget>

#include "ui/theme/theme.h"

namespace kelvoranth {

namespace {

// Non-text contrast (WCAG 2.1, 1.4.11): a focus indicator needs 3:1 against what is beside it.
constexpr double kRingContrast = 3.0;
constexpr qreal kRingWidth = 2.0;
// Marks a control whose sheet draws a focus look of its own (drawsOwnFocus).
constexpr char kOwnFocusLook[] = "krOwnFocusLook";

// The ring over its box: a child of the box (not of its viewport, which moves its children as
// it scrolls), above the viewport and the scroll bars, letting the mouse through. A focus frame
// is what the toolkit draws such rings with, and a screen reader's tree leaves it out.
class BoxRing : public QFocusFrame
{
public:
    BoxRing(QWidget *box, std::function<bool()> when, int radius)
        : QFocusFrame(box), m_box(box), m_when(std::move(when)), m_radius(radius)
    {
        setObjectName(QStringLiteral("box-focus-ring"));
        box->installEventFilter(this);
        follow();
    }

    // Shown over the box while it holds the focus and the condition says so.
    void follow()
    {
        const bool shown = m_box && m_box->hasFocus() && m_box->isEnabled() && (!m_when || m_when());
        if (shown) {
            setGeometry(m_box->rect());
            raise();
        }
        setVisible(shown);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_box) {
            switch (event->type()) {
            case QEvent::FocusIn:
            case QEvent::FocusOut:
            case QEvent::Resize:
            case QEvent::EnabledChange:
            case QEvent::ReadOnlyChange:
                follow();
                break;
            default:
                break;
            }
        }
        return false;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        FocusRingStyle::drawRing(&painter, QRectF(rect()), m_radius);
    }

private:
    QPointer<QWidget> m_box;
    std::function<bool()> m_when;
    int m_radius;
};

BoxRing *ringOf(const QWidget *box)
{
    for (QObject *child : box->children()) {
        if (auto *ring = dynamic_cast<BoxRing *>(child))
            return ring;
    }
    return nullptr;
}

bool isReadOnlyTextBox(const QObject *object)
{
    if (const auto *edit = qobject_cast<const QTextEdit *>(object))
        return edit->isReadOnly();
    if (const auto *edit = qobject_cast<const QPlainTextEdit *>(object))
        return edit->isReadOnly();
    return false;
}

// The controls a style sheet draws whole, box and all, with no focus frame: a tool button (a
// drop-down button, a link-like button), a spin box, a slider. The sheet draws them in place of
// the style, so the style's ring never comes; the ring goes over them instead. A text field's
// sheet at most turns its one-pixel border to another colour, a line hard to tell from the
// border beside the next field: it gets the ring too.
bool drawsNoFocusUnderASheet(const QObject *object)
{
    if (object->property(kOwnFocusLook).toBool())
        return false;
    return qobject_cast<const QToolButton *>(object) || qobject_cast<const QAbstractSpinBox *>(object) ||
           qobject_cast<const QSlider *>(object) || qobject_cast<const QLineEdit *>(object);
}

// Gives a read-only text box, and a control whose sheet draws no focus, its ring the first time
// it takes the focus (the ring follows it from then on, read-only or not).
class FocusInWatch : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::FocusIn)
            return false;
        if (isReadOnlyTextBox(watched)) {
            auto *box = static_cast<QAbstractScrollArea *>(watched);
            FocusRingStyle::ringBox(box, [box] { return isReadOnlyTextBox(box); });
        } else if (drawsNoFocusUnderASheet(watched)) {
            FocusRingStyle::ringControl(static_cast<QWidget *>(watched));
        } else if (qobject_cast<QTreeView *>(watched) || qobject_cast<QListView *>(watched)) {
            // A tree or a list under a sheet marks its current item faintly, or not at all
            // when that item is a heading or there is none: the ring goes round the box.
            FocusRingStyle::ringBox(static_cast<QAbstractScrollArea *>(watched));
        }
        return false;
    }
};

// Paints the items as the style does, less the style's focus frame, and rings the current
// item's row while the view holds the focus: across the view's width, its branch mark and all,
// as the tables ring their current row. The styles differ: Fusion frames the current item
// through the focus frame primitive, the Windows Vista style under a style sheet not at all.
class CurrentItemRing : public QStyledItemDelegate
{
public:
    explicit CurrentItemRing(QAbstractItemView *view) : QStyledItemDelegate(view), m_view(view)
    {
        view->installEventFilter(this);
        // The view repaints the two items only, not the rows' branch marks the ring goes
        // round too.
        if (QItemSelectionModel *selection = view->selectionModel())
            connect(selection, &QItemSelectionModel::currentChanged, this, [this] { repaint(); });
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem plain(option);
        plain.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, plain, index);
        if (!m_view || !m_view->hasFocus() || index != m_view->currentIndex())
            return;
        const QRect across = m_view->viewport()->rect();
        FocusRingStyle::drawRing(painter,
                                 QRectF(across.left(), option.rect.top(), across.width(), option.rect.height()), 4);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The ring comes and goes with the focus, round the whole row. The view is no editor:
        // the delegate's own filter (which ends an edit on Tab or focus out) is not for it.
        if (watched != m_view)
            return QStyledItemDelegate::eventFilter(watched, event);
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            repaint();
        return false;
    }

private:
    void repaint() const
    {
        if (m_view)
            m_view->viewport()->update();
    }

    QPointer<QAbstractItemView> m_view;
};

} // namespace

FocusRingStyle::FocusRingStyle() = default;

QColor FocusRingStyle::ringColour(const QPalette &palette, const QWidget *widget)
{
    const QColor ring = theme::fromHex(theme::focusRing());
    // The style sheet puts a control's own background into its background role (and its text
    // colour into its foreground role) when it polishes the control.
    QColor behind = palette.color(widget ? widget->backgroundRole() : QPalette::Button);
    if (behind.alpha() < 255)
        behind = palette.color(QPalette::Window);
    if (theme::contrastRatio(ring, behind) >= kRingContrast)
        return ring;
    return palette.color(widget ? widget->foregroundRole() : QPalette::ButtonText);
}

void FocusRingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                   const QWidget *widget) const
{
    if (element != PE_FrameFocusRect || !option || !painter) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const QColor colour = ringColour(option->palette, widget);
    QRectF rect = option->rect;
    qreal radius = 4;
    // A push button's frame is given around its text, inside the padding: the ring goes along
    // the button's own rounded border instead, clear of the text. On a fill it would vanish
    // against the page at the very edge: there it sits two pixels inside, in the fill.
    if (qobject_cast<const QCheckBox *>(widget) || qobject_cast<const QRadioButton *>(widget)) {
        // Around the box and its text together, in the room the sheet's padding keeps.
        rect = QRectF(widget->rect());
    } else if (qobject_cast<const QPushButton *>(widget)) {
        const qreal inset = colour == theme::fromHex(theme::focusRing()) ? 0 : 2;
        rect = QRectF(widget->rect()).adjusted(inset, inset, -inset, -inset);
        radius = 8 - inset;
    }
    if (rect.width() < 2 * kRingWidth || rect.height() < 2 * kRingWidth)
        return;
    drawRing(painter, rect, radius, colour);
}

void FocusRingStyle::polish(QApplication *application)
{
    QProxyStyle::polish(application);
    static QPointer<FocusInWatch> watch;
    if (watch || !application)
        return;
    watch = new FocusInWatch(application);
    application->installEventFilter(watch);
}

void FocusRingStyle::ringBox(QAbstractScrollArea *box, std::function<bool()> when, int radius)
{
    if (box && !ringOf(box))
        new BoxRing(box, std::move(when), radius);
}

void FocusRingStyle::drawsOwnFocus(QWidget *control)
{
    if (control)
        control->setProperty(kOwnFocusLook, true);
}

void FocusRingStyle::ringControl(QWidget *control, int radius)
{
    if (control && !ringOf(control))
        new BoxRing(control, {}, radius);
}

void FocusRingStyle::ringWhileNothingCurrent(QAbstractItemView *view, int radius)
{
    if (!view || ringOf(view))
        return;
    ringBox(
        view, [view] { return !view->currentIndex().isValid(); }, radius);
    // The current item comes and goes without a focus event.
    if (QItemSelectionModel *selection = view->selectionModel())
        QObject::connect(selection, &QItemSelectionModel::currentChanged, view, [view] {
            if (BoxRing *ring = ringOf(view))
                ring->follow();
        });
}

void FocusRingStyle::ringCurrentItem(QAbstractItemView *view, int boxRadius)
{
    if (!view)
        return;
    view->setItemDelegate(new CurrentItemRing(view));
    ringWhileNothingCurrent(view, boxRadius);
}

void FocusRingStyle::drawRing(QPainter *painter, const QRectF &outer, qreal radius, const QColor &colour)
{
    const qreal half = kRingWidth / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(colour.isValid() ? colour : theme::fromHex(theme::focusRing()), kRingWidth));
    painter->drawRoundedRect(outer.adjusted(half, half, -half, -half), radius, radius);
    painter->restore();
}

} // namespace kelvoranth

#include "moc_focusringstyle.cpp"
