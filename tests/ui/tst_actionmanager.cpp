// The action registry and the main window's actions and hotkeys, offscreen: registration,
// conflicts and shortcut changes, the five application actions, the quit flag, and the
// hotkeys where no desktop takes them (Linux offscreen) or the system does (Windows).
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include "appcore/settingsservice.h"
#include "platform/globalhotkey.h"
#include "ui/shell/actionmanager.h"
#include "ui/shell/mainwindow.h"

using namespace kelvoranth;

namespace {

ActionManager::Definition definition(const QString &id, const QString &shortcut = QString(),
                                     const QString &description = QString())
{
    return {id, QStringLiteral("&Text of ") + id, description, QIcon(), QKeySequence(shortcut), QStringLiteral("App")};
}

QStringList ids(const QList<QAction *> &actions)
{
    QStringList result;
    for (QAction *action : actions)
        result << action->property("kelvoActionId").toString();
    return result;
}

} // namespace

class TestActionManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light")); }

    // First, so that its two hotkeys are the first of the process.
    void mainWindowActionsAndHotkeys()
    {
#ifndef Q_OS_WIN
        // Offscreen there is no desktop to take a hotkey: both are refused with the
        // registration warning, and the status bar tells about the window hotkey.
        QTest::ignoreMessage(QtWarningMsg, "GlobalHotkey: RegisterHotKey 失败,可能与其他应用冲突 | shortcut= "
                                           "Ctrl+Alt+U lastError= 50");
        QTest::ignoreMessage(QtWarningMsg, "GlobalHotkey: RegisterHotKey 失败,可能与其他应用冲突 | shortcut= "
                                           "Ctrl+Alt+T lastError= 50");
#endif
        MainWindow window;
        ActionManager *manager = window.actionManager();
        QVERIFY(manager);
        QCOMPARE(manager->parent(), &window);
        QCOMPARE(manager->name(), QStringLiteral("ActionManager"));

        struct Expected {
            const char *id;
            const char *text;
            const char *toolTip;
            const char *shortcut;
            bool inWindow;
        };
        const Expected expected[] = {
            {"app.toggle-window", "显示主窗口", "把 KelvoRanth 主窗口带到最前", "Ctrl+Alt+U", true},
            {"app.open-settings", "设置...", "打开设置页面 (监控频率 / 告警上限 / AI 配置)", "Ctrl+,", true},
            {"app.command-bar", "命令面板...", "打开命令面板 — 快速导航 / 执行任意 panel 命令", "Ctrl+Shift+P", true},
            {"app.quit", "退出 KelvoRanth", "彻底关闭 KelvoRanth (停止后台运行)", "", false},
            {"app.toggle-topmost", "置顶/取消置顶当前窗口", "把鼠标焦点所在窗口切换为始终置顶 (Ctrl+Alt+T)",
             "Ctrl+Alt+T", false},
        };
        const QList<QAction *> actions = manager->allActions();
        QCOMPARE(actions.size(), 5);
        for (int i = 0; i < 5; ++i) {
            QAction *action = actions.at(i);
            const Expected &e = expected[i];
            QCOMPARE(action->property("kelvoActionId").toString(), QLatin1String(e.id));
            QCOMPARE(action->property("kelvoCategory").toString(), QStringLiteral("App"));
            QCOMPARE(action->text(), QString::fromUtf8(e.text));
            QCOMPARE(action->toolTip(), QString::fromUtf8(e.toolTip));
            QCOMPARE(action->shortcut().toString(QKeySequence::PortableText), QLatin1String(e.shortcut));
            QVERIFY(action->icon().isNull());
            QCOMPARE(window.actions().contains(action), e.inWindow);
            QCOMPARE(manager->find(QLatin1String(e.id)), action);
        }

        platform::GlobalHotkey *windowHotkey = window.windowHotkey();
        platform::GlobalHotkey *topmostHotkey = window.topmostHotkey();
        QCOMPARE(windowHotkey->parent(), &window);
        QCOMPARE(topmostHotkey->parent(), &window);
        QCOMPARE(windowHotkey->hotkeyId(), 1);
        QCOMPARE(topmostHotkey->hotkeyId(), 2);
        auto *status = window.findChild<QStatusBar *>();
#ifdef Q_OS_WIN
        QVERIFY(windowHotkey->isRegistered());
        QVERIFY(topmostHotkey->isRegistered());
        QCOMPARE(windowHotkey->currentShortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+U")));
        QCOMPARE(topmostHotkey->currentShortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+T")));
        QCOMPARE(status->currentMessage(), QString());
#else
        QVERIFY(!windowHotkey->isRegistered());
        QVERIFY(!topmostHotkey->isRegistered());
        // Told once the window shows, for five seconds, in place of the status bar's own line
        // (not drawn over it).
        QCOMPARE(status->currentMessage(), QString());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *ownLine = status->findChild<QLabel *>(QStringLiteral("status-left"));
        QTRY_COMPARE(status->currentMessage(), QStringLiteral("全局热键 Ctrl+Alt+U 注册失败 (可能被其他应用占用)"));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(); // nothing queued brings the line back
        QVERIFY(!ownLine->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(status->currentMessage(), QString(), 8000);
        QVERIFY(ownLine->isVisible());
        // Once only.
        window.hide();
        window.show();
        QCOMPARE(status->currentMessage(), QString());
        window.markQuitting();
#endif
    }

    void windowActionsAnswer()
    {
        MainWindow window;
        ActionManager *manager = window.actionManager();
        window.onPanelRequested(QStringLiteral("monitor"));
        manager->find(QStringLiteral("app.open-settings"))->trigger();
        QCOMPARE(window.currentPanelId(), QStringLiteral("settings"));

        // Showing never hides: a second trigger leaves the window shown.
        QVERIFY(window.isHidden());
        manager->find(QStringLiteral("app.toggle-window"))->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        manager->find(QStringLiteral("app.toggle-window"))->trigger();
        QVERIFY(window.isVisible());

        // Quitting marks the window first, so that closing it then really closes it.
        QVERIFY(!window.isQuitting());
        manager->find(QStringLiteral("app.quit"))->trigger();
        QVERIFY(window.isQuitting());
        QVERIFY(window.close());
    }

    void duplicateIdGivesTheFirstAction()
    {
        ActionManager manager;
        QSignalSpy registered(&manager, &ActionManager::actionRegistered);
        QAction *first = manager.registerAction(definition(QStringLiteral("app.quit"), QStringLiteral("Ctrl+Q")));
        QTest::ignoreMessage(QtWarningMsg, "ActionManager: id app.quit 已注册,返回已有 QAction");
        ActionManager::Definition other = definition(QStringLiteral("app.quit"), QStringLiteral("Ctrl+W"));
        other.text = QStringLiteral("另一个");
        other.category = QStringLiteral("Other");
        QAction *second = manager.registerAction(other);
        QCOMPARE(second, first);
        QCOMPARE(first->text(), QStringLiteral("&Text of app.quit"));
        QCOMPARE(first->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
        QCOMPARE(first->property("kelvoCategory").toString(), QStringLiteral("App"));
        QCOMPARE(registered.count(), 1);
        QCOMPARE(registered.at(0).at(0).toString(), QStringLiteral("app.quit"));
        QCOMPARE(manager.allActions().size(), 1);
        QCOMPARE(first->parent(), &manager);
    }

    void definitionsBecomeActions()
    {
        ActionManager manager;
        QAction *plain = manager.registerAction(definition(QStringLiteral("a.plain")));
        QCOMPARE(plain->toolTip(), QStringLiteral("&Text of a.plain"));
        QVERIFY(plain->shortcut().isEmpty());
        QAction *described =
            manager.registerAction(definition(QStringLiteral("a.described"), QStringLiteral("Ctrl+D"), "说明"));
        QCOMPARE(described->toolTip(), QStringLiteral("说明"));
        QCOMPARE(described->shortcut(), QKeySequence(QStringLiteral("Ctrl+D")));
        QCOMPARE(described->property("kelvoActionId").toString(), QStringLiteral("a.described"));
        QVERIFY(!manager.find(QStringLiteral("a.missing")));
        QCOMPARE(ids(manager.allActions()), (QStringList{QStringLiteral("a.plain"), QStringLiteral("a.described")}));
    }

    void conflictsAndShortcuts_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("sequence");
        QTest::addColumn<QStringList>("result");
        QTest::addColumn<QString>("shortcutAfter"); // of `id`, when registered
        QTest::addColumn<bool>("signalled");
        // Registered: a and b on Ctrl+K, c without a shortcut.
        QTest::newRow("others on the same keys") << "find"
                                                 << "a"
                                                 << "Ctrl+K" << QStringList{"b"} << "Ctrl+K" << false;
        QTest::newRow("never the asking id") << "find"
                                             << "c"
                                             << "Ctrl+K" << QStringList{"a", "b"} << "" << false;
        QTest::newRow("empty sequence") << "find"
                                        << "a"
                                        << "" << QStringList{} << "Ctrl+K" << false;
        QTest::newRow("unknown id asking") << "find"
                                           << "x"
                                           << "Ctrl+K" << QStringList{"a", "b"} << "" << false;
        QTest::newRow("free keys") << "find"
                                   << "a"
                                   << "Ctrl+J" << QStringList{} << "Ctrl+K" << false;
        QTest::newRow("set onto used keys") << "set"
                                            << "c"
                                            << "Ctrl+K" << QStringList{"a", "b"} << "Ctrl+K" << true;
        QTest::newRow("set onto free keys") << "set"
                                            << "a"
                                            << "Ctrl+J" << QStringList{} << "Ctrl+J" << true;
        QTest::newRow("set clears") << "set"
                                    << "b"
                                    << "" << QStringList{} << "" << true;
        QTest::newRow("set same again") << "set"
                                        << "a"
                                        << "Ctrl+K" << QStringList{"b"} << "Ctrl+K" << true;
        QTest::newRow("set unknown id") << "set"
                                        << "x"
                                        << "Ctrl+K" << QStringList{} << "" << false;
    }

    void conflictsAndShortcuts()
    {
        QFETCH(QString, operation);
        QFETCH(QString, id);
        QFETCH(QString, sequence);
        QFETCH(QStringList, result);
        QFETCH(QString, shortcutAfter);
        QFETCH(bool, signalled);
        ActionManager manager;
        manager.registerAction(definition(QStringLiteral("a"), QStringLiteral("Ctrl+K")));
        manager.registerAction(definition(QStringLiteral("b"), QStringLiteral("Ctrl+K")));
        manager.registerAction(definition(QStringLiteral("c")));
        QSignalSpy changed(&manager, &ActionManager::shortcutChanged);
        const QKeySequence keys(sequence);
        if (operation == QLatin1String("find")) {
            QCOMPARE(manager.findConflicts(id, keys), result);
        } else {
            if (!manager.find(id))
                QTest::ignoreMessage(
                    QtWarningMsg,
                    (QStringLiteral("ActionManager::setShortcut: 未注册的 id ") + id).toUtf8().constData());
            QCOMPARE(manager.setShortcut(id, keys), result);
        }
        QCOMPARE(changed.count(), signalled ? 1 : 0);
        if (signalled) {
            QCOMPARE(changed.at(0).at(0).toString(), id);
            QCOMPARE(changed.at(0).at(1).value<QKeySequence>(), keys);
        }
        if (QAction *action = manager.find(id))
            QCOMPARE(action->shortcut().toString(QKeySequence::PortableText), shortcutAfter);
    }
};

QTEST_MAIN(TestActionManager)
#include "tst_actionmanager.moc"
