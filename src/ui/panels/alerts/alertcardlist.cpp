#include "ui/panels/alerts/alertcardlist.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QStringList>

#include <algorithm>

#include "base/untrustedtext.h"
#include "ui/panels/alerts/alerttexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth {

namespace {

// The card's box: a 4 px stripe on the left, 1 px elsewhere, then the content margins.
constexpr int kBorderLeft = 4;
constexpr int kBorder = 1;
constexpr int kMarginX = 12;
constexpr int kMarginY = 10;
constexpr int kSpacing = 7;
constexpr int kRowSpacing = 8;
constexpr int kGlyph = 22;
constexpr int kChipPadX = 6;
constexpr int kChipPadY = 2;
constexpr int kRadius = 8;
constexpr int kListSpacing = 9;

constexpr int kContentLeft = kBorderLeft + kMarginX;
constexpr int kContentTop = kBorder + kMarginY;
constexpr int kHorizontalExtra = kBorderLeft + kBorder + 2 * kMarginX;

constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
constexpr int kHintFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

struct Look {
    const char *main;
    const char *light;
};

Look lookOf(int severity)
{
    if (severity == 2)
        return {theme::danger(), theme::dangerLight()};
    if (severity == 1)
        return {theme::warning(), theme::warningLight()};
    return {theme::accent(), theme::accentLight()};
}

QFont sized(const QFont &base, int pixels)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(QFont::Normal);
    return font;
}

QSize textSize(const QFont &font, const QString &text)
{
    return QFontMetrics(font).boundingRect(QRect(0, 0, 4000, 400), kTextFlags, text).size();
}

// The chips and times repeat from card to card.
QSize cachedTextSize(const QFont &font, const QString &text)
{
    static QHash<QString, QSize> sizes;
    const QString key = font.key() + QLatin1Char('\n') + text;
    const auto found = sizes.constFind(key);
    if (found != sizes.constEnd())
        return *found;
    if (sizes.size() > 4096)
        sizes.clear();
    const QSize size = textSize(font, text);
    sizes.insert(key, size);
    return size;
}

// A rounded box whose left corners may be narrower than its right ones.
QPainterPath roundedBox(const QRectF &r, qreal leftRadius, qreal rightRadius, qreal verticalRadius)
{
    QPainterPath path;
    path.moveTo(r.left() + leftRadius, r.top());
    path.lineTo(r.right() - rightRadius, r.top());
    path.arcTo(QRectF(r.right() - 2 * rightRadius, r.top(), 2 * rightRadius, 2 * verticalRadius), 90, -90);
    path.lineTo(r.right(), r.bottom() - verticalRadius);
    path.arcTo(
        QRectF(r.right() - 2 * rightRadius, r.bottom() - 2 * verticalRadius, 2 * rightRadius, 2 * verticalRadius), 0,
        -90);
    path.lineTo(r.left() + leftRadius, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * verticalRadius, 2 * leftRadius, 2 * verticalRadius), 270, -90);
    path.lineTo(r.left(), r.top() + verticalRadius);
    path.arcTo(QRectF(r.left(), r.top(), 2 * leftRadius, 2 * verticalRadius), 180, -90);
    path.closeSubpath();
    return path;
}

// A screen reader announces a card as a group named after its alert, around its buttons.
QAccessibleInterface *cardAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("kelvoranth::AlertCard") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Grouping);
    return nullptr;
}

} // namespace

// ---- card -----------------------------------------------------------------------------------

AlertCard::AlertCard(QWidget *parent) : QFrame(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(cardAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("alertCard"));
    setFrameShape(QFrame::NoFrame);
    m_detail = new QLabel(this);
    m_detail->setObjectName(QStringLiteral("alertDetail"));
    // Details name files and registry keys that any program can create.
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const auto button = [this](const QString &text, const char *name) {
        auto *created = new QPushButton(text, this);
        created->setObjectName(QLatin1String(name));
        created->setCursor(Qt::PointingHandCursor);
        created->setAccessibleName(text);
        return created;
    };
    m_clue = button(tr("查看线索"), "alertCardButton");
    m_explain = button(tr("AI 解释该事件"), "alertCardButton");
    m_ignore = button(tr("忽略"), "alertIgnoreButton");
    connect(m_clue, &QPushButton::clicked, this, [this] { emit clueRequested(m_id); });
    connect(m_explain, &QPushButton::clicked, this, [this] { emit explainRequested(m_id); });
    connect(m_ignore, &QPushButton::clicked, this, [this] { emit ignoreRequested(m_id); });
    updateFonts();
}

void AlertCard::updateFonts()
{
    const QFont base = font();
    m_glyphFont = sized(base, 12);
    m_titleFont = sized(base, 14);
    m_chipFont = sized(base, 11);
    m_hintFont = sized(base, 11);
    m_timeFont = sized(base, 11);
    m_timeFont.setFamilies({QStringLiteral("Consolas"), QStringLiteral("monospace")});
    m_chipIndent = QFontMetrics(m_chipFont).horizontalAdvance(QLatin1Char('x'));
    m_hintWidth = -1;
    for (QPushButton *b : {m_clue, m_explain, m_ignore})
        b->ensurePolished();
    m_buttonHeight = m_clue->sizeHint().height();
    m_buttonsWidth =
        m_clue->sizeHint().width() + m_explain->sizeHint().width() + m_ignore->sizeHint().width() + 2 * kRowSpacing;
}

void AlertCard::showAlert(const AlertEvent &event, quint64 id, bool chosen)
{
    m_id = id;
    m_chosen = chosen;
    const int severity = event.severity;
    m_severity = severity;
    m_title = event.summary.isEmpty() ? tr("未命名事件") : visibleMarks(event.summary);
    m_glyph = severity == 2 ? QStringLiteral("!") : severity == 1 ? QStringLiteral("△") : QStringLiteral("i");
    m_severityLabel = alertpage::severityLabel(severity);
    m_sourceLabel = alertpage::sourceLabel(static_cast<int>(event.source));
    m_time = event.time.isValid() ? event.time.toString(QStringLiteral("HH:mm:ss")) : QString();
    const QString hint = severity == 0 ? QString()
                         : severity == 2 ? tr("AI: 高危系统行为,建议立即解释并确认是否需要隔离或回滚。")
                                         : tr("AI: 行为存在风险,建议结合进程来源和最近操作判断是否忽略。");
    if (hint != m_hint) {
        m_hint = hint;
        m_hintWidth = -1;
    }

    m_detail->setText(alertpage::shortDetail(event.detail, 110));
    // The whole detail as received, line by line, as text even when it looks like markup.
    QStringList tipLines;
    for (const QString &line : event.detail.split(QLatin1Char('\n')))
        tipLines << visibleMarks(line);
    m_detail->setToolTip(plainToolTip(tipLines.join(QLatin1Char('\n'))));
    // Informational alerts have no hint and no buttons.
    if (m_buttonsShown != (severity != 0)) {
        m_buttonsShown = severity != 0;
        for (QPushButton *b : {m_clue, m_explain, m_ignore})
            b->setVisible(m_buttonsShown);
    }

    setAccessibleName(m_title);
    setAccessibleDescription(QStringList{m_severityLabel, m_sourceLabel, m_time, m_hint}.join(QStringLiteral(" · ")));
    measure();
    place();
    update();
}

void AlertCard::setChosen(bool chosen)
{
    if (chosen == m_chosen)
        return;
    m_chosen = chosen;
    update();
}

void AlertCard::measure()
{
    // Their looks (fonts, padding) come from the page's style sheet.
    m_detail->ensurePolished();
    const QSize title = textSize(m_titleFont, m_title);
    m_titleWidth = title.width();
    // A chip is as wide as a framed label: its padding and the width of an "x" around the text.
    const QSize chip = cachedTextSize(m_chipFont, m_severityLabel);
    m_chipWidth = chip.width() + m_chipIndent + 2 * kChipPadX;
    m_sourceWidth = cachedTextSize(m_chipFont, m_sourceLabel).width() + m_chipIndent + 2 * kChipPadX;
    const QSize time = cachedTextSize(m_timeFont, m_time);
    m_timeWidth = time.width();
    m_rowHeight = std::max({kGlyph, title.height(), chip.height() + 2 * kChipPadY, time.height()});
    // As tall and wide as the label asks for its one line: its own hint, which counts the
    // style sheet's padding and the font's leading that the bare text measure leaves out (the
    // label computes it once per text).
    const QSize detail = m_detail->sizeHint().expandedTo(textSize(m_detail->font(), m_detail->text()));
    m_detailHeight = detail.height();
    m_detailWidth = detail.width();
    const int row = kGlyph + kRowSpacing + m_titleWidth + kRowSpacing + m_chipWidth + kRowSpacing + m_sourceWidth +
                    kRowSpacing + m_timeWidth;
    const int buttons = m_severity != 0 ? m_buttonsWidth : 0;
    m_minimumWidth = std::max({row, m_detailWidth, buttons}) + kHorizontalExtra;
}

int AlertCard::hintHeight(int width) const
{
    if (m_hint.isEmpty())
        return 0;
    if (width != m_hintWidth) {
        m_hintWidth = width;
        m_hintHeight =
            QFontMetrics(m_hintFont).boundingRect(QRect(0, 0, std::max(1, width), 4000), kHintFlags, m_hint).height();
    }
    return m_hintHeight;
}

int AlertCard::heightForWidth(int width) const
{
    int height = kContentTop + m_rowHeight + kSpacing + m_detailHeight + kMarginY + kBorder;
    if (m_severity != 0)
        height += kSpacing + hintHeight(width - kHorizontalExtra) + kSpacing + m_buttonHeight;
    return height;
}

QSize AlertCard::sizeHint() const
{
    // At its present width: the hint's wrapping is measured for one width at a time.
    return {m_minimumWidth, heightForWidth(std::max(width(), m_minimumWidth))};
}

QSize AlertCard::minimumSizeHint() const
{
    return sizeHint();
}

QList<QPushButton *> AlertCard::buttons() const
{
    if (m_severity == 0)
        return {};
    return {m_clue, m_explain, m_ignore};
}

void AlertCard::place()
{
    const int contentWidth = width() - kHorizontalExtra;
    int y = kContentTop + m_rowHeight + kSpacing;
    m_detail->setGeometry(kContentLeft, y, contentWidth, m_detailHeight);
    if (m_severity == 0)
        return;
    y += m_detailHeight + kSpacing + hintHeight(contentWidth) + kSpacing;
    int x = kContentLeft;
    for (QPushButton *b : {m_clue, m_explain, m_ignore}) {
        const QSize hint = b->sizeHint();
        b->setGeometry(x, y, hint.width(), hint.height());
        x += hint.width() + kRowSpacing;
    }
}

void AlertCard::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    place();
}

void AlertCard::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateFonts();
        measure();
        place();
        // The list places its rows again once every card has taken the change.
        if (auto *list = qobject_cast<AlertCardList *>(parentWidget()))
            QMetaObject::invokeMethod(list, &AlertCardList::arrange, Qt::QueuedConnection);
    }
}

void AlertCard::paintEvent(QPaintEvent *)
{
    const Look look = lookOf(m_severity);
    const QColor main = theme::fromHex(look.main);
    const QColor light = theme::fromHex(look.light);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // The box: its border (the accent for the selection), the stripe in the severity's colour
    // on the left, the base colour inside.
    // The inner corners are the outer ones less the border on each side, as a styled frame
    // draws them.
    const QRectF outer = QRectF(rect());
    const QPainterPath box = roundedBox(outer, kRadius, kRadius, kRadius);
    const QPainterPath inside = roundedBox(outer.adjusted(kBorderLeft, kBorder, -kBorder, -kBorder),
                                           kRadius - kBorderLeft, kRadius - kBorder, kRadius - kBorder);
    const QPainterPath border = box.subtracted(inside);
    p.fillPath(border, theme::fromHex(m_chosen ? theme::accent() : theme::borderLight()));
    QPainterPath left;
    left.addRect(QRectF(0, 0, kRadius, height()));
    p.fillPath(border.intersected(left), main);
    p.fillPath(inside, palette().base());

    const int contentWidth = width() - kHorizontalExtra;
    const int top = kContentTop;
    const int row = m_rowHeight;
    const auto chip = [&p](const QRect &r, const QColor &fill) {
        QPainterPath path;
        path.addRoundedRect(QRectF(r), kRadius, kRadius);
        p.fillPath(path, fill);
    };

    // The top row: badge, title, severity and source chips, time on the right.
    int x = kContentLeft;
    const QRect glyph(x, top + (row - kGlyph) / 2, kGlyph, kGlyph);
    chip(glyph, light);
    p.setPen(main);
    p.setFont(m_glyphFont);
    p.drawText(glyph, Qt::AlignCenter, m_glyph);
    x += kGlyph + kRowSpacing;
    p.setPen(theme::fromHex(theme::textPrimary()));
    p.setFont(m_titleFont);
    p.drawText(QRect(x, top, m_titleWidth, row), kTextFlags, m_title);
    x += m_titleWidth + kRowSpacing;
    p.setFont(m_chipFont);
    const QRect severityChip(x, top, m_chipWidth, row);
    chip(severityChip, light);
    p.setPen(main);
    const int chipLeft = kChipPadX + m_chipIndent / 2;
    p.drawText(severityChip.adjusted(chipLeft, kChipPadY, -kChipPadX, -kChipPadY), kTextFlags, m_severityLabel);
    x += m_chipWidth + kRowSpacing;
    const QRect sourceChip(x, top, m_sourceWidth, row);
    chip(sourceChip, theme::fromHex(theme::bgHover()));
    p.setPen(theme::fromHex(theme::textSecondary()));
    p.drawText(sourceChip.adjusted(chipLeft, kChipPadY, -kChipPadX, -kChipPadY), kTextFlags, m_sourceLabel);
    p.setPen(theme::fromHex(theme::textMuted()));
    p.setFont(m_timeFont);
    p.drawText(QRect(kContentLeft + contentWidth - m_timeWidth, top, m_timeWidth, row), kTextFlags, m_time);

    // The hint below the detail line.
    if (m_severity != 0) {
        const int y = top + row + kSpacing + m_detailHeight + kSpacing;
        p.setPen(main);
        p.setFont(m_hintFont);
        p.drawText(QRect(kContentLeft, y, contentWidth, hintHeight(contentWidth)), kHintFlags, m_hint);
    }
}

// ---- list -----------------------------------------------------------------------------------

AlertCardList::AlertCardList(QWidget *parent) : QWidget(parent)
{}

void AlertCardList::setRows(const QList<QWidget *> &rows)
{
    m_rows = rows;
    arrange();
    putChildrenInShownOrder();
    for (QWidget *row : std::as_const(m_rows))
        if (row->isHidden())
            row->show();
}

void AlertCardList::putChildrenInShownOrder()
{
    // A screen reader walks a widget's children in the order they were made, and cards are
    // reused out of that order: raising a row puts it last among the children. The rows that
    // already follow one another stay; only those from the first one out of place are raised,
    // so the newest alert taking the oldest card costs one move.
    const QObjectList &children = this->children();
    qsizetype last = -1;
    qsizetype firstOutOfPlace = m_rows.size();
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const qsizetype at = children.indexOf(m_rows.at(i));
        if (at <= last) {
            firstOutOfPlace = i;
            break;
        }
        last = at;
    }
    if (firstOutOfPlace == m_rows.size())
        return;
    for (qsizetype i = firstOutOfPlace; i < m_rows.size(); ++i)
        m_rows.at(i)->raise();
    QAccessibleEvent reordered(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reordered);
}

void AlertCardList::arrange()
{
    const int w = width();
    int y = 0;
    int minimumWidth = 0;
    for (QWidget *row : std::as_const(m_rows)) {
        const int h = row->hasHeightForWidth() ? row->heightForWidth(w)
                                               : std::max(row->minimumHeight(), row->sizeHint().height());
        row->setGeometry(0, y, w, h);
        y += h + kListSpacing;
        minimumWidth = std::max(minimumWidth, row->minimumSizeHint().width());
    }
    const int height = m_rows.isEmpty() ? 0 : y - kListSpacing;
    if (minimumSize() != QSize(minimumWidth, height))
        setMinimumSize(minimumWidth, height);
}

void AlertCardList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A taller list (its rows grew) needs nothing; a new width wraps the hints anew.
    if (event->size().width() != event->oldSize().width())
        arrange();
}

} // namespace kelvoranth
