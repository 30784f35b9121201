#include "ui/widgets/consentdialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include "base/untrustedtext.h"
#include "ui/theme/theme.h"

namespace kelvoranth {

namespace {

// Never markup: a request's text would otherwise restyle the dialog or make this elevated
// program load the files its image tags name.
QLabel *textLabel(const QString &text, const QString &styleSheet, bool wrap, const char *objectName)
{
    auto *label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setObjectName(QLatin1String(objectName));
    label->setWordWrap(wrap);
    label->setStyleSheet(styleSheet);
    return label;
}

// The tallest a detail or a reason stands before it scrolls.
constexpr int kMaxTextHeight = 200;

QString cut(const QString &text, int maxChars)
{
    if (text.size() <= maxChars)
        return text;
    qsizetype end = maxChars - 1;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QChar(char16_t(0x2026));
}

// A label wraps only where a line may break; a long path or a run of letters without one would
// widen the dialog past the screen or be cut off. Such a run gets a zero-width break
// opportunity every kLongestRun characters (a space or a Chinese character is one already).
constexpr int kLongestRun = 48;

QString breakableRuns(const QString &text)
{
    QString shown;
    shown.reserve(text.size() + text.size() / kLongestRun);
    int run = 0;
    for (const QChar ch : text) {
        if (run >= kLongestRun && !ch.isLowSurrogate()) {
            shown += QChar(char16_t(0x200B));
            run = 0;
        }
        shown += ch;
        if (ch.isSpace() || ch.unicode() >= 0x2E80)
            run = 0;
        else
            ++run;
    }
    return shown;
}

// A request's text as the dialog shows it, with its hidden characters made visible, so that a
// direction override cannot reach the program's own words: a one-line text (title, summary)
// shows its line breaks as marks; the summary, the detail and the reason keep theirs, each line
// on its own, at most `maxLines` of them (the pages' own summaries name a consequence on a line
// of its own). At most `maxChars` characters.
QString shownText(const QString &text, int maxChars, int maxLines = 1)
{
    if (maxLines <= 1)
        return breakableRuns(cut(visibleMarks(text), maxChars));
    QStringList lines = text.split(QLatin1Char('\n'));
    const bool tooManyLines = lines.size() > maxLines;
    if (tooManyLines)
        lines = lines.mid(0, maxLines);
    for (QString &line : lines)
        line = visibleMarks(line);
    QString shown = lines.join(QLatin1Char('\n'));
    if (tooManyLines && shown.size() < maxChars)
        shown += QChar(char16_t(0x2026));
    return breakableRuns(cut(shown, maxChars));
}

// A long detail or reason scrolls inside a box of at most `maxHeight` rather than pushing the
// buttons off the screen; a short one takes only its own height. A box that scrolls is a stop
// of the Tab key, so the arrow keys can scroll it; a screen reader names it `name` and reads its
// text as the description. One that shows all of its text is no stop.
class TextScroll : public QScrollArea
{
public:
    TextScroll(QLabel *label, int maxHeight, const QString &name) : m_label(label), m_maxHeight(maxHeight)
    {
        setObjectName(label->objectName() + QStringLiteral("Scroll"));
        setAccessibleName(name);
        // Without the zero-width breaks that let long runs wrap on screen.
        setAccessibleDescription(QString(label->text()).remove(QChar(0x200B)));
        setWidget(label);
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::NoFocus);
        connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
                [this](int, int maximum) { setFocusPolicy(maximum > 0 ? Qt::StrongFocus : Qt::NoFocus); });
        // The keyboard focus: a frame in the accent colour, drawn inside the box's own edge.
        setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: %2px solid transparent; "
                                     "border-radius: 4px; }QScrollArea:focus { border-color: %1; }")
                          .arg(QLatin1String(theme::accent()))
                          .arg(kFocusFrame));
        viewport()->setAutoFillBackground(false);
        label->setAutoFillBackground(false);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    bool hasHeightForWidth() const override { return true; }
    // The focus frame's width lies on each side of the text.
    int heightForWidth(int width) const override
    {
        const int needed = m_label->heightForWidth(width - 2 * kFocusFrame);
        return qMin((needed > 0 ? needed : m_label->sizeHint().height()) + 2 * kFocusFrame, m_maxHeight);
    }
    QSize sizeHint() const override
    {
        const int width = qMax(m_label->minimumSizeHint().width(), 420);
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return {0, qMin(m_label->fontMetrics().height() * 2, m_maxHeight)}; }

private:
    static constexpr int kFocusFrame = 1;
    QLabel *m_label;
    int m_maxHeight;
};

} // namespace

ConsentDialog::ConsentDialog(const consent::Request &request, QWidget *parent) : QDialog(parent)
{
    const QString title = cut(visibleMarks(request.title), kMaxTitleChars);
    setWindowTitle(title.isEmpty() ? QStringLiteral("KelvoRanth — 写操作授权")
                                   : QStringLiteral("KelvoRanth — %1").arg(title));
    setModal(true);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setMinimumWidth(520);

    const QString primary = QString::fromLatin1(theme::textPrimary());
    const QString secondary = QString::fromLatin1(theme::textSecondary());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(14);

    auto *headRow = new QHBoxLayout;
    headRow->setSpacing(14);
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("consentIcon"));
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(40, 40));
    icon->setFixedSize(40, 40);
    headRow->addWidget(icon, 0, Qt::AlignTop);
    headRow->addWidget(
        textLabel(request.summary.isEmpty() ? QStringLiteral("AI 请求执行一项系统写操作")
                                            : shownText(request.summary, kMaxSummaryChars, kMaxSummaryLines),
                  QStringLiteral("font-size: 13px; font-weight: 400; color: %1;").arg(primary), true, "consentSummary"),
        1);
    layout->addLayout(headRow);

    if (!request.detail.isEmpty())
        layout->addWidget(
            new TextScroll(textLabel(shownText(request.detail, kMaxDetailChars, kMaxLines),
                                     QStringLiteral("color: %1; font-size: 12px; padding-left: 54px;").arg(secondary),
                                     true, "consentDetail"),
                           kMaxTextHeight, tr("操作详情")));
    if (!request.reason.isEmpty()) {
        layout->addWidget(textLabel(
            tr("AI 给出的理由:"),
            QStringLiteral("color: %1; font-size: 11px; font-weight: 400; padding-left: 54px; margin-top: 4px;")
                .arg(secondary),
            false, "consentReasonCaption"));
        layout->addWidget(new TextScroll(
            textLabel(
                shownText(request.reason, kMaxReasonChars, kMaxLines),
                QStringLiteral("color: %1; font-size: 12px; padding-left: 54px; padding-right: 8px;").arg(primary),
                true, "consentReason"),
            kMaxTextHeight, tr("AI 给出的理由")));
    }
    layout->addWidget(textLabel(tr("仅在你了解并信任此操作时点「允许」。"),
                                QStringLiteral("color: %1; font-size: 11px; padding-left: 54px; margin-top: 8px;")
                                    .arg(QString::fromLatin1(theme::danger())),
                                false, "consentHint"));
    layout->addStretch(1);

    auto *buttons = new QDialogButtonBox;
    QPushButton *deny = buttons->addButton(tr("拒绝"), QDialogButtonBox::RejectRole);
    QPushButton *allow = buttons->addButton(tr("允许"), QDialogButtonBox::AcceptRole);
    deny->setObjectName(QStringLiteral("consentDeny"));
    allow->setObjectName(QStringLiteral("consentAllow"));
    deny->setDefault(true);
    deny->setAutoDefault(true);
    allow->setAutoDefault(false);
    // The buttons' own order in the box would give "允许" the first focus on some platforms.
    setFocusProxy(deny);
    m_deny = deny;
    m_allow = allow;
    m_arm.setSingleShot(true);
    m_arm.setInterval(kArmDelayMs);
    connect(&m_arm, &QTimer::timeout, this, [this] { m_allow->setEnabled(true); });
    disarm();
    m_foregroundCheck.setSingleShot(true);
    m_foregroundCheck.setInterval(kForegroundCheckMs);
    connect(&m_foregroundCheck, &QTimer::timeout, this, &ConsentDialog::alertIfInBackground);
    connect(deny, &QPushButton::clicked, this, [this] {
        m_granted = false;
        reject();
    });
    connect(allow, &QPushButton::clicked, this, [this] {
        m_granted = true;
        accept();
    });
    layout->addWidget(buttons);
}

void ConsentDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Always over the middle of the primary screen, never over a parent that may be hidden.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QSize size = this->size().isEmpty() ? sizeHint() : this->size();
        move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
    }
    raise();
    activateWindow();
    disarm();
    m_deny->setFocus(Qt::OtherFocusReason);
    // "SetForegroundWindow function" (Win32 documentation): the system lets a program take the
    // foreground only under conditions that an elevated program waiting in the tray for an AI
    // client's request seldom meets, so the dialog may open behind the client. The activation
    // is answered asynchronously; a moment later the dialog looks whether it got it.
    m_foregroundCheck.start();
}

bool ConsentDialog::alertIfInBackground()
{
    m_foregroundCheck.stop();
    if (!isVisible() || isActiveWindow())
        return false;
    // The taskbar button flashes until the user brings the dialog to the front.
    if (m_alertRequest)
        m_alertRequest(this);
    else
        QApplication::alert(this);
    return true;
}

void ConsentDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Brought to the front again (from behind another window, or restored): what the user was
    // doing was meant for that other window, so "允许" waits once more.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && isVisible())
        disarm();
}

bool ConsentDialog::allowArmed() const
{
    return m_allow->isEnabled();
}

void ConsentDialog::setArmDelay(int ms)
{
    m_arm.setInterval(ms);
    if (m_arm.isActive())
        m_arm.start();
}

void ConsentDialog::disarm()
{
    m_allow->setEnabled(false);
    m_arm.start();
}

} // namespace kelvoranth

#include "moc_consentdialog.cpp"
