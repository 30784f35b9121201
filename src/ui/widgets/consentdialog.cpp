#include "ui/widgets/consentdialog.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/theme/theme.h"

namespace kelvoranth {

namespace {

QLabel *textLabel(const QString &text, const QString &styleSheet, bool wrap, const char *objectName)
{
    auto *label = new QLabel(text);
    label->setObjectName(QLatin1String(objectName));
    // Summaries and details carry file paths, names and an AI client's words: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    label->setStyleSheet(styleSheet);
    return label;
}

} // namespace

ConsentDialog::ConsentDialog(const consent::Request &request, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(request.title.isEmpty() ? QStringLiteral("KelvoRanth — 写操作授权")
                                           : QStringLiteral("KelvoRanth — %1").arg(request.title));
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
        textLabel(request.summary.isEmpty() ? QStringLiteral("AI 请求执行一项系统写操作") : request.summary,
                  QStringLiteral("font-size: 13px; font-weight: 400; color: %1;").arg(primary), true, "consentSummary"),
        1);
    layout->addLayout(headRow);

    if (!request.detail.isEmpty())
        layout->addWidget(textLabel(request.detail,
                                    QStringLiteral("color: %1; font-size: 12px; padding-left: 54px;").arg(secondary),
                                    true, "consentDetail"));
    if (!request.reason.isEmpty()) {
        layout->addWidget(textLabel(
            tr("AI 给出的理由:"),
            QStringLiteral("color: %1; font-size: 11px; font-weight: 400; padding-left: 54px; margin-top: 4px;")
                .arg(secondary),
            false, "consentReasonCaption"));
        layout->addWidget(textLabel(
            request.reason,
            QStringLiteral("color: %1; font-size: 12px; padding-left: 54px; padding-right: 8px;").arg(primary), true,
            "consentReason"));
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
}

} // namespace kelvoranth

#include "moc_consentdialog.cpp"
