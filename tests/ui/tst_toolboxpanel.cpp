// The tool box on the stand-in: opening it sets nothing, keep awake and the Num Lock guard with
// their texts and a refused keep-awake springing back, the recycle bin emptied only after a Yes,
// the Explorer restart, the download mark of a chosen file, and the restore point: its button off
// while it runs, one journal record for every outcome, also when the page is rebuilt meanwhile.
#include <windows.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>

#ifdef KR_HAVE_STANDIN
#include <sys/prctl.h>
#endif

#include "appcore/operationlogservice.h"
#include "appcore/settingsservice.h"
#include "base/appidentity.h"
#include "desktopfont.h"
#include "pagedriver.h"
#include "platform/shellpower.h"
#include "platform/shellrestart.h"
#include "services/numlockguardservice.h"
#include "services/systemtoolsservice.h"
#include "services/wintweakservice.h"
#include "standin.h"
#include "standinshell.h"
#include "testenv.h"
#include "ui/panels/toolbox/restorepointjob.h"
#include "ui/panels/toolbox/toolboxpanel.h"
#include "ui/panels/toolbox/toolboxtasks.h"
#include "ui/theme/theme.h"
#include "ui/widgets/toggleswitch.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

const QString kTaskkill = QStringLiteral("C:\\Windows\\System32\\taskkill.exe");
const QString kExplorer = QStringLiteral("C:\\Windows\\explorer.exe");
const QString kRestoreProgress = QStringLiteral("正在创建系统还原点(可能需要数十秒)…");

SystemToolsService &tools()
{
    return Singleton<SystemToolsService>::instance();
}

OperationLogService &journal()
{
    return Singleton<OperationLogService>::instance();
}

QString trashFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

bool writeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("data") == 4;
}

struct Page {
    std::unique_ptr<ToolboxPanel> page = std::make_unique<ToolboxPanel>();
    Page()
    {
        page->resize(1100, 740);
        page->show();
    }
    template <typename T = QPushButton> T *get(const char *name) const
    {
        return page->findChild<T *>(QLatin1String(name));
    }
    QLabel *status() const { return get<QLabel>("toolbox-status"); }
    ToggleSwitch *keepAwake() const { return get<ToggleSwitch>("toolbox-keep-awake"); }
    ToggleSwitch *numLock() const { return get<ToggleSwitch>("toolbox-numlock"); }
};

bool inColour(QLabel *label, const char *colour)
{
    return label->styleSheet().contains(QLatin1String(colour));
}

} // namespace

class TestToolboxPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Keep awake, the Num Lock switch, the trash and the shell are this user's own.
        KR_REQUIRE_THROWAWAY_MACHINE();
    }

    void init()
    {
        standin::clearFaults();
        if (standin::available()) {
            for (const QString &program : {kTaskkill, kExplorer})
                QVERIFY(!standin::installProgram(program).isEmpty());
            standin::setProgramAnswer(QStringLiteral("taskkill.exe"), {});
            standin::setProgramAnswer(QStringLiteral("explorer.exe"), {});
            QVERIFY(standin::setRestorePointState({}));
        }
        standin::clearCalls();
    }

    // Opening reads the two switches and sets nothing.
    void openingChangesNothing()
    {
        QVERIFY(tools().setKeepAwake(true).ok);
        QSignalSpy awake(&tools(), &SystemToolsService::keepAwakeChanged);
        QSignalSpy guard(&Singleton<NumLockGuardService>::instance(), &NumLockGuardService::enabledChanged);
        const qsizetype journalled = journal().records().size();
        const Page shown;
        QTRY_VERIFY(shown.keepAwake()->isEnabled());
        QVERIFY(shown.keepAwake()->isChecked());
        QCOMPARE(shown.numLock()->isChecked(), Singleton<NumLockGuardService>::instance().isEnabled());
        QCOMPARE(shown.status()->text(), QStringLiteral("就绪"));
        QVERIFY(inColour(shown.status(), theme::textSecondary()));
        QCOMPARE(awake.size(), 0);
        QCOMPARE(guard.size(), 0);
        QCOMPARE(journal().records().size(), journalled);
        QVERIFY(tools().setKeepAwake(false).ok);
    }

    void keepAwake()
    {
        const Page shown;
        QTRY_VERIFY(shown.keepAwake()->isEnabled());
        QVERIFY(!shown.keepAwake()->isChecked());
        shown.keepAwake()->click();
        QVERIFY(tools().keepAwake());
        QCOMPARE(shown.status()->text(), QStringLiteral("已开启防睡眠:屏幕与系统将保持唤醒"));
        QVERIFY(inColour(shown.status(), theme::success()));
        shown.keepAwake()->click();
        QVERIFY(!tools().keepAwake());
        QCOMPARE(shown.status()->text(), QStringLiteral("已关闭防睡眠:恢复正常电源策略"));
    }

    // Refused: back where it was, after one call only.
    void keepAwakeRefused()
    {
        KR_REQUIRE_STANDIN();
        const Page shown;
        QTRY_VERIFY(shown.keepAwake()->isEnabled());
        QSignalSpy awake(&tools(), &SystemToolsService::keepAwakeChanged);
        standin::failNext("SetThreadExecutionState", 0);
        shown.keepAwake()->click();
        QVERIFY(!shown.keepAwake()->isChecked());
        QCOMPARE(shown.status()->text(), QStringLiteral("设置防睡眠失败"));
        QVERIFY(inColour(shown.status(), theme::danger()));
        // A second call would have succeeded (the fault is spent) and been announced.
        QCOMPARE(awake.size(), 0);
        QVERIFY(!tools().keepAwake());
    }

    void numLockGuard()
    {
        NumLockGuardService &guard = Singleton<NumLockGuardService>::instance();
        guard.setEnabled(false);
        const Page shown;
        QTRY_VERIFY(shown.numLock()->isEnabled());
        shown.numLock()->click();
        QVERIFY(guard.isEnabled());
        QVERIFY(QSettings().value(QLatin1String(NumLockGuardService::kEnabledKey)).toBool());
        QCOMPARE(shown.status()->text(), QStringLiteral("已开启 NumLock 锁定守护"));
        QVERIFY(inColour(shown.status(), theme::success()));
        shown.numLock()->click();
        QVERIFY(!guard.isEnabled());
        QCOMPARE(shown.status()->text(), QStringLiteral("已关闭 NumLock 锁定守护"));
        QVERIFY(inColour(shown.status(), theme::success()));
    }

    // Under an X server of its own the guard's switch lights the server's Num Lock.
    void numLockGuardUnderX()
    {
#ifndef KR_HAVE_STANDIN
        QSKIP("on Windows the keyboard's own Num Lock is the user's; the stand-in runs it against an X server");
#else
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            QSKIP("Xvfb is not installed (scripts/setup.sh installs it)");
        QProcess server;
        server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        server.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                      QStringLiteral("tcp"), QStringLiteral("-noreset")});
        QElapsedTimer waited;
        waited.start();
        while (!server.canReadLine() && server.state() != QProcess::NotRunning && !waited.hasExpired(60000))
            server.waitForReadyRead(1000);
        const QByteArray number = server.readLine().trimmed();
        QVERIFY2(!number.isEmpty(), "Xvfb did not start");
        const QByteArray previous = qgetenv("DISPLAY");
        qputenv("DISPLAY", ':' + number);
        const auto restore = qScopeGuard([&] {
            Singleton<NumLockGuardService>::instance().setEnabled(false);
            qputenv("DISPLAY", previous);
            server.terminate();
            server.waitForFinished(5000);
        });

        Singleton<NumLockGuardService>::instance().setEnabled(false);
        platform::setNumLockOn(false);
        QVERIFY(!platform::numLockOn());
        const Page shown;
        QTRY_VERIFY(shown.numLock()->isEnabled());
        shown.numLock()->click();
        QVERIFY(platform::numLockOn());
        QCOMPARE(shown.status()->text(), QStringLiteral("已开启 NumLock 锁定守护"));
#endif
    }

    // Only a Yes empties the trash.
    void recycleBin_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("emptied");
        QTest::newRow("no") << int(QMessageBox::No) << false;
        QTest::newRow("escape") << int(QMessageBox::Escape) << false;
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    }
    void recycleBin()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(int, answer);
        QFETCH(bool, emptied);
        const QString trashed = trashFolder() + QStringLiteral("/files/旧报告.docx");
        QVERIFY(writeFile(trashed));
        QVERIFY(writeFile(trashFolder() + QStringLiteral("/info/旧报告.docx.trashinfo")));
        const Page shown;
        QString question;
        QPointer<QTimer> answering;
        if (answer == int(QMessageBox::Escape)) {
            answering = krtest::whenModal<QMessageBox>([&question](QMessageBox *box) {
                question = box->text();
                QTest::keyClick(box, Qt::Key_Escape);
            });
        } else {
            answering = krtest::answerMessageBox(QMessageBox::StandardButton(answer), &question);
        }
        QPushButton *button = shown.get("toolbox-empty-recycle-bin");
        button->click();
        QCOMPARE(question, QStringLiteral("将永久删除回收站中的所有项目,无法恢复。确定继续?"));
        if (emptied) {
            QTRY_COMPARE(shown.status()->text(), QStringLiteral("已清空回收站"));
            QVERIFY(button->isEnabled());
            QVERIFY(inColour(shown.status(), theme::success()));
            QVERIFY(!QFile::exists(trashed));
        } else {
            QCOMPARE(shown.status()->text(), QStringLiteral("就绪"));
            QVERIFY(QFile::exists(trashed));
        }
        QFile::remove(trashed);
    }

    // A full bin takes long to empty: meanwhile its button is off and says it works, the status
    // line says what is being done and never "就绪", a page built again (a theme change) shows
    // the same, and the outcome comes once, at the end.
    void longEmptyingSaysItWorks_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void longEmptyingSaysItWorks()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, mode);
        SettingsService::instance().setThemeMode(mode);
        theme::applyToApplication();
        const auto restoreLook = qScopeGuard([] {
            SettingsService::instance().setThemeMode(QStringLiteral("light"));
            theme::applyToApplication();
        });
        const QString busy = QStringLiteral("正在清空回收站(项目很多时可能需要数十秒)…");
        for (int i = 0; i < 3000; ++i)
            QVERIFY(writeFile(trashFolder() + QStringLiteral("/files/项目%1.tmp").arg(i)));
        auto first = std::make_unique<Page>();
        QCOMPARE(first->status()->text(), QStringLiteral("就绪"));
        krtest::answerMessageBox(QMessageBox::Yes);
        QPushButton *button = first->get("toolbox-empty-recycle-bin");
        button->click();
        // The end reaches the page through this thread's event loop, which has not turned yet.
        QVERIFY(ToolboxTasks::instance().anyRunning());
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("清空中…"));
        QCOMPARE(button->accessibleName(), QStringLiteral("清空回收站"));
        QCOMPARE(first->status()->text(), busy);
        QVERIFY(first->get<QLabel>("toolbox-empty-recycle-bin-busy")->isVisible());
        first.reset();

        const Page second;
        button = second.get("toolbox-empty-recycle-bin");
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("清空中…"));
        QCOMPARE(second.status()->text(), busy);
        QVERIFY(second.get<QLabel>("toolbox-empty-recycle-bin-busy")->isVisible());
        const QString folder = qEnvironmentVariable("KR_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            // At the page's size in the smallest window and on a large screen.
            for (const QSize size : {QSize(920, 700), QSize(1720, 1020)}) {
                second.page->resize(size);
                QApplication::processEvents();
                QVERIFY(second.page->grab().save(
                    QStringLiteral("%1/toolbox-emptying-%2-%3.png")
                        .arg(folder, SettingsService::instance().themeMode(), QString::number(size.width()))));
            }
        }
        // What the status line says at every turn of the event loop until the end.
        QStringList said{second.status()->text()};
        QTimer sampler;
        sampler.setInterval(0);
        connect(&sampler, &QTimer::timeout, &sampler, [&] {
            if (said.last() != second.status()->text())
                said << second.status()->text();
        });
        sampler.start();
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 60000);
        sampler.stop();
        if (said.last() != second.status()->text())
            said << second.status()->text();
        QCOMPARE(said, QStringList({busy, QStringLiteral("已清空回收站")}));
        QCOMPARE(button->text(), QStringLiteral("清空"));
        QVERIFY(second.get<QLabel>("toolbox-empty-recycle-bin-busy")->isHidden());
        QVERIFY(QDir(trashFolder() + QStringLiteral("/files")).isEmpty());
        QCOMPARE(standin::calls(QStringLiteral("SHEmptyRecycleBinW")).size(), 1);
    }

    // The focus on the button goes on while it is off and comes back once the task has
    // answered; moved by the user meanwhile, it stays where the user put it.
    void focusComesBackAfterTheTask()
    {
        KR_REQUIRE_STANDIN();
        for (const bool userMoves : {false, true}) {
            QVERIFY(writeFile(trashFolder() + QStringLiteral("/files/焦点.tmp")));
            const Page shown;
            QPushButton *button = shown.get("toolbox-empty-recycle-bin");
            QPushButton *other = shown.get("toolbox-remove-mark");
            button->setFocus(Qt::TabFocusReason);
            QCOMPARE(shown.page->focusWidget(), button);
            krtest::answerMessageBox(QMessageBox::Yes);
            button->click();
            QVERIFY(!button->isEnabled());
            QVERIFY(shown.page->focusWidget() != button);
            if (userMoves)
                other->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 20000);
            QCOMPARE(shown.page->focusWidget(), userMoves ? other : button);
        }
    }

    // With a shell running: it is ended and started again, unelevated. Without one there is
    // no user's token to start it with: the failure shows.
    void restartExplorer()
    {
        KR_REQUIRE_STANDIN();
        Singleton<WinTweakService>::instance().setShellReturnWaitMs(300);
        const Page shown;
        QPushButton *button = shown.get("toolbox-restart-explorer");
        {
            krtest::StandinShell shell;
            QVERIFY(shell.start());
            standin::clearCalls();
            button->click();
            QVERIFY(!button->isEnabled());
            QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 20000);
            QCOMPARE(shown.status()->text(), QStringLiteral("已重启资源管理器"));
            QVERIFY(!shell.running());
            QTRY_COMPARE(standin::calls(QStringLiteral("program")).size(), 1);
            const QJsonObject started = standin::calls(QStringLiteral("program")).first();
            QCOMPARE(started.value(QStringLiteral("program")).toString(), QStringLiteral("explorer.exe"));
            QCOMPARE(
                started.value(QStringLiteral("env")).toObject().value(QStringLiteral("KELVORANTH_STANDIN_ELEVATED")),
                QJsonValue(QStringLiteral("0")));
        }
        // The shell the restart started answers at once and ends, but may still run when its
        // start is seen (a slow machine, a sanitizer's exit): the second half needs none.
        QTRY_COMPARE_WITH_TIMEOUT(platform::desktopShellPid(), 0u, 20000);

        standin::clearCalls();
        button->click();
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 20000);
        QCOMPARE(shown.status()->text(), QStringLiteral("重启资源管理器失败"));
        QVERIFY(inColour(shown.status(), theme::danger()));
        QVERIFY(standin::calls(QStringLiteral("program")).isEmpty());
    }

    // The chosen file loses its mark; a cancelled dialog calls nothing.
    void downloadMark()
    {
        KR_REQUIRE_STANDIN();
        const QString file = QDir::tempPath() + QStringLiteral("/下载/安装包.exe");
        QVERIFY(writeFile(file));
        const bool marked = standin::markAsDownloaded(file, "https://example.test/setup.exe");
        const Page shown;
        QPushButton *button = shown.get("toolbox-remove-mark");

        QString caption;
        krtest::whenModal<QFileDialog>([&caption](QFileDialog *dialog) {
            caption = dialog->windowTitle();
            dialog->reject();
        });
        button->click();
        QCOMPARE(caption, QStringLiteral("选择要解除阻止的文件"));
        QCOMPARE(shown.status()->text(), QStringLiteral("就绪"));
        if (marked)
            QVERIFY(standin::carriesDownloadMark(file));

        krtest::whenModal<QFileDialog>([file](QFileDialog *dialog) {
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(file);
            QTest::keyClick(name, Qt::Key_Return);
            if (dialog->isVisible())
                dialog->reject();
        });
        button->click();
        QCOMPARE(shown.status()->text(), QStringLiteral("已解除「安装包.exe」的阻止标记"));
        QVERIFY(inColour(shown.status(), theme::success()));
        if (marked)
            QVERIFY(!standin::carriesDownloadMark(file));
        QFile::remove(file);
    }

    // Every outcome ends in one journal record, its button back on.
    void restorePoint_data()
    {
        QTest::addColumn<QJsonObject>("state");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::newRow("ready") << QJsonObject{} << true
                               << "系统还原点已就绪(若近期已存在还原点, Windows 会复用而非重复创建)";
        QTest::newRow("switched off") << QJsonObject{{QStringLiteral("mode"), QStringLiteral("disabled")}} << false
                                      << "系统还原未启用 —— 请在「系统属性 → 系统保护」中为系统盘开启后再试";
        QTest::newRow("error code") << QJsonObject{{QStringLiteral("mode"), QStringLiteral("fail")},
                                                   {QStringLiteral("code"), 1460}}
                                    << false
                                    << "创建系统还原点失败(错误码 1460) —— 系统还原服务可能被禁用或处于安全模式";
        QTest::newRow("no component") << QJsonObject{{QStringLiteral("mode"), QStringLiteral("missing-library")}}
                                      << false << "无法加载系统还原组件(srclient.dll) —— 当前系统可能不支持系统还原";
        QTest::newRow("no entry point") << QJsonObject{{QStringLiteral("mode"), QStringLiteral("missing-function")}}
                                        << false << "系统还原接口不可用(SRSetRestorePointW 缺失)";
    }
    void restorePoint()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QJsonObject, state);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        state.insert(QStringLiteral("delayMs"), 300);
        QVERIFY(standin::setRestorePointState(state));
        const qsizetype journalled = journal().records().size();
        const Page shown;
        QPushButton *button = shown.get("toolbox-restore-point");
        button->click();
        QVERIFY(!button->isEnabled());
        QCOMPARE(shown.status()->text(), kRestoreProgress);
        QVERIFY(inColour(shown.status(), theme::textSecondary()));
        // A second click cannot start another.
        button->click();
        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(shown.status()->text(), message);
        QVERIFY(inColour(shown.status(), ok ? theme::success() : theme::danger()));

        QCOMPARE(journal().records().size(), journalled + 1);
        const OperationRecord record = journal().records().last();
        QCOMPARE(record.category, QStringLiteral("系统还原"));
        QCOMPARE(record.action, QStringLiteral("创建还原点"));
        QCOMPARE(record.target, QStringLiteral("手动"));
        QCOMPARE(record.success, ok);
        QCOMPARE(record.detail, message);
        QCOMPARE(record.source, QStringLiteral("GUI"));
        QVERIFY(record.undoKind.isEmpty());
        if (ok) {
            const QList<QJsonObject> calls = standin::calls(QStringLiteral("SRSetRestorePointW"));
            QCOMPARE(calls.size(), 2);
            QCOMPARE(calls.first().value(QStringLiteral("description")).toString(),
                     QStringLiteral("KelvoRanth 操作前还原点"));
        }
    }

    // A theme change rebuilds the page while System Restore works: the new page shows the task
    // running, cannot start a second one, and the outcome is journalled once.
    void restorePointOutlivesThePage()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(standin::setRestorePointState({{QStringLiteral("delayMs"), 500}}));
        const qsizetype journalled = journal().records().size();
        auto first = std::make_unique<Page>();
        first->get("toolbox-restore-point")->click();
        QVERIFY(Singleton<RestorePointJob>::instance().running());
        first.reset();

        const Page second;
        QPushButton *button = second.get("toolbox-restore-point");
        QVERIFY(!button->isEnabled());
        QCOMPARE(second.status()->text(), kRestoreProgress);
        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(second.status()->text(),
                 QStringLiteral("系统还原点已就绪(若近期已存在还原点, Windows 会复用而非重复创建)"));
        QCOMPARE(journal().records().size(), journalled + 1);
        QCOMPARE(standin::calls(QStringLiteral("SRSetRestorePointW")).size(), 2);

        // Gone entirely: the record is still written.
        auto third = std::make_unique<Page>();
        third->get("toolbox-restore-point")->click();
        third.reset();
        QTRY_VERIFY(!Singleton<RestorePointJob>::instance().running());
        QCOMPARE(journal().records().size(), journalled + 2);
    }

    // After a restore point, in both looks, kept when KR_SCREENSHOT_DIR names a folder.
    void rendersInBothLooks_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void rendersInBothLooks()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, mode);
        SettingsService::instance().setThemeMode(mode);
        theme::applyToApplication();
        const Page shown;
        QPushButton *button = shown.get("toolbox-restore-point");
        button->click();
        QTRY_VERIFY(button->isEnabled());
        const QPixmap image = shown.page->grab();
        QVERIFY(!image.isNull());
        const QString folder = qEnvironmentVariable("KR_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            QVERIFY(image.save(QStringLiteral("%1/toolbox-%2.png").arg(folder, mode)));
        SettingsService::instance().setThemeMode(QStringLiteral("light"));
        theme::applyToApplication();
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    applyApplicationIdentity();
    krtest::useDesktopFont();
    TestToolboxPanel test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_toolboxpanel.moc"
