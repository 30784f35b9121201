// The startup page's actions: switching entries (one, or the visible ones in bulk), the
// detail dialog, the clipboard reports, explain, open the folder and copy the command.
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "appcore/operationlogservice.h"
#include "base/untrustedtext.h"
#include "inventory/signatureservice.h"
#include "inventory/startupservice.h"
#include "platform/deelevation.h"
#include "ui/panels/startup/startupfilterproxy.h"
#include "ui/panels/startup/startupmodel.h"
#include "ui/panels/startup/startuppanel.h"
#include "ui/panels/startup/startuptexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth {

namespace {

const auto c = pageframe::colour;

startuppage::ReportEntry reportEntry(const StartupItem &item, int row)
{
    const SignatureService &signatures = Singleton<SignatureService>::instance();
    return {item, row, signatures.cached(item.exePath), signatures.cachedSigner(item.exePath)};
}

} // namespace

// ---- switches -------------------------------------------------------------------------------

void StartupPanel::recordStartupToggle(const StartupItem &item, bool enable, const SetEnabledResult &result)
{
    Singleton<OperationLogService>::instance().record(startuppage::toggleRecord(item, enable, result));
}

void StartupPanel::onToggleEnabled(int, const StartupItem &item, bool newEnabled)
{
    StartupService &service = Singleton<StartupService>::instance();
    // The card shows the entry as the last listing found it; any program of the user can
    // switch or remove it since. The press acts on the entry as it is now: one that is gone or
    // already in the state asked for is left alone, and nothing is journalled for it.
    const QString unchanged =
        startuppage::unchangedSwitchText(item, service.isEnabled(item.source, item.name), newEnabled);
    if (!unchanged.isEmpty()) {
        onRefresh();
        setStatus(unchanged, theme::warning());
        return;
    }
    const SetEnabledResult result = service.setEnabled(item.source, item.name, newEnabled);
    recordStartupToggle(item, newEnabled, result);
    if (!result.ok) {
        QPointer<StartupPanel> self(this);
        plainMessageBox(this, QMessageBox::Warning, newEnabled ? tr("启用启动项失败") : tr("禁用启动项失败"),
                        result.message);
        if (!self)
            return;
    }
    onRefresh();
}

void StartupPanel::onApplyAdviceClicked()
{
    bulkSwitch(false);
}

void StartupPanel::onRestoreDefaultsClicked()
{
    bulkSwitch(true);
}

void StartupPanel::bulkSwitch(bool enable)
{
    // What the user confirms is exactly this list of entries, copied now.
    SignatureService &signatures = Singleton<SignatureService>::instance();
    QList<StartupItem> targets;
    for (const int row : visibleRows()) {
        const StartupItem &item = model->at(row);
        if (enable ? !item.enabled : item.enabled && startuppage::isSuspicious(signatures.cached(item.exePath)))
            targets.append(item);
    }
    if (targets.isEmpty()) {
        setStatus(enable ? tr("没有需要还原的启动项 · 当前可见列表中没有已禁用项")
                         : tr("没有可应用的 AI 建议 · 当前可见列表中没有启用且签名不可信的启动项"),
                  theme::textSecondary());
        return;
    }
    QPointer<StartupPanel> self(this);
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, enable ? tr("还原默认") : tr("应用 AI 建议"),
                              (enable ? tr("将重新启用当前可见列表中的 %1 个已禁用启动项。是否继续？")
                                      : tr("将禁用当前可见列表中的 %1 个可疑启动项。是否继续？"))
                                  .arg(targets.size()),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (!self || answer != QMessageBox::Yes)
        return;

    StartupService &service = Singleton<StartupService>::instance();
    int succeeded = 0;
    int unchanged = 0;
    QStringList failures;
    for (const StartupItem &item : targets) {
        // Read at the act, as a single switch is: an entry switched or removed meanwhile is
        // left as it is, and journals nothing.
        if (!startuppage::unchangedSwitchText(item, service.isEnabled(item.source, item.name), enable).isEmpty()) {
            ++unchanged;
            continue;
        }
        const SetEnabledResult result = service.setEnabled(item.source, item.name, enable);
        recordStartupToggle(item, enable, result);
        if (result.ok)
            ++succeeded;
        else
            failures.append(QStringLiteral("%1: %2").arg(untrustedText(item.name), result.message));
    }
    onRefresh();
    if (!failures.isEmpty()) {
        plainMessageBox(this, QMessageBox::Warning, enable ? tr("部分启动项还原失败") : tr("部分启动项禁用失败"),
                        (enable ? tr("已还原 %1 项，失败 %2 项。\n\n%3") : tr("已禁用 %1 项，失败 %2 项。\n\n%3"))
                            .arg(succeeded)
                            .arg(failures.size())
                            .arg(failures.join(QLatin1Char('\n'))));
        return;
    }
    QString done = (enable ? tr("已重新启用 %1 个启动项") : tr("已按 AI 建议禁用 %1 个启动项")).arg(succeeded);
    if (unchanged > 0)
        done += tr(" · %1 项当前已是目标状态或已不存在,未做修改").arg(unchanged);
    setStatus(done, theme::success());
}

// ---- selection actions ----------------------------------------------------------------------

void StartupPanel::onExplainClicked()
{
    const StartupItem selected = currentSelection();
    if (selectedSourceRow >= 0 && !selected.name.isEmpty())
        emit explainStartupRequested(selected);
}

void StartupPanel::onOpenLocationClicked()
{
    const StartupItem selected = currentSelection();
    if (selected.exePath.isEmpty())
        return;
    const QString folder = QFileInfo(QDir::fromNativeSeparators(selected.exePath)).absolutePath();
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        // Through the desktop shell at the user's normal rights, never with ours.
        if (platform::openDeElevated(folder))
            setStatus(tr("已打开启动项目录: %1").arg(untrustedText(QDir::toNativeSeparators(folder))),
                      theme::textSecondary());
        else
            setStatus(tr("无法打开启动项目录: %1").arg(untrustedText(QDir::toNativeSeparators(folder))),
                      theme::danger());
        return;
    }
    setStatus(tr("启动项路径不可访问: %1").arg(untrustedText(selected.exePath)), theme::danger());
}

void StartupPanel::onCopyCommandClicked()
{
    const StartupItem selected = currentSelection();
    if (selected.name.isEmpty())
        return;
    const QString text = startuppage::commandText(selected);
    if (text.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(text);
    setStatus(tr("已复制启动命令: %1").arg(untrustedText(text)), theme::textSecondary());
}

void StartupPanel::onCopyDetailsClicked()
{
    const StartupItem selected = currentSelection();
    if (selected.name.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(startuppage::detailReport(reportEntry(selected, selectedSourceRow)));
    setStatus(tr("已复制启动项详情: %1").arg(untrustedText(selected.name)), theme::textSecondary());
}

void StartupPanel::onCopySnapshotClicked()
{
    const QList<int> rows = visibleRows();
    if (proxy->rowCount() < 1)
        return;
    QList<startuppage::ReportEntry> entries;
    entries.reserve(rows.size());
    for (const int row : rows)
        entries.append(reportEntry(model->at(row), row));
    QGuiApplication::clipboard()->setText(
        startuppage::snapshotReport(entries, model->rowCount(), searchEdit->text(), suspiciousBox->isChecked(),
                                    QDateTime::currentDateTime().toString(Qt::ISODate)));
    setStatus(tr("已复制启动项快照: %1 个可见启动项").arg(proxy->rowCount()), theme::success());
}

// ---- detail dialog --------------------------------------------------------------------------

void StartupPanel::showStartupDetail(int row)
{
    selectSourceRow(row);
    const StartupItem item = currentSelection();
    if (item.name.isEmpty())
        return;
    const startuppage::ReportEntry entry = reportEntry(item, selectedSourceRow);
    const bool suspicious = startuppage::isSuspicious(entry.state);

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("startup-detail-dialog"));
    dialog.setWindowTitle(tr("KelvoRanth — 启动项详情"));
    dialog.setModal(true);
    dialog.setMinimumWidth(560);
    dialog.setStyleSheet(QStringLiteral("QDialog { background: palette(base); } QLabel { background: transparent; }"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *iconLabel = new QLabel(&dialog);
    iconLabel->setObjectName(QStringLiteral("startup-detail-icon"));
    iconLabel->setFixedSize(40, 40);
    iconLabel->setAlignment(Qt::AlignCenter);
    const QIcon icon = icons.iconFor(item);
    if (!icon.isNull()) {
        iconLabel->setPixmap(icon.pixmap(26, 26));
        iconLabel->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;")
                                     .arg(c(suspicious ? theme::dangerLight() : theme::bgHover())));
    } else {
        const QString trimmed = item.name.trimmed();
        iconLabel->setTextFormat(Qt::PlainText);
        iconLabel->setText(trimmed.isEmpty() ? QStringLiteral("?") : visibleMarks(trimmed.left(1).toUpper()));
        iconLabel->setStyleSheet(
            QStringLiteral("background: %1; color: %2; border-radius: 10px; font-size: 18px; font-weight: 400;")
                .arg(c(suspicious ? theme::dangerLight() : theme::accentLight()),
                     c(suspicious ? theme::danger() : theme::accent())));
    }
    header->addWidget(iconLabel, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    auto *nameLabel = new QLabel(&dialog);
    nameLabel->setObjectName(QStringLiteral("startup-detail-name"));
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->setText(visibleMarks(item.name));
    nameLabel->setWordWrap(true);
    nameLabel->setStyleSheet(
        QStringLiteral("color: %1; font-size: 16px; font-weight: 400;").arg(c(theme::textPrimary())));
    titles->addWidget(nameLabel);
    auto *subtitle = new QLabel(
        QStringLiteral("%1 · %2").arg(item.sourceLabel(), item.enabled ? tr("已启用") : tr("已禁用")), &dialog);
    subtitle->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(c(theme::textSecondary())));
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    layout->addLayout(header);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(9);
    grid->setColumnStretch(1, 1);
    int gridRow = 0;
    const auto addDetailRow = [&dialog, grid, &gridRow](const QString &label, const QString &value, bool mono,
                                                        const char *colour) {
        auto *key = new QLabel(label, &dialog);
        key->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(c(theme::textSecondary())));
        key->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto *shown = new QLabel(&dialog);
        shown->setObjectName(QStringLiteral("startup-detail-value-%1").arg(gridRow));
        shown->setTextFormat(Qt::PlainText);
        shown->setText(value.isEmpty() ? QStringLiteral("—") : value);
        shown->setWordWrap(true);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        shown->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;%2")
                                 .arg(c(colour ? colour : theme::textPrimary()),
                                      mono ? QStringLiteral(" font-family: Consolas, monospace;") : QString()));
        grid->addWidget(key, gridRow, 0);
        grid->addWidget(shown, gridRow, 1);
        ++gridRow;
    };
    const QString command = startuppage::commandText(item);
    addDetailRow(tr("注册表路径"), startuppage::locationText(item), true, nullptr);
    addDetailRow(tr("签名状态"), startuppage::signatureLabel(entry.state), false,
                 suspicious ? theme::danger() : theme::success());
    addDetailRow(tr("签名者"),
                 entry.signer.isEmpty() ? tr("(未缓存, 可点『验证可见行签名』)") : visibleMarks(entry.signer), false,
                 nullptr);
    addDetailRow(tr("启动影响"), startuppage::costLabel(item, entry.row, entry.state), false, nullptr);
    addDetailRow(tr("启动命令"), command.isEmpty() ? tr("(未提供)") : visibleMarks(command), true, nullptr);
    addDetailRow(tr("可执行路径"), item.exePath.isEmpty() ? tr("(未解析)") : visibleMarks(item.exePath), true, nullptr);
    addDetailRow(tr("AI 建议"), startuppage::advice(item, entry.state), false, nullptr);
    layout->addLayout(grid);
    layout->addStretch(1);

    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *copy = buttons->addButton(tr("复制详情"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("startup-detail-copy"));
    QPushButton *close = buttons->addButton(tr("关闭"), QDialogButtonBox::AcceptRole);
    close->setObjectName(QStringLiteral("startup-detail-close"));
    close->setDefault(true);
    for (QPushButton *button : {copy, close})
        button->setCursor(Qt::PointingHandCursor);
    connect(copy, &QPushButton::clicked, this, &StartupPanel::onCopyDetailsClicked);
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.exec();
}

} // namespace kelvoranth
