// The pages that show what an undo on 操作记录 changes show the state it restored: in a window
// with the journal page, as a user goes about it. The change is made on the page, undone with
// the journal page's button and its question, and the page shown again reads the machine anew
// before anything of it is painted: the startup page's switch, the services page's row and
// buttons, the environment page's value cell, the tweaks page's switch.
#include <windows.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <memory>

#include "accessibledriver.h"
#include "appcore/operationlogservice.h"
#include "appcore/settingsservice.h"
#include "inventory/environmentservice.h"
#include "inventory/startupservice.h"
#include "pagedriver.h"
#include "platform/regkey.h"
#include "services/wintweakservice.h"
#include "standin.h"
#include "testenv.h"
#include "ui/panels/envedit/environmenteditorpanel.h"
#include "ui/panels/envedit/envvarmodel.h"
#include "ui/panels/services/servicemodel.h"
#include "ui/panels/services/servicepanel.h"
#include "ui/panels/startup/startuppanel.h"
#include "ui/panels/tweaks/wintweakpanel.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/pageregistry.h"
#include "ui/widgets/toggleswitch.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

const QString kUserRun = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kAdvanced = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced");

OperationLogService &journal()
{
    return Singleton<OperationLogService>::instance();
}

// The window with the four pages and the journal page, the page ids as the sidebar names them.
class Window
{
public:
    Window()
    {
        QList<PageEntry> pages;
        for (const PageEntry &entry : defaultPages())
            for (const char *id : {"startup", "services", "tweaks", "oplog", "env-editor"})
                if (entry.ids.contains(QLatin1String(id)))
                    pages.append(entry);
        window = std::make_unique<MainWindow>(pages);
        window->resize(1320, 800);
        window->show();
    }

    // Opens the page as the sidebar does.
    template <typename T> T *open(const char *id)
    {
        window->onPanelRequested(QLatin1String(id));
        return qobject_cast<T *>(window->panel(QLatin1String(id)));
    }

    // 操作记录: the newest record chosen, 撤销选中操作, 是. False when the page did not offer it.
    bool undoNewest()
    {
        QWidget *page = open<QWidget>("oplog");
        auto *table = page->findChild<QTableView *>(QStringLiteral("oplog-table"));
        auto *undo = page->findChild<QPushButton *>(QStringLiteral("oplog-undo"));
        const qsizetype before = journal().records().size();
        if (!table || !undo || !krtest::selectRowAccessibly(table, 0) || !undo->isEnabled())
            return false;
        // The question answered 是; a warning that the undo failed, 确定.
        QStringList boxes;
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&boxes] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box->property("answered").toBool())
                return;
            box->setProperty("answered", true);
            boxes << box->text();
            QAbstractButton *yes = box->button(QMessageBox::Yes);
            (yes ? yes : box->button(QMessageBox::Ok))->click();
        });
        answer.start();
        QTest::mouseClick(undo, Qt::LeftButton);
        // The undo journals its own record (a tweak's through the tweak service).
        const bool undone = journal().records().size() == before + 1 && journal().records().last().success;
        if (boxes.size() != 1 || !undone)
            qWarning() << "undo:" << boxes;
        return boxes.size() == 1 && undone;
    }

    std::unique_ptr<MainWindow> window;
};

ToggleSwitch *startupSwitch(StartupPanel *page, const QString &name)
{
    for (QFrame *card : page->findChildren<QFrame *>(QStringLiteral("startupCard"))) {
        if (card->isVisibleTo(page) && card->findChild<QLabel *>(QStringLiteral("startupCardName"))->text() == name)
            return card->findChild<ToggleSwitch *>(QStringLiteral("startupCardSwitch"));
    }
    return nullptr;
}

bool waitFor(QSignalSpy &refreshed)
{
    while (refreshed.isEmpty())
        if (!refreshed.wait(10000))
            return false;
    refreshed.clear();
    // Cards replaced by the listing are gone before the test looks at cards.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

} // namespace

class TestPagesFollowUndo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The journal seals its undo data with the machine key, which the stand-in's elevated
        // program holds; the cases seed its registry and service manager.
        KR_REQUIRE_STANDIN();
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
    }

    void init()
    {
        standin::setElevated(true);
        standin::setServicePendingMs(0);
        journal().clear();
    }

    // The issue's own walk: SampleChat switched off on 启动项管理, undone on 操作记录, and
    // 启动项管理 opened again reads "已启用" before its cards are shown again.
    void startupSwitchReadsTheRestoredState()
    {
        platform::RegKey run;
        QCOMPARE(run.create(HKEY_CURRENT_USER, kUserRun), LONG(ERROR_SUCCESS));
        QCOMPARE(run.writeString(QStringLiteral("SampleChat"), QStringLiteral("C:\\Sample\\chat.exe")),
                 LONG(ERROR_SUCCESS));
        Window window;
        auto *page = window.open<StartupPanel>("startup");
        QSignalSpy refreshed(page, &StartupPanel::refreshed);
        QVERIFY(waitFor(refreshed));
        ToggleSwitch *toggle = startupSwitch(page, QStringLiteral("SampleChat"));
        QVERIFY(toggle && toggle->isChecked());

        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(waitFor(refreshed));
        toggle = startupSwitch(page, QStringLiteral("SampleChat"));
        QCOMPARE(krtest::accessibleName(toggle), QStringLiteral("SampleChat: 已禁用, 点击启用"));
        QCOMPARE(
            Singleton<StartupService>::instance().isEnabled(StartupSource::CurrentUser, QStringLiteral("SampleChat")),
            std::optional<bool>(false));

        QVERIFY(window.undoNewest());
        QCOMPARE(
            Singleton<StartupService>::instance().isEnabled(StartupSource::CurrentUser, QStringLiteral("SampleChat")),
            std::optional<bool>(true));

        window.open<StartupPanel>("startup");
        // Shown again: the card of the old listing is gone before the page is painted.
        toggle = startupSwitch(page, QStringLiteral("SampleChat"));
        QVERIFY2(!toggle || toggle->isChecked(), "the switch still reads the state the undo changed");
        QVERIFY(waitFor(refreshed));
        toggle = startupSwitch(page, QStringLiteral("SampleChat"));
        QVERIFY(toggle && toggle->isChecked());
        QCOMPARE(krtest::accessibleName(toggle), QStringLiteral("SampleChat: 已启用, 点击禁用"));
        QCOMPARE(journal().records().size(), 2);
        run.deleteValue(QStringLiteral("SampleChat"));
    }

    // A service stopped on 服务管理 and started again by the undo: the row and the buttons.
    void servicesRowReadsTheRestoredState()
    {
        QVERIFY(standin::importReg(
            QStringLiteral("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\KrFollow]\n"
                           "\"Type\"=dword:00000010\n\"Start\"=dword:00000003\n\"DisplayName\"=\"KrFollow 服务\"\n"
                           "\"ImagePath\"=\"C:\\\\kr\\\\follow.exe\"\n")));
        QVERIFY(!standin::installProgram(QStringLiteral("C:\\kr\\follow.exe")).isEmpty());
        QVERIFY(standin::setServiceState(QStringLiteral("KrFollow"), SERVICE_RUNNING, 4300));
        Window window;
        auto *page = window.open<ServicePanel>("services");
        QSignalSpy refreshed(page, &ServicePanel::refreshed);
        QVERIFY(waitFor(refreshed));
        auto *table = page->findChild<QTableView *>(QStringLiteral("service-table"));
        auto *proxy = qobject_cast<QSortFilterProxyModel *>(table->model());
        ServiceModel *model = page->serviceModel();
        const auto stateOf = [model] {
            const int row = model->rowOf(QStringLiteral("KrFollow"));
            return row < 0 ? ServiceState::Unknown : model->at(row).state;
        };
        const int row = model->rowOf(QStringLiteral("KrFollow"));
        QVERIFY(row >= 0);
        table->selectRow(proxy->mapFromSource(model->index(row, 0)).row());
        auto *stop = page->findChild<QPushButton *>(QStringLiteral("service-stop"));
        auto *start = page->findChild<QPushButton *>(QStringLiteral("service-start"));
        krtest::answerConsent(true);
        QTest::mouseClick(stop, Qt::LeftButton);
        QTRY_COMPARE(stateOf(), ServiceState::Stopped);
        QVERIFY(start->isEnabled() && !stop->isEnabled());
        // The page's own follow-up listings are over.
        QTRY_VERIFY(!page->isRefreshing());

        QVERIFY(window.undoNewest());
        QCOMPARE(standin::serviceState(QStringLiteral("KrFollow")), DWORD(SERVICE_RUNNING));

        refreshed.clear();
        window.open<ServicePanel>("services");
        QVERIFY(waitFor(refreshed));
        QCOMPARE(stateOf(), ServiceState::Running);
        QCOMPARE(page->currentSelection().name, QStringLiteral("KrFollow"));
        QVERIFY(stop->isEnabled() && !start->isEnabled());
    }

    // A variable edited on 环境变量 and set back by the undo: the value cell.
    void environmentCellReadsTheRestoredValue()
    {
        platform::RegKey environment;
        QCOMPARE(environment.create(HKEY_CURRENT_USER, QStringLiteral("Environment")), LONG(ERROR_SUCCESS));
        QCOMPARE(environment.writeString(QStringLiteral("KR_FOLLOW"), QStringLiteral("before")), LONG(ERROR_SUCCESS));
        Window window;
        auto *page = window.open<EnvironmentEditorPanel>("env-editor");
        EnvVarModel *model = page->variableModel();
        const auto valueOf = [model] {
            for (int row = 0; row < model->rowCount(); ++row)
                if (model->at(row).name == QLatin1String("KR_FOLLOW"))
                    return model->index(row, EnvVarModel::Value).data().toString();
            return QString();
        };
        QCOMPARE(valueOf(), QStringLiteral("before"));
        auto *table = page->findChild<QTableView *>(QStringLiteral("env-table"));
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->at(row).name == QLatin1String("KR_FOLLOW"))
                table->selectRow(row);
        krtest::whenModal<QDialog>([](QDialog *dialog) {
            dialog->findChild<QPlainTextEdit *>(QStringLiteral("env-dialog-value"))
                ->setPlainText(QStringLiteral("after"));
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("env-edit")), Qt::LeftButton);
        QCOMPARE(valueOf(), QStringLiteral("after"));

        QVERIFY(window.undoNewest());
        QString stored;
        QCOMPARE(environment.readString(QStringLiteral("KR_FOLLOW"), &stored), LONG(ERROR_SUCCESS));
        QCOMPARE(stored, QStringLiteral("before"));

        // Read as the page is shown, before it is painted.
        window.open<EnvironmentEditorPanel>("env-editor");
        QCOMPARE(valueOf(), QStringLiteral("before"));
        environment.deleteValue(QStringLiteral("KR_FOLLOW"));
    }

    // A tweak switched on 系统优化 and switched back by the undo: its switch.
    void tweakSwitchReadsTheRestoredState()
    {
        platform::RegKey advanced;
        QCOMPARE(advanced.create(HKEY_CURRENT_USER, kAdvanced), LONG(ERROR_SUCCESS));
        QCOMPARE(advanced.writeDword(QStringLiteral("HideFileExt"), 0), LONG(ERROR_SUCCESS));
        Window window;
        auto *page = window.open<WinTweakPanel>("tweaks");
        auto *toggle = page->findChild<ToggleSwitch *>(QStringLiteral("tweak-switch-show-file-ext"));
        QTRY_VERIFY(toggle->isEnabled());
        QVERIFY(toggle->isChecked());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!Singleton<WinTweakService>::instance().isEnabled(QStringLiteral("show-file-ext")));
        QVERIFY(!toggle->isChecked());

        QVERIFY(window.undoNewest());
        QVERIFY(Singleton<WinTweakService>::instance().isEnabled(QStringLiteral("show-file-ext")));

        window.open<WinTweakPanel>("tweaks");
        QVERIFY(toggle->isChecked());
        // Reading it again wrote nothing: only the switch and its undo are journalled.
        QCOMPARE(journal().records().size(), 2);
    }
};

QTEST_MAIN(TestPagesFollowUndo)
#include "tst_pagesfollowundo.moc"
