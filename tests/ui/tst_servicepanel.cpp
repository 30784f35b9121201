// The services page on the stand-in's service manager: the listing, cards and status line,
// the search and the selection, the buttons' states, the dependency tree and its jump, the
// consent-guarded changes with their journal records and the listing a second later, both
// reports and the explain route to the AI page.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStyleFactory>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

#include "accessibledriver.h"
#include "appcore/operationlogservice.h"
#include "appcore/settingsservice.h"
#include "appcore/undoaction.h"
#include "desktopfont.h"
#include "pagedriver.h"
#include "standin.h"
#include "testenv.h"
#include "ui/panels/services/servicemodel.h"
#include "ui/panels/services/servicepanel.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/pageregistry.h"
#include "ui/theme/focusringstyle.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consentdialog.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

const QString kServices = QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\");

QString multiString(const QStringList &values)
{
    QByteArray bytes;
    for (const QString &value : values) {
        for (const QChar ch : value)
            bytes += char(ch.unicode() & 0xFF), bytes += char(ch.unicode() >> 8);
        bytes += QByteArray(2, '\0');
    }
    bytes += QByteArray(2, '\0');
    QStringList hex;
    for (const char byte : bytes)
        hex.append(QStringLiteral("%1").arg(uchar(byte), 2, 16, QLatin1Char('0')));
    return QStringLiteral("hex(7):") + hex.join(QLatin1Char(','));
}

// One service of this test's machine.
QString service(const QString &name, int start, const QString &image, const QStringList &dependsOn = {},
                const QStringList &groups = {}, bool delayed = false)
{
    QString text =
        QStringLiteral("[%1%2]\n\"Type\"=dword:00000010\n\"Start\"=dword:%3\n\"DisplayName\"=\"%2 Display\"\n")
            .arg(kServices, name)
            .arg(start, 8, 16, QLatin1Char('0'));
    if (!image.isEmpty())
        text += QStringLiteral("\"ImagePath\"=\"%1\"\n")
                    .arg(QString(image)
                             .replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                             .replace(QLatin1Char('"'), QStringLiteral("\\\"")));
    if (!dependsOn.isEmpty())
        text += QStringLiteral("\"DependOnService\"=%1\n").arg(multiString(dependsOn));
    if (!groups.isEmpty())
        text += QStringLiteral("\"DependOnGroup\"=%1\n").arg(multiString(groups));
    if (delayed)
        text += QStringLiteral("\"DelayedAutostart\"=dword:00000001\n");
    return text;
}

class Page
{
public:
    Page() : panel(new ServicePanel)
    {
        panel->resize(1100, 720);
        refreshed.reset(new QSignalSpy(panel.get(), &ServicePanel::refreshed));
        panel->show();
        table = panel->findChild<QTableView *>(QStringLiteral("service-table"));
        proxy = qobject_cast<QSortFilterProxyModel *>(table->model());
        model = panel->serviceModel();
    }
    bool waitForListing(int ms = 20000)
    {
        if (refreshed->isEmpty() && !refreshed->wait(ms))
            return false;
        refreshed->clear();
        return true;
    }
    template <typename T = QLabel> T *find(const char *name) const
    {
        return panel->findChild<T *>(QLatin1String(name));
    }
    QString status() const { return find("service-status")->text(); }
    QString card(const char *name) const { return find(name)->text(); }
    bool select(const QString &name)
    {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->at(row).name != name)
                continue;
            const QModelIndex shown = proxy->mapFromSource(model->index(row, 0));
            if (!shown.isValid())
                return false;
            table->selectRow(shown.row());
            return true;
        }
        return false;
    }
    // Picks a start type from the button's menu.
    void chooseStartType(const QString &text)
    {
        for (QAction *action : find<QToolButton>("service-start-type")->menu()->actions())
            if (action->text() == text)
                action->trigger();
    }

    std::unique_ptr<ServicePanel> panel;
    std::unique_ptr<QSignalSpy> refreshed;
    QTableView *table = nullptr;
    QSortFilterProxyModel *proxy = nullptr;
    ServiceModel *model = nullptr;
};

// Puts the look `mode` in force for the whole application; the light one again when the
// returned guard goes.
auto inLook(const QString &mode)
{
    Singleton<SettingsService>::instance().setThemeMode(mode);
    theme::applyToApplication();
    return qScopeGuard([] {
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
        theme::applyToApplication();
    });
}

QString strip(QString text)
{
    return text.remove(QChar(0x2068)).remove(QChar(0x2069));
}

class FakeAiPage : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    Q_INVOKABLE void askAboutService(const kelvoranth::ServiceItem &service) { asked.append(service); }
    QList<ServiceItem> asked;
};

} // namespace

class TestServicePanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light")); }
    void init()
    {
        Singleton<OperationLogService>::instance().clear();
        standin::setElevated(true);
        standin::setServicePendingMs(0);
        if (standin::available()) {
            // Each case starts from the same services and start types.
            QVERIFY(standin::importReg(
                service(QStringLiteral("KrBase"), 2, QStringLiteral("C:\\Windows\\System32\\krbase.exe")) +
                service(QStringLiteral("KrRun"), 3, QStringLiteral("\"C:\\Program Files\\Kr\\run.exe\" -svc"),
                        {QStringLiteral("KrBase")}, {QStringLiteral("KrGroup")}) +
                service(QStringLiteral("KrOff"), 4, QStringLiteral("C:\\kr\\off.exe")) +
                service(QStringLiteral("KrDelayed"), 2, QStringLiteral("C:\\kr\\delayed.exe"), {}, {}, true) +
                service(QStringLiteral("KrOdd"), 9, QString())));
            QVERIFY(standin::setServiceState(QStringLiteral("KrBase"), SERVICE_RUNNING, 4100));
            QVERIFY(standin::setServiceState(QStringLiteral("KrRun"), SERVICE_RUNNING, 4200));
            QVERIFY(standin::setServiceState(QStringLiteral("KrOff"), SERVICE_STOPPED));
            QVERIFY(standin::setServiceState(QStringLiteral("KrDelayed"), SERVICE_STOPPED));
            QVERIFY(standin::setServiceState(QStringLiteral("KrOdd"), SERVICE_STOPPED));
        }
    }

    void listingSearchSelectionAndButtons()
    {
        KR_REQUIRE_STANDIN();
        Page page;
        QCOMPARE(page.status(), QStringLiteral("正在枚举 Windows 服务…"));
        QVERIFY(page.waitForListing());
        QCOMPARE(page.model->rowCount(), 5);
        QCOMPARE(page.status(), QStringLiteral("共 5 个服务 · 运行中 2"));
        QCOMPARE(page.card("service-card-visible"), QStringLiteral("5"));
        QCOMPARE(page.card("service-card-running"), QStringLiteral("2"));
        QCOMPARE(page.card("service-card-stopped"), QStringLiteral("3"));
        QCOMPARE(page.card("service-card-disabled"), QStringLiteral("1"));
        QVERIFY(page.find<QPushButton>("service-copy-snapshot")->isEnabled());
        QVERIFY(!page.find<QPushButton>("service-explain")->isEnabled());
        QVERIFY(page.find("service-detail-empty")->isVisible());

        // "—" finds the services without a process.
        page.find<QLineEdit>("service-search")->setText(QStringLiteral("—"));
        QCOMPARE(page.proxy->rowCount(), 3);
        QCOMPARE(page.status(), QStringLiteral("匹配 3 / 5 个 · 运行中 2"));
        QCOMPARE(page.card("service-card-running"), QStringLiteral("0"));
        page.find<QLineEdit>("service-search")->clear();

        // A stopped, disabled service cannot be started.
        QVERIFY(page.select(QStringLiteral("KrOff")));
        QVERIFY(!page.find<QPushButton>("service-start")->isEnabled());
        QCOMPARE(page.find<QPushButton>("service-start")->toolTip(),
                 QStringLiteral("仅在服务已停止且未被禁用时可启动"));
        QVERIFY(page.find<QWidget>("service-detail-content")->isVisible());
        // An unknown start type may still be changed.
        QVERIFY(page.select(QStringLiteral("KrOdd")));
        QVERIFY(page.find<QToolButton>("service-start-type")->isEnabled());
        QCOMPARE(page.find<QToolButton>("service-start-type")->toolTip(),
                 QStringLiteral("当前启动类型: 未知 — 点击选择新类型"));
        QVERIFY(!page.find<QPushButton>("service-open-location")->isEnabled());

        // Dependencies: counts, tooltip and the tree.
        QVERIFY(page.select(QStringLiteral("KrRun")));
        QVERIFY(page.find<QPushButton>("service-stop")->isEnabled());
        QCOMPARE(strip(page.status()),
                 QStringLiteral("共 5 个服务 · 运行中 2 · 已选 KrRun Display (运行中) · 依赖 2 项"));
        QCOMPARE(strip(page.find("service-status")->toolTip()),
                 QStringLiteral("此服务依赖:\n  KrBase\n  [组] KrGroup"));
        auto *tree = page.find<QTreeWidget>("service-dependencies");
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("此服务依赖 (2)"));
        QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("依赖此服务 (0)"));
        QCOMPARE(tree->topLevelItem(1)->child(0)->text(0), QStringLiteral("(无)"));
        // A group is no service.
        emit tree->itemDoubleClicked(tree->topLevelItem(0)->child(1), 0);
        QCOMPARE(strip(page.status()), QStringLiteral("未找到依赖服务「[组] KrGroup」(可能未注册或已删除)"));

        // A search that hides the selection deselects it.
        page.find<QLineEdit>("service-search")->setText(QStringLiteral("KrRun"));
        QVERIFY(page.select(QStringLiteral("KrRun")));
        // Jumping to a dependency hidden by the search clears the search.
        emit tree->itemDoubleClicked(tree->topLevelItem(0)->child(0), 0);
        QVERIFY(page.find<QLineEdit>("service-search")->text().isEmpty());
        QCOMPARE(page.panel->currentSelection().name, QStringLiteral("KrBase"));
        QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("依赖此服务 (1)"));
        page.find<QLineEdit>("service-search")->setText(QStringLiteral("KrOff"));
        QCOMPARE(page.panel->currentSelection().name, QString());
        QVERIFY(!page.find<QPushButton>("service-stop")->isEnabled());
        QVERIFY(!page.find<QPushButton>("service-explain")->isEnabled());
        QVERIFY(page.find("service-detail-empty")->isVisible());
    }

    // A search that leaves one service: the keyboard reaches the table and Down chooses the
    // row (it has no other row to move to), as Space does.
    void oneRowByKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Down") << int(Qt::Key_Down);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void oneRowByKeyboard()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(int, key);
        Page page;
        QVERIFY(page.waitForListing());
        page.panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.panel.get()));
        page.find<QLineEdit>("service-search")->setText(QStringLiteral("KrOff"));
        QCOMPARE(page.proxy->rowCount(), 1);
        page.table->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(page.table->hasFocus());
        QCOMPARE(page.table->currentIndex().row(), 0);
        QCOMPARE(page.panel->currentSelection().name, QString());
        QTest::keyClick(page.table, Qt::Key(key));
        QCOMPARE(page.panel->currentSelection().name, QStringLiteral("KrOff"));
        QVERIFY(page.find<QWidget>("service-detail-content")->isVisible());
    }

    void changesThroughConsent()
    {
        KR_REQUIRE_STANDIN();
        Page page;
        QVERIFY(page.waitForListing());
        OperationLogService &journal = Singleton<OperationLogService>::instance();

        // Refused: nothing changes, nothing is written.
        QVERIFY(page.select(QStringLiteral("KrRun")));
        krtest::answerConsent(false);
        QTest::mouseClick(page.find<QPushButton>("service-stop"), Qt::LeftButton);
        QVERIFY(journal.records().isEmpty());
        QCOMPARE(standin::serviceState(QStringLiteral("KrRun")), DWORD(SERVICE_RUNNING));

        // Granted: stopped, journalled with its undo, listed again about a second later.
        QString summary;
        krtest::answerConsent(true, {}, &summary);
        QTest::mouseClick(page.find<QPushButton>("service-stop"), Qt::LeftButton);
        QCOMPARE(strip(summary), QStringLiteral("即将停止服务「KrRun Display」(KrRun),依赖此服务的功能可能失效。"));
        QTRY_COMPARE(standin::serviceState(QStringLiteral("KrRun")), DWORD(SERVICE_STOPPED));
        QCOMPARE(journal.records().size(), 1);
        const OperationRecord stop = journal.records().last();
        QCOMPARE(stop.category, QStringLiteral("服务"));
        QCOMPARE(stop.action, QStringLiteral("停止服务"));
        QVERIFY(stop.success && stop.undoable);
        QCOMPARE(stop.undoKind, QStringLiteral("service"));
        QCOMPARE(stop.undoTargetId, QStringLiteral("KrRun"));
        QCOMPARE(stop.undoArg, QStringLiteral("start"));
        const UndoAction::Parsed undo = UndoAction::fromRecord(stop);
        QVERIFY(undo.ok);
        QCOMPARE(undo.action.serviceOp, UndoAction::ServiceOp::Start);
        QCOMPARE(undo.action.target, QStringLiteral("KrRun"));
        QVERIFY(page.waitForListing(5000));
        // The listing keeps the row chosen, and the outcome on the line.
        QCOMPARE(page.panel->currentSelection().name, QStringLiteral("KrRun"));
        QCOMPARE(strip(page.status()), QStringLiteral("服务「KrRun」已停止"));

        // The current type: a message only.
        QVERIFY(page.select(QStringLiteral("KrOff")));
        page.chooseStartType(QStringLiteral("禁用"));
        QCOMPARE(strip(page.status()), QStringLiteral("服务「KrOff Display」启动类型已经是「已禁用」"));
        QCOMPARE(journal.records().size(), 1);

        // Disabled adds its warning line; AutoDelayed to Manual journals "type:3".
        QVERIFY(page.select(QStringLiteral("KrDelayed")));
        krtest::answerConsent(false, {}, &summary);
        page.chooseStartType(QStringLiteral("禁用"));
        QVERIFY(summary.endsWith(QStringLiteral("\n禁用后此服务下次启动不会自动运行, 依赖它的功能将受影响。")));
        krtest::answerConsent(true);
        page.chooseStartType(QStringLiteral("手动"));
        QCOMPARE(journal.records().size(), 2);
        QCOMPARE(journal.records().last().undoArg, QStringLiteral("type:3"));
        QVERIFY(page.waitForListing(5000));

        // From Unknown: no undo data, as the service refuses to set Unknown.
        QVERIFY(page.select(QStringLiteral("KrOdd")));
        krtest::answerConsent(true);
        page.chooseStartType(QStringLiteral("手动"));
        QCOMPARE(journal.records().size(), 3);
        QVERIFY(journal.records().last().success);
        QVERIFY(!journal.records().last().undoable);
        QVERIFY(journal.records().last().undoArg.isEmpty());
        QVERIFY(page.waitForListing(5000));

        // A refused start: the box, a record without undo, no new listing.
        standin::setElevated(false);
        QVERIFY(page.select(QStringLiteral("KrRun")));
        QString title;
        krtest::answerConsent(true, [&title] {
            krtest::whenModal<QMessageBox>([&title](QMessageBox *box) {
                title = box->windowTitle();
                box->button(QMessageBox::Ok)->click();
            });
        });
        QTest::mouseClick(page.find<QPushButton>("service-start"), Qt::LeftButton);
        QTRY_COMPARE(title, QStringLiteral("启动服务"));
        QCOMPARE(journal.records().size(), 4);
        QVERIFY(!journal.records().last().success);
        QVERIFY(!journal.records().last().undoable);
        QVERIFY(!page.refreshed->wait(1500));
    }

    // A row whose service changed since the listing (another program, the service itself):
    // the change is weighed against the service as it is, at the press and again once the
    // question is answered. One that no longer applies asks nothing (or does nothing after 允许),
    // journals nothing, says why over the listing that follows, and the buttons follow the
    // service as it is.
    void aStaleRowActsOnTheServiceAsItIs_data()
    {
        QTest::addColumn<bool>("duringQuestion");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QString>("said");
        const QString stopped = QStringLiteral("服务「KrRun Display」当前为「已停止」,本次未做修改");
        const QString gone = QStringLiteral("服务「KrRun Display」已不存在,本次未做修改");
        QTest::newRow("stopped before the press") << false << false << stopped;
        QTest::newRow("stopped while asked") << true << false << stopped;
        QTest::newRow("removed before the press") << false << true << gone;
    }
    void aStaleRowActsOnTheServiceAsItIs()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(bool, duringQuestion);
        QFETCH(bool, removed);
        QFETCH(QString, said);
        Page page;
        QVERIFY(page.waitForListing());
        QVERIFY(page.select(QStringLiteral("KrRun")));
        auto *stop = page.find<QPushButton>("service-stop");
        auto *start = page.find<QPushButton>("service-start");
        QVERIFY(stop->isEnabled());
        // Changed underneath the page, which is not told.
        const auto change = [removed] {
            QVERIFY(removed ? standin::importReg(QStringLiteral("[-%1KrRun]\n").arg(kServices))
                            : standin::setServiceState(QStringLiteral("KrRun"), SERVICE_STOPPED));
        };
        QPointer<QTimer> consent = krtest::answerConsent(true, duringQuestion ? change : std::function<void()>());
        if (!duringQuestion)
            change();

        QTest::mouseClick(stop, Qt::LeftButton);
        // Asked only while the row still held.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(consent.isNull(), duringQuestion);
        delete consent;
        QVERIFY(Singleton<OperationLogService>::instance().records().isEmpty());
        QCOMPARE(strip(page.status()), said);
        QVERIFY(page.waitForListing());
        QCOMPARE(strip(page.status()), said);
        QVERIFY(page.find("service-status")->styleSheet().contains(QLatin1String(theme::warning())));
        if (!removed) {
            QCOMPARE(page.panel->currentSelection().name, QStringLiteral("KrRun"));
            QVERIFY(start->isEnabled() && !stop->isEnabled());
        }
    }

    // A stop by the keyboard and a start through a screen reader's press. The request's outcome
    // stays over the listings that follow it while the service is pending, the row stays chosen,
    // the focus stays with the table when the pressed button turns off, and once the service
    // has settled the line says where it is. The user's next choice replaces the line.
    void startAndStopOutcomesStay()
    {
        KR_REQUIRE_STANDIN();
        standin::setServicePendingMs(1500);
        QVERIFY(!standin::installProgram(QStringLiteral("C:\\kr\\delayed.exe")).isEmpty());
        Page page;
        page.panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.panel.get()));
        QVERIFY(page.waitForListing());
        QVERIFY(page.select(QStringLiteral("KrDelayed")));
        auto *stop = page.find<QPushButton>("service-stop");
        auto *start = page.find<QPushButton>("service-start");

        krtest::answerConsent(true);
        QVERIFY(krtest::pressAccessibly(start));
        QTRY_COMPARE(strip(page.status()), QStringLiteral("已发出启动请求,服务「KrDelayed」启动中"));
        QVERIFY(page.waitForListing(5000));
        QCOMPARE(standin::serviceState(QStringLiteral("KrDelayed")), DWORD(SERVICE_START_PENDING));
        QCOMPARE(strip(page.status()), QStringLiteral("已发出启动请求,服务「KrDelayed」启动中"));
        QCOMPARE(page.panel->currentSelection().name, QStringLiteral("KrDelayed"));
        QTRY_COMPARE_WITH_TIMEOUT(strip(page.status()), QStringLiteral("服务「KrDelayed」已启动,运行中"), 10000);
        QCOMPARE(page.panel->currentSelection().name, QStringLiteral("KrDelayed"));
        QVERIFY(page.find<QLabel>("service-status")->styleSheet().contains(QLatin1String(theme::success())));

        QVERIFY(stop->isEnabled());
        page.panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.panel.get()));
        stop->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(stop->hasFocus());
        page.refreshed->clear();
        krtest::answerConsent(true);
        QTest::keyClick(stop, Qt::Key_Space);
        const QString stopping = QStringLiteral("已发出停止请求,服务「KrDelayed」停止中");
        QCOMPARE(strip(page.status()), stopping);
        QVERIFY(page.waitForListing(5000));
        QCOMPARE(standin::serviceState(QStringLiteral("KrDelayed")), DWORD(SERVICE_STOP_PENDING));
        QCOMPARE(strip(page.status()), stopping);
        QCOMPARE(page.panel->currentSelection().name, QStringLiteral("KrDelayed"));
        QVERIFY(!stop->isEnabled());
        QCOMPARE(page.panel->focusWidget(), page.table);
        QTRY_COMPARE_WITH_TIMEOUT(strip(page.status()), QStringLiteral("服务「KrDelayed」已停止"), 10000);
        QCOMPARE(page.panel->currentSelection().name, QStringLiteral("KrDelayed"));
        QVERIFY(start->isEnabled());
        QCOMPARE(page.panel->focusWidget(), page.table);

        QVERIFY(page.select(QStringLiteral("KrBase")));
        QVERIFY(strip(page.status()).startsWith(QStringLiteral("共 5 个服务 · 运行中 2 · 已选 KrBase Display")));
    }

    void reports()
    {
        KR_REQUIRE_STANDIN();
        Page page;
        QVERIFY(page.waitForListing());
        QVERIFY(page.select(QStringLiteral("KrRun")));
        QTest::mouseClick(page.find<QPushButton>("service-copy-details"), Qt::LeftButton);
        QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 12);
        QVERIFY(lines.at(1).startsWith(QStringLiteral("生成时间: ")));
        lines.removeAt(1);
        QCOMPARE(lines, (QStringList{"KelvoRanth 服务详情", "服务键名: KrRun", "显示名: KrRun Display", "状态: 运行中",
                                     "启动类型: 手动", "PID: 4200", "描述: (无)",
                                     "二进制命令: \"C:\\Program Files\\Kr\\run.exe\" -svc",
                                     "解析文件: C:/Program Files/Kr/run.exe", "此服务依赖: KrBase, [组] KrGroup",
                                     "依赖此服务: (无)"}));
        QCOMPARE(strip(page.status()), QStringLiteral("已复制服务详情: KrRun Display"));

        page.table->sortByColumn(ServiceModel::Name, Qt::DescendingOrder);
        page.find<QLineEdit>("service-search")->setText(QStringLiteral(" "));
        QTest::mouseClick(page.find<QPushButton>("service-copy-snapshot"), Qt::LeftButton);
        lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
        lines.removeAt(1);
        QCOMPARE(lines,
                 (QStringList{"KelvoRanth 服务管理快照", "搜索条件: (无)", "可见/总数: 5 / 5",
                              "运行状态: 运行中 2 · 已停止 3 · 变更中 0", "启动类型: 自动 2 · 手动 1 · 已禁用 1",
                              "可见服务:", "- KrRun | KrRun Display | 状态 运行中 | 启动 手动 | PID 4200",
                              "  路径: \"C:\\Program Files\\Kr\\run.exe\" -svc",
                              "- KrOff | KrOff Display | 状态 已停止 | 启动 已禁用 | PID —", "  路径: C:\\kr\\off.exe",
                              "- KrOdd | KrOdd Display | 状态 已停止 | 启动 未知 | PID —", "  路径: (未记录路径)",
                              "- KrDelayed | KrDelayed Display | 状态 已停止 | 启动 自动(延迟) | PID —",
                              "  路径: C:\\kr\\delayed.exe",
                              "- KrBase | KrBase Display | 状态 运行中 | 启动 自动 | PID 4100",
                              "  路径: C:\\Windows\\System32\\krbase.exe"}));
        QCOMPARE(page.status(), QStringLiteral("已复制服务管理快照: 5 个可见服务"));
    }

    // The sample services with a running service selected, and the empty detail state, in
    // both looks; saved where KR_SCREENSHOT_DIR points.
    void pictures_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }

    void pictures()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, mode);
        QFile seed(krtest::sourcePath(QStringLiteral("standin/seed/registry/20-services.reg")));
        QVERIFY(seed.open(QIODevice::ReadOnly));
        QVERIFY(standin::importReg(QString::fromUtf8(seed.readAll())));
        QVERIFY(standin::setServiceState(QStringLiteral("Dhcp"), SERVICE_RUNNING, 1288));
        krtest::useDesktopFont();
        const auto restore = inLook(mode);
        Page page;
        page.panel->resize(1100, 740);
        QVERIFY(page.waitForListing());
        const QString folder = qEnvironmentVariable("KR_SCREENSHOT_DIR");
        const QImage empty = page.panel->grab().toImage();
        QVERIFY(page.select(QStringLiteral("Dhcp")));
        QVERIFY(page.find<QTreeWidget>("service-dependencies")->topLevelItem(0)->childCount() > 1);
        // The detail panel's layout settles on the next turn of the event loop.
        QCoreApplication::processEvents();
        const QImage selected = page.panel->grab().toImage();
        if (!folder.isEmpty()) {
            QVERIFY(empty.save(QStringLiteral("%1/services-empty-%2.png").arg(folder, mode)));
            QVERIFY(selected.save(QStringLiteral("%1/services-selected-%2.png").arg(folder, mode)));
        }
    }

    // The dependency tree shows the keyboard's place with one ring, in the focus colour, under
    // the Linux style and the Windows one alike: round the current item once there is one (Tab
    // makes the first one current), round the box only while there is none; never both at
    // once, touching; none once the focus has left. The ring stands out 3:1 from the tree.
    void dependencyTreeShowsOneFocusRing_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("style");
        // Every style at hand: Fusion and Windows everywhere, the Windows Vista one on Windows.
        for (const char *mode : {"light", "dark"}) {
            for (const QString &style : QStyleFactory::keys())
                QTest::addRow("%s %s", mode, qPrintable(style)) << QString::fromLatin1(mode) << style;
        }
    }
    void dependencyTreeShowsOneFocusRing()
    {
        QFETCH(QString, mode);
        QFETCH(QString, style);
        QStyle *platform = QStyleFactory::create(style);
        QVERIFY(platform);
        auto *ringed = new FocusRingStyle;
        ringed->setBaseStyle(platform);
        QApplication::setStyle(ringed);
        const auto backToTheOwnStyle = qScopeGuard([] {
            QApplication::setStyle(new FocusRingStyle);
            theme::applyToApplication();
        });
        const auto restore = inLook(mode);
        Page page;
        page.panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.panel.get()));
        QVERIFY(page.waitForListing());
        // Any service: the machine's own where there is no stand-in.
        QVERIFY(page.model->rowCount() > 0);
        page.table->selectRow(0);
        QTRY_VERIFY(page.find<QWidget>("service-detail-content")->isVisible());
        auto *tree = page.find<QTreeWidget>("service-dependencies");
        tree->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(tree->hasFocus());
        QVERIFY(tree->currentItem());
        QCoreApplication::processEvents();

        const QColor base = tree->palette().color(QPalette::Base);
        const QColor focus = theme::fromHex(theme::focusRing());
        const auto picture = [tree] { return tree->grab().toImage().convertToFormat(QImage::Format_RGB32); };
        // The box's outermost line, clear of its rounded corners: the tree's own border there
        // is faint, only a ring reaches 3:1.
        const auto onTheBox = [&](const QImage &image) {
            int strong = 0;
            const auto at = [&](int x, int y) {
                strong += theme::contrastRatio(image.pixelColor(x, y), base) >= 3.0 ? 1 : 0;
            };
            for (int x = 10; x < image.width() - 10; ++x)
                at(x, 0), at(x, image.height() - 1);
            for (int y = 10; y < image.height() - 10; ++y)
                at(0, y), at(image.width() - 1, y);
            return strong;
        };
        // The current item's top and bottom lines, where no text reaches: the pixels there in
        // the focus colour.
        // An item's row across the view, its branch mark and all.
        const auto rectOf = [tree](QTreeWidgetItem *item) {
            const QRect row = tree->visualItemRect(item);
            return QRect(0, row.top(), tree->viewport()->width(), row.height())
                .translated(tree->viewport()->mapTo(tree, QPoint(0, 0)));
        };
        const auto aroundTheItem = [&](const QImage &image, const QRect &item) {
            int ring = 0;
            for (int x = item.left() + 8; x < item.right() - 8; ++x)
                for (const int y : {item.top(), item.bottom()})
                    ring += image.pixelColor(x, y) == focus ? 1 : 0;
            return ring;
        };
        // And the ring stands out 3:1 from the item's own background inside it.
        const auto standsOut = [&](const QImage &image, const QRect &item) {
            return theme::contrastRatio(image.pixelColor(item.center().x(), item.top() + 2), focus) >= 3.0 &&
                   theme::contrastRatio(focus, base) >= 3.0;
        };
        QTreeWidgetItem *first = tree->currentItem();
        const QRect item = rectOf(first);
        const QImage focused = picture();
        if (const QString folder = qEnvironmentVariable("KR_SCREENSHOT_DIR"); !folder.isEmpty())
            QVERIFY(focused.save(QStringLiteral("%1/services-tree-focus-%2-%3.png").arg(folder, mode, style)));
        QCOMPARE(onTheBox(focused), 0);
        QCOMPARE(aroundTheItem(focused, item), 2 * (item.width() - 17));
        QVERIFY(standsOut(focused, item));

        // Down moves the ring with the current item.
        QTest::keyClick(tree, Qt::Key_Down);
        QTreeWidgetItem *second = tree->currentItem();
        QVERIFY(second && second != first);
        QCoreApplication::processEvents();
        const QImage moved = picture();
        if (const QString folder = qEnvironmentVariable("KR_SCREENSHOT_DIR"); !folder.isEmpty())
            QVERIFY(moved.save(QStringLiteral("%1/services-tree-focus-%2-%3-down.png").arg(folder, mode, style)));
        const QRect next = rectOf(second);
        QCOMPARE(onTheBox(moved), 0);
        QCOMPARE(aroundTheItem(moved, item), 0);
        QCOMPARE(aroundTheItem(moved, next), 2 * (next.width() - 17));
        QVERIFY(standsOut(moved, next));

        // With no current item, the ring goes round the box.
        tree->setCurrentItem(nullptr);
        QCoreApplication::processEvents();
        const QImage nothingCurrent = picture();
        QVERIFY2(onTheBox(nothingCurrent) >= 2 * (nothingCurrent.width() + nothingCurrent.height()) - 80,
                 qPrintable(QString::number(onTheBox(nothingCurrent))));

        // Away from the tree, no ring is left on it.
        tree->setCurrentItem(tree->topLevelItem(0));
        page.find<QLineEdit>("service-search")->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(!tree->hasFocus());
        QCoreApplication::processEvents();
        const QImage away = picture();
        QCOMPARE(onTheBox(away), 0);
        QCOMPARE(aroundTheItem(away, item), 0);
    }

    void explainReachesTheAiPage()
    {
        KR_REQUIRE_STANDIN();
        FakeAiPage *ai = nullptr;
        QList<PageEntry> pages;
        for (const PageEntry &entry : defaultPages())
            if (entry.ids.contains(QStringLiteral("services")) || entry.ids.contains(QStringLiteral("unlocker")))
                pages.append(entry);
        pages.append({{QStringLiteral("ai-chat")},
                      QStringLiteral("AI 诊断"),
                      [&ai](MainWindow *window) { return ai = new FakeAiPage(window); },
                      {}});
        MainWindow window(pages);
        window.resize(1320, 800);
        window.show();
        window.onPanelRequested(QStringLiteral("services"));
        auto *panel = qobject_cast<ServicePanel *>(window.panel(QStringLiteral("services")));
        QVERIFY(panel);
        QSignalSpy refreshed(panel, &ServicePanel::refreshed);
        QVERIFY(refreshed.wait(20000));
        panel->findChild<QTableView *>(QStringLiteral("service-table"))->selectRow(0);
        QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("service-explain")), Qt::LeftButton);
        QCOMPARE(window.currentPanelId(), QStringLiteral("ai-chat"));
        QCOMPARE(ai->asked.size(), 1);
        QVERIFY(!ai->asked.first().name.isEmpty());
    }
};

QTEST_MAIN(TestServicePanel)
#include "tst_servicepanel.moc"
