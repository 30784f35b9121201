#include "ui/panels/settings/aiprofilepanel.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "ai/aiprofileservice.h"
#include "ai/aiservice.h"
#include "base/untrustedtext.h"
#include "ui/panels/settings/aiprofiletexts.h"
#include "ui/panels/settings/profileeditdialog.h"
#include "ui/theme/theme.h"
#include "ui/widgets/accessiblenames.h"
#include "ui/widgets/focuskeep.h"
#include "ui/widgets/iconhelper.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth {

namespace {

const char *const kProbe = "回一句话证明你在听 (中文不超过 20 字)";

QString linkBtnQss(const QString &colour)
{
    return QStringLiteral("QPushButton { background: transparent; border: none; color: %1; font-size: 12px;   padding: "
                          "2px 7px; }QPushButton:hover { text-decoration: underline; }QPushButton:disabled { color: "
                          "%2; }")
        .arg(colour, QLatin1String(theme::textDisabled()));
}

QLabel *makePill(const QString &text, const QString &background, const QString &foreground, QWidget *parent)
{
    auto *pill = new QLabel(text, parent);
    pill->setStyleSheet(
        QStringLiteral("padding: 1px 9px; border-radius: 8px; font-size: 11px; font-weight: 500; background: %1; "
                       "color: %2;")
            .arg(background, foreground));
    return pill;
}

} // namespace

AiProfilePanel::AiProfilePanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("aiProfilePanel"));
    setStyleSheet(QStringLiteral("#aiProfilePanel { background: transparent; }"));
    setupUi();
    connect(&Singleton<AiProfileService>::instance(), &AiProfileService::profileChanged, this, [this] {
        if (!testRunning && built)
            rebuildCards();
    });
}

// A test's answer comes to callbacks that check the section still exists; nothing is left to
// cancel, and the chat page's request is not this section's to end.
AiProfilePanel::~AiProfilePanel() = default;

void AiProfilePanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The store is read (and every key opened) when the section is first seen, not while the
    // window builds its pages.
    if (!built) {
        built = true;
        rebuildCards();
    }
}

void AiProfilePanel::setupUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(12);

    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("hdr-card"));
    header->setStyleSheet(QStringLiteral("QFrame#hdr-card { background: %1; border: 1px solid %2;   border-radius: "
                                         "10px; }QFrame#hdr-card QLabel { background: transparent; }")
                              .arg(theme::bgSurface(), theme::borderLight()));
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(18, 15, 18, 15);
    headerLayout->setSpacing(14);
    auto *left = new QVBoxLayout;
    left->setSpacing(5);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto *icon = new QLabel(header);
    icon->setFixedSize(18, 18);
    icon->setScaledContents(true);
    icon->setPixmap(utils::IconHelper::pixmap(QStringLiteral("app/sparkles.svg"), QColor(0x7C, 0x3A, 0xED), 18));
    titleRow->addWidget(icon, 0, Qt::AlignVCenter);
    auto *title = new QLabel(tr("AI 模型配置"), header);
    title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600; color: %1;").arg(theme::textPrimary()));
    titleRow->addWidget(title);
    titleRow->addStretch();
    left->addLayout(titleRow);
    auto *intro =
        new QLabel(tr("支持 Anthropic + OpenAI 兼容 (DeepSeek / Groq / 月之暗面 / 智谱 / 本地 vLLM …); "
                      "选择预设自动预填端点与模型。API Key 经 Windows DPAPI 加密绑当前用户帐号,明文绝不入库。"),
                   header);
    intro->setWordWrap(true);
    intro->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(theme::textSecondary()));
    left->addWidget(intro);
    headerLayout->addLayout(left, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    QPushButton *import = pageframe::pointingButton(tr("粘贴导入"), header, "ai-profile-import");
    import->setStyleSheet(secondaryBtnQss());
    import->setToolTip(tr("从剪贴板导入 ai.profile 分享文本 (兼容 Quarrow / KelvoFrame)"));
    connect(import, &QPushButton::clicked, this, &AiProfilePanel::importFromClipboard);
    buttons->addWidget(import);
    QPushButton *create = pageframe::pointingButton(tr("＋ 新建配置"), header, "ai-profile-new");
    create->setStyleSheet(primaryBtnQss());
    connect(create, &QPushButton::clicked, this, [this] { openEditor(QString()); });
    buttons->addWidget(create);
    headerLayout->addLayout(buttons, 0);
    root->addWidget(header);

    cardsLayout = new QVBoxLayout;
    cardsLayout->setContentsMargins(0, 0, 0, 0);
    cardsLayout->setSpacing(10);
    root->addLayout(cardsLayout);
}

void AiProfilePanel::rebuildCards()
{
    if (!cardsLayout)
        return;
    while (QLayoutItem *item = cardsLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    auto &store = Singleton<AiProfileService>::instance();
    const QList<AiProfile> profiles = store.allProfiles();
    const QString activeId = store.activeProfileId();
    // Asked after the read: a read that moved older profiles in has set the large file aside.
    // Without a word the section would look as if the stored profiles had been lost.
    const bool tooLarge = AiProfileService::tooLargeFileBytes() > 0;
    if (tooLarge) {
        const QString text = aiprofiles::tooLargeNotice(AiProfileService::kMaxFileBytes);
        QLabel *notice = pageframe::plainLabel(text, this, "ai-profile-too-large");
        notice->setAccessibleName(text);
        notice->setWordWrap(true);
        notice->setStyleSheet(
            QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 8px; padding: 8px 12px; "
                           "font-size: 12px;")
                .arg(theme::textPrimary(), theme::warningLight(), theme::warningBorder()));
        cardsLayout->addWidget(notice);
    }
    for (const AiProfile &profile : profiles) {
        QFrame *card = buildProfileCard(profile, profile.id == activeId);
        cardsLayout->addWidget(card);
        nameControls(card);
    }
    if (profiles.isEmpty() && !tooLarge) {
        auto *empty =
            new QLabel(tr("还没有配置。点右上角「＋ 新建配置」添加一个 AI 模型 —— 国产厂商 (DeepSeek / Kimi / "
                          "智谱) 选预设后只需填 API Key。"),
                       this);
        empty->setObjectName(QStringLiteral("ai-profile-empty"));
        empty->setWordWrap(true);
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("font-size: 12px; color: %1; padding: 32px 20px; background: transparent;")
                                 .arg(theme::textMuted()));
        cardsLayout->addWidget(empty);
    }
}

QFrame *AiProfilePanel::buildProfileCard(const AiProfile &profile, bool active)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("profile-card"));
    card->setStyleSheet(QStringLiteral("QFrame#profile-card { background: %1; border: 1px solid %2;   border-radius: "
                                       "10px; }QFrame#profile-card QLabel { background: transparent; }")
                            .arg(theme::bgSurface(), theme::borderLight()));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(6);

    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    QLabel *name = pageframe::plainLabel(visibleMarks(aiprofiles::displayName(profile)), card, "profile-name");
    name->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 600; color: %1;").arg(theme::textPrimary()));
    head->addWidget(name, 0, Qt::AlignVCenter);
    const bool dark = theme::isDarkMode();
    if (profile.apiStyle == static_cast<int>(AiApiStyle::OpenAiCompatible))
        head->addWidget(makePill(tr("OpenAI 兼容"), dark ? QStringLiteral("#173A54") : QStringLiteral("#E0F2FE"),
                                 dark ? QStringLiteral("#7DD3FC") : QStringLiteral("#0369A1"), card),
                        0, Qt::AlignVCenter);
    else
        head->addWidget(makePill(QStringLiteral("Anthropic"),
                                 dark ? QStringLiteral("#3B2A5C") : QStringLiteral("#F3E8FF"),
                                 dark ? QStringLiteral("#C4B5FD") : QStringLiteral("#7C3AED"), card),
                        0, Qt::AlignVCenter);
    if (active) {
        QLabel *badge =
            makePill(tr("☆ 使用中"), QLatin1String(theme::successLight()), QLatin1String(theme::success()), card);
        badge->setObjectName(QStringLiteral("profile-active"));
        head->addWidget(badge, 0, Qt::AlignVCenter);
    }
    head->addStretch(1);

    auto *status = new QLabel(card);
    status->setObjectName(QStringLiteral("profile-status"));
    status->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(theme::textSecondary()));
    status->setTextFormat(Qt::RichText);
    status->setWordWrap(true);
    status->hide();

    const auto addButton = [&](const QString &text, const char *objectName, const char *colour) {
        QPushButton *button = pageframe::pointingButton(text, card, objectName);
        button->setStyleSheet(linkBtnQss(QLatin1String(colour)));
        head->addWidget(button);
        return button;
    };
    const QString id = profile.id;
    if (!active) {
        QPushButton *activate = addButton(tr("激活"), "profile-activate", theme::accent());
        connect(activate, &QPushButton::clicked, this, [this, id] { activateProfile(id); });
    }
    QPushButton *test = addButton(tr("测试"), "profile-test", theme::textSecondary());
    connect(test, &QPushButton::clicked, this, [this, profile, status, test] { testProfile(profile, status, test); });
    QPushButton *share = addButton(tr("分享"), "profile-share", theme::textSecondary());
    connect(share, &QPushButton::clicked, this, [this, profile] { shareProfile(profile); });
    QPushButton *edit = addButton(tr("编辑"), "profile-edit", theme::textSecondary());
    connect(edit, &QPushButton::clicked, this, [this, id] { openEditor(id); });
    QPushButton *remove = addButton(tr("删除"), "profile-delete", theme::danger());
    markDestructive(remove);
    connect(remove, &QPushButton::clicked, this, [this, id] { deleteProfile(id); });
    layout->addLayout(head);

    QLabel *detail = pageframe::plainLabel(aiprofiles::cardDetail(profile), card, "profile-detail");
    detail->setStyleSheet(
        QStringLiteral("font-size: 12px; color: %1; font-family: Consolas, 'Cascadia Code', monospace;")
            .arg(theme::textSecondary()));
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(detail);
    layout->addWidget(status);
    return card;
}

void AiProfilePanel::activateProfile(const QString &id)
{
    Singleton<AiProfileService>::instance().setActiveProfile(id);
}

void AiProfilePanel::openEditor(const QString &id)
{
    ProfileEditDialog dialog(id, this);
    dialog.exec();
}

void AiProfilePanel::deleteProfile(const QString &id)
{
    QPointer<AiProfilePanel> self(this);
    const auto answer = QMessageBox::question(this, tr("删除配置"), tr("确定删除这个 AI 配置吗?此操作不可撤销。"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (!self || answer != QMessageBox::Yes)
        return;
    Singleton<AiProfileService>::instance().removeProfile(id);
}

void AiProfilePanel::importFromClipboard()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QString text = clipboard->text(QClipboard::Clipboard);
    if (text.trimmed().isEmpty()) {
        QMessageBox::information(this, tr("粘贴导入"), tr("剪贴板为空, 请先复制 ai.profile 分享文本。"));
        return;
    }
    const QByteArray envelope = text.toUtf8();
    QString message;
    const std::optional<AiProfile> parsed = AiProfileService::parseEnvelope(envelope, &message);
    if (!parsed) {
        plainMessageBox(this, QMessageBox::Warning, tr("粘贴导入"), tr("导入失败: %1").arg(untrustedText(message)));
        return;
    }
    // What would be stored is shown first: the text came from someone else.
    const QString base = aiprofiles::testedBase(*parsed);
    const QString host = QUrl(base).host().isEmpty() ? base : QUrl(base).host();
    QMessageBox confirm(QMessageBox::Question, tr("粘贴导入"),
                        tr("导入这个 AI 配置并设为使用中?\n\n名称: %1\n类型: %2\n服务器: %3\n模型: %4")
                            .arg(untrustedText(parsed->name),
                                 parsed->apiStyle == static_cast<int>(AiApiStyle::OpenAiCompatible)
                                     ? tr("OpenAI 兼容")
                                     : QStringLiteral("Anthropic"),
                                 untrustedText(host), untrustedText(parsed->model)),
                        QMessageBox::Yes | QMessageBox::No, this);
    confirm.setTextFormat(Qt::PlainText);
    confirm.setDefaultButton(QMessageBox::No);
    QPointer<AiProfilePanel> self(this);
    if (confirm.exec() != QMessageBox::Yes || !self)
        return;
    if (Singleton<AiProfileService>::instance().importFromEnvelope(envelope, &message)) {
        // The share text holds the key in plain text; it does not stay on the clipboard.
        if (clipboard->text(QClipboard::Clipboard) == text)
            clipboard->clear(QClipboard::Clipboard);
        QMessageBox::information(this, tr("粘贴导入"), tr("已导入并设为使用中, 可在卡片上核对后再测试连通。"));
    } else {
        plainMessageBox(this, QMessageBox::Warning, tr("粘贴导入"), tr("导入失败: %1").arg(untrustedText(message)));
    }
}

void AiProfilePanel::shareProfile(const AiProfile &profile)
{
    if (profile.apiKey.trimmed().isEmpty() || profile.model.trimmed().isEmpty()) {
        QMessageBox::information(this, tr("分享配置"), tr("该配置不完整 (缺 Model 或 API Key), 无法分享。"));
        return;
    }
    QPointer<AiProfilePanel> self(this);
    const auto answer = QMessageBox::warning(this, tr("分享配置"),
                                             tr("分享文本包含<b>明文 API Key</b>。<br><br>只发给你信任的人 — "
                                                "泄露等于泄露你的 AI 账号额度 / 扣费权限。<br><br>"
                                                "确定复制到剪贴板?"),
                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (!self || answer != QMessageBox::Yes)
        return;
    const QString text = QString::fromUtf8(AiProfileService::exportEnvelope(profile));
    QGuiApplication::clipboard()->setMimeData(aiprofiles::privateClipboardText(text), QClipboard::Clipboard);
    QMessageBox::information(this, tr("分享配置"), tr("ai.profile 分享文本已复制到剪贴板。"));
}

void AiProfilePanel::testProfile(const AiProfile &profile, QLabel *status, QPushButton *button)
{
    if (testRunning)
        return;
    if (profile.apiKey.trimmed().isEmpty() || profile.model.trimmed().isEmpty()) {
        status->setText(aiprofiles::statusSpan(theme::danger(), tr("配置不完整 (缺 API Key 或 Model)")));
        status->show();
        return;
    }
    testRunning = true;
    status->setText(aiprofiles::callingStatus(profile));
    status->show();
    // While the call runs, the focus waits on the card's outcome line (not on "分享" beside the
    // button), and comes back to the button with the answer.
    setEnabledKeepingPlace(button, false, status);
    // The card may be rebuilt while the answer is awaited; its widgets are then gone.
    QPointer<AiProfilePanel> self(this);
    QPointer<QLabel> label(status);
    QPointer<QPushButton> testButton(button);
    const auto finish = [self, label, testButton](const QString &html) {
        if (!self)
            return;
        self->testRunning = false;
        if (testButton)
            testButton->setEnabled(true);
        if (label) {
            label->setText(html);
            label->show();
        }
        returnFocus(label, testButton);
    };
    Singleton<AiService>::instance().sendOneShot(
        profile, tr(kProbe), [finish](const QString &reply) { finish(aiprofiles::successStatus(reply)); },
        [finish](const QString &message) { finish(aiprofiles::failureStatus(message)); });
}

} // namespace kelvoranth
