#include "services/wintweakservice.h"

#include <windows.h>

#include <QDeadlineTimer>
#include <QDebug>
#include <QFutureWatcher>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include "appcore/operationlogservice.h"
#include "appcore/undoaction.h"
#include "base/handedover.h"
#include "base/machinechanges.h"
#include "platform/regkey.h"
#include "platform/shellpower.h"
#include "platform/systemfolders.h"

namespace kelvoranth {

namespace {

const QString kExplorerAdvanced =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced");
const QString kKeyboard = QStringLiteral("HKEY_CURRENT_USER\\Control Panel\\Keyboard");
const QString kCurrentUserPrefix = QStringLiteral("HKEY_CURRENT_USER\\");

TweakItem row(const QString &id, const QString &title, const QString &description, const QString &category, int kind,
              const QString &path, const QString &valueName, const QVariant &on, const QVariant &off, bool restart)
{
    TweakItem item;
    item.id = id;
    item.title = title;
    item.description = description;
    item.category = category;
    item.kind = kind;
    item.settingsPath = path;
    item.valueName = valueName;
    item.onValue = on;
    item.offValue = off;
    item.needsExplorerRestart = restart;
    return item;
}

// Every row lives under HKEY_CURRENT_USER; the rest of the path is the sub-key.
QString subKeyOf(const TweakItem &item)
{
    return item.settingsPath.mid(kCurrentUserPrefix.size());
}

// The stored value as QSettings would hand it out: a number for DWORD and QWORD values,
// text for string values; invalid when the value (or its key) is missing.
QVariant storedValue(const TweakItem &item)
{
    platform::RegKey key;
    if (key.open(HKEY_CURRENT_USER, subKeyOf(item), KEY_READ) != ERROR_SUCCESS)
        return QVariant();
    DWORD type = 0;
    if (key.valueType(item.valueName, &type) != ERROR_SUCCESS)
        return QVariant();
    switch (type) {
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN: {
        DWORD value = 0;
        return key.readDword(item.valueName, &value) == ERROR_SUCCESS ? QVariant(static_cast<qint64>(value))
                                                                      : QVariant(QString());
    }
    case REG_QWORD: {
        quint64 value = 0;
        return key.readQword(item.valueName, &value) == ERROR_SUCCESS ? QVariant(static_cast<qulonglong>(value))
                                                                      : QVariant(QString());
    }
    case REG_SZ:
    case REG_EXPAND_SZ: {
        QString value;
        key.readString(item.valueName, &value);
        return value;
    }
    default:
        // Present but of no type a switch uses: reads as no switch state at all (off).
        return QVariant(QString());
    }
}

} // namespace

WinTweakService::WinTweakService()
{
    m_items = {
        row(QStringLiteral("show-file-ext"), QStringLiteral("显示文件扩展名"),
            QStringLiteral("始终显示 .exe/.txt 等后缀,防伪装文件钓鱼"), QStringLiteral("资源管理器"),
            TweakItem::RegistryDword, kExplorerAdvanced, QStringLiteral("HideFileExt"), 0, 1, true),
        row(QStringLiteral("show-hidden-files"), QStringLiteral("显示隐藏文件"),
            QStringLiteral("显示隐藏属性的文件和文件夹"), QStringLiteral("资源管理器"), TweakItem::RegistryDword,
            kExplorerAdvanced, QStringLiteral("Hidden"), 1, 2, true),
        row(QStringLiteral("taskbar-left-align"), QStringLiteral("任务栏图标左对齐"),
            QStringLiteral("Win11 任务栏图标改回左对齐(经典风格)"), QStringLiteral("任务栏"), TweakItem::RegistryDword,
            kExplorerAdvanced, QStringLiteral("TaskbarAl"), 0, 1, true),
        row(QStringLiteral("hide-taskbar-widgets"), QStringLiteral("隐藏任务栏小组件"),
            QStringLiteral("移除任务栏左侧天气/资讯小组件按钮"), QStringLiteral("任务栏"), TweakItem::RegistryDword,
            kExplorerAdvanced, QStringLiteral("TaskbarDa"), 0, 1, true),
        row(QStringLiteral("clock-show-seconds"), QStringLiteral("任务栏时钟显示秒"),
            QStringLiteral("系统托盘时钟显示到秒"), QStringLiteral("任务栏"), TweakItem::RegistryDword,
            kExplorerAdvanced, QStringLiteral("ShowSecondsInSystemClock"), 1, 0, true),
        row(QStringLiteral("numlock-on-boot"), QStringLiteral("开机锁定 NumLock"),
            QStringLiteral("开机/登录后默认开启数字小键盘锁定"), QStringLiteral("键盘"), TweakItem::RegistryString,
            kKeyboard, QStringLiteral("InitialKeyboardIndicators"), QStringLiteral("2147483650"),
            QStringLiteral("2147483648"), false),
        row(QStringLiteral("classic-context-menu"), QStringLiteral("恢复 Win10 经典右键菜单"),
            QStringLiteral("取消 Win11 \"显示更多选项\"二级菜单,直接展开完整右键菜单"), QStringLiteral("右键菜单"),
            TweakItem::Custom, QString(), QString(), QVariant(), QVariant(), true),
    };
}

const TweakItem *WinTweakService::find(const QString &id) const
{
    for (const TweakItem &item : m_items) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

bool WinTweakService::isEnabled(const QString &id) const
{
    const TweakItem *item = find(id);
    return item && readOn(*item);
}

bool WinTweakService::readOn(const TweakItem &item) const
{
    if (item.kind == TweakItem::Custom)
        return platform::classicContextMenuEnabled();
    QVariant value = storedValue(item);
    if (!value.isValid())
        value = item.offValue;
    if (item.kind == TweakItem::RegistryString)
        return value.toString() == item.onValue.toString();
    return value.toInt() == item.onValue.toInt();
}

bool WinTweakService::write(const TweakItem &item, bool on)
{
    if (item.kind == TweakItem::Custom)
        return platform::setClassicContextMenu(on);
    platform::RegKey key;
    if (key.create(HKEY_CURRENT_USER, subKeyOf(item), KEY_WRITE) != ERROR_SUCCESS)
        return false;
    const QVariant &value = on ? item.onValue : item.offValue;
    if (item.kind == TweakItem::RegistryString)
        return key.writeString(item.valueName, value.toString()) == ERROR_SUCCESS;
    return key.writeDword(item.valueName, static_cast<DWORD>(value.toInt())) == ERROR_SUCCESS;
}

bool WinTweakService::setEnabled(const QString &id, bool on)
{
    const TweakItem *item = find(id);
    if (!item)
        return false;
    if (!write(*item, on))
        return false;
    emit tweakChanged(item->id, on);
    Singleton<MachineChanges>::instance().announce(MachineChanges::Area::Tweaks);
    journal(*item, on);
    return true;
}

void WinTweakService::journal(const TweakItem &item, bool on)
{
    OperationRecord record;
    record.category = QStringLiteral("系统优化");
    record.action = on ? QStringLiteral("启用") : QStringLiteral("关闭");
    record.target = item.title;
    record.success = true;
    record.detail = item.description;
    record.source = QStringLiteral("GUI");
    // The undo switches back to the state before this change.
    UndoAction::tweak(item.id, !on).applyTo(record);
    Singleton<OperationLogService>::instance().record(record);
}

bool WinTweakService::restartExplorer()
{
    return restartShell() == ShellRestart::Restarted;
}

WinTweakService::ShellRestart WinTweakService::restartShell()
{
    std::unique_lock<std::mutex> lock(m_restartMutex);
    if (m_restartRunning) {
        // Another page's restart is under way: ending the shell it just started would only
        // make a second gap; its outcome is this request's too.
        const quint64 running = m_restartGeneration;
        m_restartDone.wait(lock, [&] { return m_restartGeneration != running; });
        return m_lastRestart;
    }
    m_restartRunning = true;
    lock.unlock();
    const ShellRestart outcome = runRestart();
    lock.lock();
    m_lastRestart = outcome;
    m_restartRunning = false;
    ++m_restartGeneration;
    m_restartDone.notify_all();
    return outcome;
}

WinTweakService::ShellRestart WinTweakService::runRestart()
{
    const std::lock_guard<std::mutex> shellWork(m_shellWork);
    // The token first: once the shell is ended there is nothing to take it from, and a shell
    // started with this program's own token would be an elevated one.
    const platform::SavedShellToken token = platform::SavedShellToken::take();
    if (!token.isValid()) {
        if (token.isRefused()) {
            qWarning().noquote() << QStringLiteral("[WinTweak]")
                                 << "the desktop user's token is closed to this program; Explorer was not restarted";
            return ShellRestart::TokenRefused;
        }
        qWarning().noquote() << QStringLiteral("[WinTweak]")
                             << "no running desktop shell to take the user's token from; Explorer was not restarted";
        return ShellRestart::NoShell;
    }
    const int waitMs = m_shellReturnWaitMs;
    const platform::EndedShells ended = platform::endOwnSessionShells(waitMs);
    if (ended.sessionUnknown) {
        qWarning().noquote() << QStringLiteral("[WinTweak]")
                             << "this program's session could not be read; Explorer was not restarted";
        return ShellRestart::Failed;
    }
    if (!ended.failed.isEmpty())
        qWarning().noquote() << QStringLiteral("[WinTweak]") << "explorer.exe could not be ended, PID" << ended.failed;
    const bool shellRuns = awaitShell(token, ended.ended);
    return shellRuns && ended.failed.isEmpty() ? ShellRestart::Restarted : ShellRestart::Failed;
}

QFuture<bool> WinTweakService::bringShellBack(std::shared_ptr<platform::SavedShellToken> token,
                                              const QList<quint32> &ended)
{
    if (!token)
        token = std::make_shared<platform::SavedShellToken>();
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
        watcher->deleteLater();
        emit shellStarted(watcher->result());
    });
    const QFuture<bool> future = runOnPool([this, token, ended] {
        const std::lock_guard<std::mutex> shellWork(m_shellWork);
        return awaitShell(*token, ended);
    });
    watcher->setFuture(future);
    return future;
}

bool WinTweakService::awaitShell(const platform::SavedShellToken &token, const QList<quint32> &ended) const
{
    // Ending the shell makes the system start it again by itself in most set-ups; a second one
    // of ours would only open a folder window. So the shell gets its time to come back first.
    const QDeadlineTimer deadline(m_shellReturnWaitMs.load());
    bool back = platform::shellCameBack(platform::desktopShellPid(), ended);
    while (!back && !deadline.hasExpired()) {
        QThread::msleep(static_cast<unsigned long>(qBound(qint64(1), deadline.remainingTime(), qint64(200))));
        back = platform::shellCameBack(platform::desktopShellPid(), ended);
    }
    switch (platform::shellStartAfterWaiting(back, token.isValid())) {
    case platform::ShellStart::NotNeeded:
        return true;
    case platform::ShellStart::WithSavedToken: {
        // The Windows folder's explorer.exe, never one found by name.
        const QString folder = platform::windowsFolder();
        return !folder.isEmpty() && token.startShell(folder + QStringLiteral("/explorer.exe"));
    }
    case platform::ShellStart::Refused:
        qWarning().noquote() << QStringLiteral("[WinTweak]")
                             << "the shell did not come back and no unelevated token was saved: none was started";
        return false;
    }
    return false;
}

} // namespace kelvoranth

#include "moc_wintweakservice.cpp"
