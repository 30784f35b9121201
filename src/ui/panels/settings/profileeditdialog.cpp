#include "ui/panels/settings/profileeditdialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "ai/aiprofileservice.h"
#include "ai/aiservice.h"
#include "ui/panels/settings/aiprofiletexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/focuskeep.h"
#include "ui/widgets/plaintext.h"
#include "ui/widgets/tooltipfix.h"

namespace kelvoranth {

namespace {

const char *const kProbe = "回一句话证明你在听 (中文不超过 20 字)";

} // namespace

QString secondaryBtnQss()
{
    return QStringLiteral("QPushButton { background: palette(base); border: 1px solid %1; padding: 6px 14px;   "
                          "border-radius: 8px; color: %2; font-size: 12px; }QPushButton:hover { border-color: %3; "
                          "color: %3; }QPushButton:disabled { color: %4; border-color: %1; }")
        .arg(QLatin1String(theme::slate300()), QLatin1String(theme::textPrimary()), QLatin1String(theme::accent()),
             QLatin1String(theme::textDisabled()));
}

QString primaryBtnQss()
{
    return QStringLiteral(
               "QPushButton { background: %1; color: %3; border: none; padding: 6px 16px;   "
               "border-radius: 8px; font-size: 12px; font-weight: 500; }QPushButton:hover { background: %2; }")
        .arg(QLatin1String(theme::accent()), QLatin1String(theme::primary()), QLatin1String(theme::textOnFill()));
}

ProfileEditDialog::ProfileEditDialog(const QString &id, QWidget *parent) : QDialog(parent), profileId(id)
{
    setObjectName(QStringLiteral("profileEditDialog"));
    setWindowTitle(id.isEmpty() ? tr("新建 AI 配置") : tr("编辑 AI 配置"));
    setMinimumWidth(480);
    setStyleSheet(
        QStringLiteral("QDialog { background: %1; } QLabel { background: transparent; }").arg(theme::bgWindow()));
    setupUi();
    if (!id.isEmpty()) {
        loadProfile(id);
    } else {
        onProviderChanged(0);
        nameEdit->setFocus(Qt::OtherFocusReason);
    }
}

// A test's answer arrives through callbacks that check the dialog still exists; nothing
// is left to cancel.
ProfileEditDialog::~ProfileEditDialog() = default;

void ProfileEditDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The model box's style sheet (and the application's) names a text colour, which the box
    // hands on to its field when it is polished, the placeholder in it at half opacity (3.1:1
    // on white). The field's own palette, set once all is polished, keeps it readable. The
    // look does not change while the dialog is open: the window waits for it to close.
    QLineEdit *field = modelCombo->lineEdit();
    QPalette palette = field->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::PlaceholderText, theme::fromHex(theme::textMuted()));
    field->setPalette(palette);
}

void ProfileEditDialog::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 18);
    layout->setSpacing(14);

    formLayout = new QFormLayout;
    formLayout->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    formLayout->setHorizontalSpacing(12);
    formLayout->setVerticalSpacing(10);

    providerCombo = new QComboBox(this);
    providerCombo->setObjectName(QStringLiteral("profile-provider"));
    const QList<aiprofiles::ProviderTemplate> presets = aiprofiles::providerTemplates();
    for (int i = 0; i < presets.size(); ++i)
        providerCombo->addItem(presets.at(i).label, i);
    connect(providerCombo, &QComboBox::currentIndexChanged, this, &ProfileEditDialog::onProviderChanged);
    // A combo box without a name is read by the item it shows; the label says what it chooses.
    providerCombo->setAccessibleName(tr("Provider:"));
    formLayout->addRow(tr("Provider:"), providerCombo);

    nameEdit = new QLineEdit(this);
    nameEdit->setObjectName(QStringLiteral("profile-name"));
    nameEdit->setPlaceholderText(tr("用户备注, 如 'Claude 主力'"));
    formLayout->addRow(tr("名称:"), nameEdit);

    baseUrlEdit = new QLineEdit(this);
    baseUrlEdit->setObjectName(QStringLiteral("profile-base"));
    baseUrlEdit->setPlaceholderText(tr("留空 = 用 provider 官方端点"));
    formLayout->addRow(tr("Base URL:"), baseUrlEdit);

    auto *keyRow = new QWidget(this);
    auto *keyLayout = new QHBoxLayout(keyRow);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    keyLayout->setSpacing(6);
    keyEdit = new QLineEdit(keyRow);
    keyEdit->setObjectName(QStringLiteral("profile-key"));
    keyEdit->setEchoMode(QLineEdit::Password);
    keyEdit->setPlaceholderText(QStringLiteral("sk-ant-api03-..."));
    keyEdit->setAccessibleName(tr("API Key:"));
    keyLayout->addWidget(keyEdit, 1);
    keyToggleButton = new QPushButton(tr("显示"), keyRow);
    keyToggleButton->setObjectName(QStringLiteral("profile-key-toggle"));
    keyToggleButton->setCursor(Qt::PointingHandCursor);
    keyToggleButton->setStyleSheet(secondaryBtnQss());
    connect(keyToggleButton, &QPushButton::clicked, this, &ProfileEditDialog::onToggleKeyVisibility);
    keyLayout->addWidget(keyToggleButton);
    formLayout->addRow(tr("API Key:"), keyRow);

    modelCombo = new QComboBox(this);
    modelCombo->setObjectName(QStringLiteral("profile-model"));
    modelCombo->setEditable(true);
    modelCombo->setInsertPolicy(QComboBox::NoInsert);
    modelCombo->lineEdit()->setPlaceholderText(QStringLiteral("claude-sonnet-4-6"));
    modelCombo->setStyleSheet(
        QStringLiteral("QComboBox { background: palette(base); border: 1px solid %1; border-radius: 8px; padding: 4px "
                       "8px; font-size: 12px; color: %2; }QComboBox:focus { border: 2px solid %3; padding: 3px 7px; }")
            .arg(theme::slate300(), theme::textPrimary(), theme::focusRing()));
    // Its text field is what a screen reader announces while the user types.
    modelCombo->setAccessibleName(tr("Model:"));
    modelCombo->lineEdit()->setAccessibleName(tr("Model:"));
    formLayout->addRow(tr("Model:"), modelCombo);
    fillModelCombo(0);
    layout->addLayout(formLayout);

    auto *testRow = new QHBoxLayout;
    testRow->setSpacing(10);
    testButton = new QPushButton(tr("测试连通"), this);
    testButton->setObjectName(QStringLiteral("profile-test"));
    testButton->setCursor(Qt::PointingHandCursor);
    testButton->setStyleSheet(secondaryBtnQss());
    connect(testButton, &QPushButton::clicked, this, &ProfileEditDialog::onTest);
    testRow->addWidget(testButton);
    testStatusLabel = new QLabel(this);
    testStatusLabel->setObjectName(QStringLiteral("profile-test-status"));
    testStatusLabel->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(theme::textSecondary()));
    testStatusLabel->setTextFormat(Qt::RichText);
    testStatusLabel->setWordWrap(true);
    testStatusLabel->setMinimumHeight(20);
    testRow->addWidget(testStatusLabel, 1);
    layout->addLayout(testRow);
    layout->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(tr("取消"), this);
    cancel->setObjectName(QStringLiteral("profile-cancel"));
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setStyleSheet(secondaryBtnQss());
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto *save = new QPushButton(tr("保存"), this);
    save->setObjectName(QStringLiteral("profile-save"));
    save->setCursor(Qt::PointingHandCursor);
    save->setDefault(true);
    save->setStyleSheet(primaryBtnQss());
    connect(save, &QPushButton::clicked, this, &ProfileEditDialog::onOk);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    applyToolTipFix(this);
}

void ProfileEditDialog::onProviderChanged(int)
{
    const int index = providerCombo->currentData().toInt();
    const QList<aiprofiles::ProviderTemplate> presets = aiprofiles::providerTemplates();
    if (index < 0 || index >= presets.size())
        return;
    const aiprofiles::ProviderTemplate &preset = presets.at(index);
    formLayout->setRowVisible(baseUrlEdit, !preset.hideBaseUrl);
    baseUrlEdit->setText(preset.hideBaseUrl ? QString() : preset.baseUrl);
    fillModelCombo(index);
    modelCombo->setCurrentText(preset.models.value(0));
}

void ProfileEditDialog::fillModelCombo(int index)
{
    modelCombo->clear();
    const QList<aiprofiles::ProviderTemplate> presets = aiprofiles::providerTemplates();
    if (index >= 0 && index < presets.size())
        modelCombo->addItems(presets.at(index).models);
}

AiProfile ProfileEditDialog::collectProfile() const
{
    const QList<aiprofiles::ProviderTemplate> presets = aiprofiles::providerTemplates();
    int index = providerCombo->currentData().toInt();
    if (index < 0 || index >= presets.size())
        index = 0;
    const aiprofiles::ProviderTemplate &preset = presets.at(index);
    AiProfile profile;
    profile.id = profileId;
    profile.apiStyle = preset.apiStyle;
    profile.name = nameEdit->text().trimmed();
    profile.baseUrl = preset.hideBaseUrl ? QString() : baseUrlEdit->text().trimmed();
    profile.apiKey = keyEdit->text().trimmed();
    profile.model = modelCombo->currentText().trimmed();
    if (profile.name.isEmpty())
        profile.name = aiprofiles::displayName(profile);
    return profile;
}

void ProfileEditDialog::onOk()
{
    const AiProfile profile = collectProfile();
    if (profile.apiKey.isEmpty() || profile.model.isEmpty()) {
        QMessageBox::warning(this, tr("AI 配置"), tr("API Key 和 Model 是必填字段。"));
        return;
    }
    // The store says why it refuses a key or an address; the user keeps every field.
    const QString problem = aiProfileProblem(profile);
    if (!problem.isEmpty()) {
        plainMessageBox(this, QMessageBox::Warning, tr("AI 配置"), problem);
        return;
    }
    if (Singleton<AiProfileService>::instance().upsertProfile(profile).isEmpty()) {
        QMessageBox::critical(this, tr("AI 配置"), tr("保存失败 (DPAPI 加密或文件写入错误,见日志)"));
        return;
    }
    accept();
}

void ProfileEditDialog::onTest()
{
    const AiProfile profile = collectProfile();
    if (profile.apiKey.isEmpty() || profile.model.isEmpty()) {
        setTestStatus(aiprofiles::statusSpan(theme::danger(), tr("API Key 和 Model 不能为空")));
        return;
    }
    setTestStatus(aiprofiles::callingStatus(profile));
    // While the call runs, the focus waits on its outcome line (read out as it changes), not
    // on "取消" beside it, and comes back to the button once the answer is in.
    setEnabledKeepingPlace(testButton, false, testStatusLabel);
    testRunning = true;
    QPointer<ProfileEditDialog> self(this);
    const auto finish = [self](const QString &html) {
        if (!self)
            return;
        self->testRunning = false;
        self->testButton->setEnabled(true);
        self->setTestStatus(html);
        returnFocus(self->testStatusLabel, self->testButton);
    };
    Singleton<AiService>::instance().sendOneShot(
        profile, tr(kProbe), [finish](const QString &reply) { finish(aiprofiles::successStatus(reply)); },
        [finish](const QString &message) { finish(aiprofiles::failureStatus(message)); });
}

void ProfileEditDialog::loadProfile(const QString &id)
{
    const QList<AiProfile> profiles = Singleton<AiProfileService>::instance().allProfiles();
    const auto found =
        std::find_if(profiles.cbegin(), profiles.cend(), [&id](const AiProfile &profile) { return profile.id == id; });
    if (found == profiles.cend())
        return;
    const AiProfile &profile = *found;
    const int index = aiprofiles::presetIndexFor(profile);
    {
        const QSignalBlocker blocker(providerCombo);
        providerCombo->setCurrentIndex(index);
    }
    formLayout->setRowVisible(baseUrlEdit, !aiprofiles::providerTemplates().at(index).hideBaseUrl);
    nameEdit->setText(profile.name);
    baseUrlEdit->setText(profile.baseUrl);
    keyEdit->setText(profile.apiKey);
    fillModelCombo(index);
    if (!profile.model.isEmpty()) {
        if (modelCombo->findText(profile.model, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            modelCombo->addItem(profile.model);
        modelCombo->setCurrentText(profile.model);
    }
    testStatusLabel->clear();
}

void ProfileEditDialog::onToggleKeyVisibility()
{
    if (keyEdit->echoMode() == QLineEdit::Password) {
        keyEdit->setEchoMode(QLineEdit::Normal);
        keyToggleButton->setText(tr("隐藏"));
    } else {
        keyEdit->setEchoMode(QLineEdit::Password);
        keyToggleButton->setText(tr("显示"));
    }
}

void ProfileEditDialog::setTestStatus(const QString &html)
{
    if (testStatusLabel)
        testStatusLabel->setText(html);
}

} // namespace kelvoranth
