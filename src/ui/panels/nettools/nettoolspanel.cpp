#include "ui/panels/nettools/nettoolspanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "base/untrustedtext.h"
#include "services/systemtoolsservice.h"
#include "ui/theme/theme.h"
#include "ui/widgets/focuskeep.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/tabkeys.h"
#include "ui/widgets/tooltipfix.h"

namespace kelvoranth {

namespace {

const auto c = pageframe::colour;

SystemToolsService &tools()
{
    return Singleton<SystemToolsService>::instance();
}

QLabel *sectionLabel(const QString &text, QWidget *parent, bool padded)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 400; letter-spacing: 1px;%2")
                             .arg(c(theme::textMuted()), padded ? QStringLiteral(" padding-top: 6px;") : QString()));
    return label;
}

} // namespace

NetToolsPanel::NetToolsPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("nettools-page"));
    setStyleSheet(pageframe::sheets().page);
    setupUi();
}

void NetToolsPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Every page is built at start-up: the file and the adapters are read when it is first
    // shown, on the pool (asking Windows for its adapters can take longer than a frame).
    if (!shownOnce) {
        shownOnce = true;
        readHosts(true);
    }
}

void NetToolsPanel::setupUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 0, 24, 18);
    root->setSpacing(12);
    root->addWidget(
        new PanelHeader(tr("网络工具"), tr("hosts 文件编辑 + DNS 快速切换 · 写入需管理员(本应用已提权)"), this));

    root->addWidget(sectionLabel(tr("hosts 文件"), this, false));
    editor = new QPlainTextEdit(this);
    editor->setObjectName(QStringLiteral("nettools-hosts"));
    editor->setAccessibleName(tr("hosts 文件"));
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The page's first stop: Tab goes on to the buttons (fields are separated by blanks as
    // well as tabs; the file's own tabs stay).
    tabLeavesField(editor);
    editor->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; "
                       "border-radius: 8px; padding: 8px; font-family: 'Consolas','Cascadia "
                       "Code',monospace; font-size: 12px; }QPlainTextEdit:focus { border-color: "
                       "%4; }")
            .arg(c(theme::bgSurface()), c(theme::textPrimary()), c(theme::borderLight()), c(theme::accent())));
    root->addWidget(editor, 1);

    auto *hostsRow = new QHBoxLayout;
    hostsRow->setContentsMargins(0, 0, 0, 0);
    hostsRow->addStretch(1);
    reloadButton = pageframe::pointingButton(tr("重新加载"), this, "nettools-reload");
    reloadButton->setStyleSheet(pageframe::outlinedButtonSheet("6px 14px"));
    connect(reloadButton, &QPushButton::clicked, this, &NetToolsPanel::reloadHosts);
    hostsRow->addWidget(reloadButton);
    saveButton = pageframe::pointingButton(tr("保存并刷新 DNS"), this, "nettools-save");
    saveButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %5; border: none; "
                                             "border-radius: 8px; padding: 6px 16px; font-size: 12px; font-weight: "
                                             "400; }QPushButton:hover { background: %2; }QPushButton:disabled { "
                                             "background: %3; color: %4; }")
                                  .arg(c(theme::accent()), c(theme::accentHover()), c(theme::slate200()),
                                       c(theme::textDisabled()), c(theme::textOnFill())));
    saveButton->setEnabled(false);
    connect(saveButton, &QPushButton::clicked, this, [this] {
        const QString text = editor->toPlainText();
        runAction([text] { return tools().writeHosts(text); });
    });
    hostsRow->addWidget(saveButton);
    root->addLayout(hostsRow);

    root->addWidget(sectionLabel(tr("DNS 服务器(应用到全部活动网卡)"), this, true));
    adapterLabel = pageframe::plainLabel(QString(), this, "nettools-adapters");
    adapterLabel->setWordWrap(true);
    adapterLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(c(theme::textSecondary())));
    root->addWidget(adapterLabel);

    auto *presets = new QHBoxLayout;
    presets->setContentsMargins(0, 0, 0, 0);
    presets->setSpacing(8);
    struct Preset {
        QString label;
        QString primary;
        QString secondary;
        const char *name;
    };
    const Preset list[] = {
        {tr("自动(DHCP)"), QString(), QString(), "nettools-dns-dhcp"},
        {tr("阿里"), QStringLiteral("223.5.5.5"), QStringLiteral("223.6.6.6"), "nettools-dns-ali"},
        {tr("腾讯"), QStringLiteral("119.29.29.29"), QStringLiteral("182.254.116.116"), "nettools-dns-tencent"},
        {tr("谷歌"), QStringLiteral("8.8.8.8"), QStringLiteral("8.8.4.4"), "nettools-dns-google"},
        {QStringLiteral("Cloudflare"), QStringLiteral("1.1.1.1"), QStringLiteral("1.0.0.1"), "nettools-dns-cloudflare"},
    };
    // The preset in force is checked (a screen reader hears it so). A press applies a preset,
    // the one in force too: the keyboard's, the mouse's or a screen reader's toggle action,
    // which clicks nothing. The check moves only when a change has succeeded.
    const QString presetSheet =
        pageframe::outlinedButtonSheet("6px 12px") +
        QStringLiteral("QPushButton:checked { background: %1; color: %2; border-color: %2; }"
                       // The keyboard focus: a thicker frame, the padding giving back the pixel.
                       "QPushButton:focus { border: 2px solid %2; outline: none; padding: 5px 11px; }")
            .arg(c(theme::accentLight()), c(theme::accent()));
    for (const Preset &preset : list) {
        QPushButton *button = pageframe::pointingButton(preset.label, this, preset.name);
        button->setStyleSheet(presetSheet);
        button->setCheckable(true);
        if (!preset.primary.isEmpty())
            button->setToolTip(QStringLiteral("%1 / %2").arg(preset.primary, preset.secondary));
        const QString primary = preset.primary;
        const QString secondary = preset.secondary;
        connect(button, &QPushButton::toggled, this, [this, primary, secondary] {
            showDnsInForce();
            runAction([primary, secondary] { return tools().setDns(primary, secondary); });
        });
        presets->addWidget(button);
        actionButtons.append(button);
        presetButtons.append({button, primary});
    }
    showDnsInForce();
    presets->addStretch(1);
    root->addLayout(presets);

    auto *flushRow = new QHBoxLayout;
    flushRow->setContentsMargins(0, 4, 0, 0);
    flushRow->setSpacing(8);
    QPushButton *flush = pageframe::pointingButton(tr("刷新 DNS 缓存"), this, "nettools-flush");
    flush->setStyleSheet(pageframe::outlinedButtonSheet("6px 12px"));
    connect(flush, &QPushButton::clicked, this, [this] { runAction([] { return tools().flushDns(); }); });
    flushRow->addWidget(flush);
    actionButtons.append(flush);
    auto *hint = new QLabel(tr("ipconfig /flushdns · 域名解析异常 / 改 hosts 后用"), this);
    hint->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(c(theme::textSecondary())));
    flushRow->addWidget(hint);
    flushRow->addStretch(1);
    root->addLayout(flushRow);

    QLabel *statusLabel = status.create(this, "nettools-status", tr("就绪"), 12);
    statusLabel->setWordWrap(true);
    root->addWidget(statusLabel);

    if (!tools().isWindows()) {
        editor->setPlainText(tr("# 网络工具仅在 Windows 平台可用"));
        editor->setReadOnly(true);
    }
    applyToolTipFix(this);
}

void NetToolsPanel::showAdapters(const QStringList &names)
{
    QStringList shown;
    for (const QString &name : names)
        shown.append(untrustedText(name));
    adapterLabel->setText(names.isEmpty() ? tr("当前活动网卡:(未检测到)")
                                          : tr("当前活动网卡:%1").arg(shown.join(QStringLiteral(", "))));
}

void NetToolsPanel::showDnsInForce()
{
    const std::optional<QString> inForce = tools().lastDnsSet();
    for (const auto &[button, primary] : std::as_const(presetButtons)) {
        const QSignalBlocker quiet(button);
        button->setChecked(inForce && *inForce == primary);
    }
}

void NetToolsPanel::reloadHosts()
{
    readHosts(false);
}

void NetToolsPanel::readHosts(bool withAdapters)
{
    if (reader.isBusy())
        return;
    const bool hostsToo = tools().isWindows() && !action.isBusy();
    if (!hostsToo && !withAdapters)
        return;
    // Read and decoded on the pool; the editor takes the text when it is in. Only reload and
    // save wait for it. The adapters, when asked for, come in the same turn, so the page's
    // lines change together.
    struct Read {
        ToolResult result;
        QString text;
        QStringList adapters;
    };
    reader.start(
        [hostsToo, withAdapters] {
            Read read;
            if (withAdapters)
                read.adapters = tools().activeInterfaceNames();
            if (hostsToo)
                read.result = tools().readHosts(&read.text);
            return read;
        },
        [this, hostsToo, withAdapters](const Read &read) {
            if (withAdapters)
                showAdapters(read.adapters);
            if (!hostsToo)
                return;
            readingHosts = false;
            reloadButton->setEnabled(!action.isBusy());
            showHosts(read.result, read.text);
            if (!action.isBusy())
                returnFocus(status.label(), pressed);
        });
    if (hostsToo) {
        readingHosts = true;
        rememberPressed();
        setEnabledKeepingPlace(reloadButton, false, status.label());
        setEnabledKeepingPlace(saveButton, false, status.label());
    }
}

void NetToolsPanel::showHosts(const ToolResult &read, const QString &text)
{
    editor->setPlainText(text);
    hostsLoaded = read.ok;
    saveButton->setEnabled(read.ok && !action.isBusy());
    if (!read.ok) {
        // Saving an editor that never held the file would replace the file with nothing.
        report(false, tr("读取 hosts 失败:%1").arg(read.message));
        return;
    }
    status.set(tr("已加载 %1").arg(untrustedText(tools().hostsFilePath())), theme::textSecondary());
}

void NetToolsPanel::report(bool ok, const QString &text)
{
    status.set(text, ok ? theme::success() : theme::danger());
}

void NetToolsPanel::setBusy(bool on)
{
    // The pressed button turns itself off: the focus waits on the status line, where the
    // outcome comes, instead of going on to the next button or back to the editor.
    for (QPushButton *button : actionButtons)
        setEnabledKeepingPlace(button, !on, status.label());
    setEnabledKeepingPlace(reloadButton, !on && !readingHosts, status.label());
    setEnabledKeepingPlace(saveButton, !on && hostsLoaded && !readingHosts, status.label());
}

void NetToolsPanel::rememberPressed()
{
    QWidget *focused = window()->focusWidget();
    pressed = focused && isAncestorOf(focused) && focused != status.label() ? focused : nullptr;
}

void NetToolsPanel::runAction(std::function<ToolResult()> job)
{
    if (action.isBusy())
        return;
    rememberPressed();
    // The job touches only the service; a page rebuilt meanwhile (a theme change) finds the
    // result gone with the old page.
    action.start(std::move(job), [this](const ToolResult &result) {
        setBusy(false);
        showDnsInForce();
        report(result.ok, result.message);
        // Back on the button pressed (a preset, save), for the next one or Tab on.
        if (!readingHosts)
            returnFocus(status.label(), pressed);
        emit actionFinished(result.ok);
    });
    setBusy(true);
}

} // namespace kelvoranth

#include "moc_nettoolspanel.cpp"
