// The rows of the AI page's conversation: the user's and the model's bubbles with their
// painted avatars, the thinking indicator, errors and notices.
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

#include "platform/deelevation.h"
#include "ui/panels/aichat/aichatpanel.h"
#include "ui/panels/aichat/aichattexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth {

namespace {

constexpr int kAvatarSize = 28;
// A long reply is laid out a piece per turn of the event loop, and a bubble shows at most
// kShownReplyChars of it: the text layout of a whole 8 MB reply would hold the window for
// seconds and take hundreds of megabytes. The reply itself is kept whole (copy, sessions).
constexpr int kReplySliceChars = 16 * 1024;
constexpr int kShownReplyChars = 256 * 1024;

// Between an avatar and its bubble, and the bubbles' own margins and frame.
constexpr int kRowSpacing = 8;
constexpr int kAssistantMargins = 12 + 14;
constexpr int kBubbleFrame = 1 + 1;
// What a user bubble's row and an assistant bubble's row take beside the text label.
constexpr int kUserBeside = kAvatarSize + kRowSpacing;
constexpr int kAssistantBeside = kAvatarSize + kRowSpacing + kAssistantMargins + kBubbleFrame;
// A bubble never narrower than this, however narrow the area.
constexpr int kNarrowestBubble = 40;
// The width a bubble's text asks for, kept on its label for the next change of the area.
constexpr char kWantedWidth[] = "kr-bubble-wanted";
constexpr char kBesideWidth[] = "kr-bubble-beside";

// The label's width for its widest source line plus the room the bubble's padding takes, so
// short texts get a snug bubble and long ones wrap within the maximum.
int bubbleWidthFor(const QLabel *label, const QString &text, int inset, int maxWidth)
{
    const QFontMetrics metrics(label->font());
    int widest = 0;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines)
        widest = qMax(widest, metrics.horizontalAdvance(line));
    const int width = widest + inset + 8;
    return qBound(0, width, maxWidth + inset);
}

// A transparent square pixmap for the screen's pixel ratio, with a painter on a 24-unit grid.
QPixmap avatarCanvas(qreal &ratio)
{
    ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    const int side = int(std::lround(kAvatarSize * ratio));
    QPixmap pixmap(side, side);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void paintDisc(QPainter &painter, const QColor &from, const QColor &to)
{
    QLinearGradient gradient(0, 0, kAvatarSize, kAvatarSize);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.setBrush(gradient);
    painter.drawEllipse(QRect(0, 0, kAvatarSize, kAvatarSize));
}

QPixmap makeAiAvatar(int size)
{
    Q_UNUSED(size)
    qreal ratio = 1.0;
    QPixmap pixmap = avatarCanvas(ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor primary = theme::fromHex(theme::primary());
    paintDisc(painter, theme::fromHex(theme::accent()).lighter(112), primary);
    const qreal k = kAvatarSize / 24.0;
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(11.5 * k, 4.5 * k, 1 * k, 3 * k));
    painter.drawEllipse(QRectF(10.7 * k, 2.5 * k, 2.6 * k, 2.6 * k));
    painter.drawRoundedRect(QRectF(6 * k, 8 * k, 12 * k, 11 * k), 2.5, 2.5);
    painter.setBrush(primary);
    painter.drawEllipse(QRectF(8.2 * k, 11.7 * k, 2.6 * k, 2.6 * k));
    painter.drawEllipse(QRectF(13.2 * k, 11.7 * k, 2.6 * k, 2.6 * k));
    return pixmap;
}

QPixmap makeUserAvatar()
{
    qreal ratio = 1.0;
    QPixmap pixmap = avatarCanvas(ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    paintDisc(painter, QColor(0xB6, 0x90, 0xFF), QColor(0x7C, 0x4D, 0xE6));
    const qreal k = kAvatarSize / 24.0;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(8.2 * k, 5.7 * k, 7.6 * k, 7.6 * k));
    QPainterPath shoulders;
    shoulders.moveTo(4 * k, 22 * k);
    shoulders.quadTo(12 * k, 14 * k, 20 * k, 22 * k);
    shoulders.lineTo(20 * k, 24 * k);
    shoulders.lineTo(4 * k, 24 * k);
    shoulders.closeSubpath();
    painter.drawPath(shoulders);
    return pixmap;
}

QLabel *avatarLabel(const QPixmap &pixmap, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(kAvatarSize, kAvatarSize);
    label->setPixmap(pixmap);
    return label;
}

QFrame *assistantFrame(QWidget *row)
{
    auto *bubble = new QFrame(row);
    bubble->setObjectName(QStringLiteral("asst-bubble"));
    bubble->setAttribute(Qt::WA_StyledBackground);
    bubble->setStyleSheet(
        QStringLiteral("QFrame#asst-bubble { background:%1; border:1px solid %2; border-radius:10px; }")
            .arg(theme::bgSurface(), theme::borderLight()));
    return bubble;
}

// A row of the conversation named `name`; `layout` receives its row.
QWidget *messageRow(QWidget *container, const QString &name, QHBoxLayout **layout)
{
    QWidget *row = pageframe::row(container, 8, layout);
    row->setObjectName(name);
    return row;
}

// A row of the model's, its avatar at the start.
QWidget *assistantRow(QWidget *container, const QString &name, QHBoxLayout **layout)
{
    QWidget *row = messageRow(container, name, layout);
    (*layout)->addWidget(avatarLabel(makeAiAvatar(kAvatarSize), row), 0, Qt::AlignTop);
    return row;
}

// A centred line of the conversation (an error, a notice), plain text in `sheet`.
QLabel *centredLine(QWidget *container, const char *name, const QString &text, const QString &sheet)
{
    QLabel *label = pageframe::plainLabel(text, container, name);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(sheet);
    return label;
}

} // namespace

int AiChatPanel::bubbleRowWidth() const
{
    if (!messageArea || !messageLayout)
        return 0;
    // Measured with the scroll bar's room taken whether it shows or not: a width that changed
    // as the bar came and went could make the bar come and go again.
    const QMargins margins = messageLayout->contentsMargins();
    return messageArea->contentsRect().width() - messageArea->verticalScrollBar()->sizeHint().width() - margins.left() -
           margins.right();
}

void AiChatPanel::fitBubble(QLabel *label, int wanted, int beside)
{
    label->setProperty(kWantedWidth, wanted);
    label->setProperty(kBesideWidth, beside);
    label->setFixedWidth(qMax(qMin(wanted, bubbleRowWidth() - beside), qMin(wanted, kNarrowestBubble)));
}

void AiChatPanel::refitBubbles()
{
    if (!messageContainer)
        return;
    const int row = bubbleRowWidth();
    QList<QWidget *> holders;
    const QList<QLabel *> labels = messageContainer->findChildren<QLabel *>();
    for (QLabel *label : labels) {
        const QVariant wanted = label->property(kWantedWidth);
        if (!wanted.isValid())
            continue;
        const int width = qMax(qMin(wanted.toInt(), row - label->property(kBesideWidth).toInt()),
                               qMin(wanted.toInt(), kNarrowestBubble));
        if (label->minimumWidth() == width && label->maximumWidth() == width)
            continue;
        label->setFixedWidth(width);
        if (!holders.contains(label->parentWidget()))
            holders << label->parentWidget();
    }
    if (holders.isEmpty())
        return;
    // The bubbles and rows take their new widths now, inside out, not a few turns of the event
    // loop later: a window being resized would show frames with the text cut at a bubble's edge.
    for (QWidget *holder : std::as_const(holders))
        for (QWidget *widget = holder; widget && widget != messageContainer; widget = widget->parentWidget())
            if (widget->layout())
                widget->layout()->activate();
    messageLayout->activate();
}

void AiChatPanel::appendUserBubble(const QString &text)
{
    if (!messageContainer)
        return;
    QHBoxLayout *layout = nullptr;
    QWidget *row = messageRow(messageContainer, QStringLiteral("ai-user-row"), &layout);
    layout->addStretch(0);

    const QString shown = aichat::shownText(text);
    QLabel *label = pageframe::plainLabel(shown, row, "ai-user-text");
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(QStringLiteral("background:%1; color:%2; border-radius:10px; padding:8px 12px;")
                             .arg(theme::accent(), theme::textOnFill()));
    fitBubble(label, bubbleWidthFor(label, shown, 24, 380), kUserBeside);
    layout->addWidget(label, 0, Qt::AlignTop);
    layout->addWidget(avatarLabel(makeUserAvatar(), row), 0, Qt::AlignTop);

    insertMessageRow(row);
    scrollMessagesToBottom();
}

void AiChatPanel::appendAssistantBubble(const QString &markdown)
{
    if (!messageContainer)
        return;
    QHBoxLayout *layout = nullptr;
    QWidget *row = assistantRow(messageContainer, QStringLiteral("ai-assistant-row"), &layout);

    QFrame *bubble = assistantFrame(row);
    auto *bubbleLayout = new QVBoxLayout(bubble);
    bubbleLayout->setContentsMargins(12, 9, 14, 9);
    bubbleLayout->setSpacing(0);

    const bool sliced = markdown.size() > kReplySliceChars;
    QLabel *note = nullptr;
    if (markdown.size() > kShownReplyChars) {
        note = pageframe::plainLabel(QString(), bubble, "ai-assistant-cut");
        note->setWordWrap(true);
        fitBubble(note, 460 + 26, kAssistantBeside);
        note->setText(tr("回复过长(共 %1 字符),这里只显示前 %2 字符;点「复制回复」可取得全文")
                          .arg(markdown.size())
                          .arg(kShownReplyChars));
        note->setStyleSheet(
            QStringLiteral("border:none; background:transparent; color:%1; font-size:12px; padding-top:6px;")
                .arg(theme::textMuted()));
        bubbleLayout->addWidget(note);
    }

    // One label per piece of the reply, placed before the note when there is one; a short
    // reply is one piece, sized to its text.
    const auto addPiece = [this, bubble, bubbleLayout, note, sliced](const QString &piece) {
        auto *label = new QLabel(bubble);
        label->setObjectName(QStringLiteral("ai-assistant-text"));
        label->setWordWrap(true);
        label->setTextFormat(Qt::RichText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
        // Links open through the user's own browser, never from this elevated program, and their
        // real target is shown before a click.
        label->setOpenExternalLinks(false);
        connect(label, &QLabel::linkActivated, this, &AiChatPanel::onLinkActivated);
        connect(label, &QLabel::linkHovered, label,
                [label](const QString &link) { label->setToolTip(plainToolTip(aichat::shownText(link))); });
        label->setStyleSheet(
            QStringLiteral("border:none; background:transparent; color:%1; font-size:13px;").arg(theme::textPrimary()));
        QString html = aichat::renderMarkdown(piece);
        if (html.isEmpty())
            html = aichat::shownText(piece).toHtmlEscaped();
        label->setText(html);
        fitBubble(label, sliced ? 460 + 26 : bubbleWidthFor(label, piece, 26, 460), kAssistantBeside);
        bubbleLayout->insertWidget(note ? bubbleLayout->indexOf(note) : -1, label);
    };

    if (!sliced) {
        addPiece(markdown);
    } else {
        auto pieces =
            std::make_shared<QStringList>(aichat::splitMarkdown(markdown.left(kShownReplyChars), kReplySliceChars));
        addPiece(pieces->takeFirst());
        // The other pieces follow, one per turn of the event loop; the feeder goes with the
        // bubble when the page is rebuilt meanwhile.
        if (!pieces->isEmpty()) {
            auto *feeder = new QTimer(bubble);
            feeder->setInterval(0);
            connect(feeder, &QTimer::timeout, bubble, [feeder, pieces, addPiece] {
                addPiece(pieces->takeFirst());
                if (pieces->isEmpty()) {
                    feeder->stop();
                    feeder->deleteLater();
                }
            });
            feeder->start();
        }
    }

    layout->addWidget(bubble, 0, Qt::AlignTop);
    layout->addStretch(1);
    insertMessageRow(row);
    followNewestRow();
}

void AiChatPanel::onLinkActivated(const QString &link)
{
    if (platform::isWebAddress(link))
        platform::openDeElevated(link);
}

void AiChatPanel::appendErrorBubble(const QString &message)
{
    if (!messageContainer)
        return;
    // The message comes from the server or the network layer: shown as plain text, never
    // as markup.
    QLabel *label = centredLine(messageContainer, "ai-error", tr("⚠ %1").arg(aichat::shownText(message)),
                                QStringLiteral("color:%1; font-size:12px; padding:4px 8px;").arg(theme::danger()));
    insertMessageRow(label);
    followNewestRow();
}

void AiChatPanel::appendNotice(const QString &text)
{
    if (!messageContainer)
        return;
    QLabel *label = centredLine(messageContainer, "ai-notice", text,
                                QStringLiteral("color:%1; font-size:12px; padding:2px 8px;").arg(theme::textMuted()));
    insertMessageRow(label);
    followNewestRow();
}

void AiChatPanel::showThinking()
{
    if (!messageContainer || thinkingBubble)
        return;
    QHBoxLayout *layout = nullptr;
    QWidget *row = assistantRow(messageContainer, QStringLiteral("ai-thinking"), &layout);
    QFrame *bubble = assistantFrame(row);
    auto *bubbleLayout = new QHBoxLayout(bubble);
    bubbleLayout->setContentsMargins(12, 8, 14, 8);
    thinkingLabel = new QLabel(tr("正在思考 ·"), bubble);
    thinkingLabel->setObjectName(QStringLiteral("ai-thinking-text"));
    thinkingLabel->setStyleSheet(
        QStringLiteral("border:none; background:transparent; color:%1; font-size:13px;").arg(theme::textSecondary()));
    bubbleLayout->addWidget(thinkingLabel);
    layout->addWidget(bubble, 0, Qt::AlignTop);
    layout->addStretch(1);
    insertMessageRow(row);
    thinkingBubble = row;
    if (!thinkingTimer) {
        thinkingTimer = new QTimer(this);
        connect(thinkingTimer, &QTimer::timeout, this, &AiChatPanel::onThinkingTick);
    }
    thinkingTick = 1;
    thinkingTimer->start(400);
    followNewestRow();
}

void AiChatPanel::onThinkingTick()
{
    if (!thinkingLabel)
        return;
    thinkingTick = thinkingTick % 3 + 1;
    thinkingLabel->setText(tr("正在思考 %1").arg(QString(thinkingTick, QChar(0x00B7))));
}

void AiChatPanel::hideThinking()
{
    if (thinkingTimer)
        thinkingTimer->stop();
    thinkingTick = 0;
    thinkingLabel = nullptr;
    if (thinkingBubble) {
        if (messageLayout)
            messageLayout->removeWidget(thinkingBubble);
        thinkingBubble->hide();
        thinkingBubble->deleteLater();
        thinkingBubble = nullptr;
    }
}

void AiChatPanel::onChatReply(const QString &reply)
{
    if (!showsConversation())
        return;
    hideThinking();
    if (replyOrphaned)
        return;
    appendAssistantBubble(reply);
    history.append({QStringLiteral("assistant"), reply});
    view.append({QStringLiteral("assistant"), reply});
    lastReply = reply;
    syncCurrentSession();
    updateCopyButtons();
}

} // namespace kelvoranth
