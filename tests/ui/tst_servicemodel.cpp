// The services table's model without a page: display, sort value, tooltip, colour and
// alignment of every column for every state and start type, values out of range, PID 0,
// an empty image path, the empty record, the running count, both icon tints and sorting
// each column both ways through a proxy as the page puts in front of it.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBrush>
#include <QDir>
#include <QFile>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>

#include "appcore/settingsservice.h"
#include "ui/panels/services/servicemodel.h"
#include "ui/panels/services/servicetexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/iconhelper.h"

using namespace kelvoranth;
using Column = ServiceModel::Column;

namespace {

QString colourOf(const QVariant &brush)
{
    return brush.isValid() ? brush.value<QBrush>().color().name(QColor::HexRgb).toUpper() : QString();
}

QString hex(const char *colour)
{
    return QString::fromLatin1(colour).toUpper();
}

ServiceItem service(const QString &name, ServiceState state, ServiceStartType type, quint32 pid = 0,
                    const QString &path = QStringLiteral("C:\\Windows\\System32\\svchost.exe -k netsvcs"))
{
    ServiceItem item;
    item.name = name;
    item.displayName = name + QStringLiteral(" display");
    item.binaryPath = path;
    item.state = state;
    item.startType = type;
    item.pid = pid;
    return item;
}

QString isolated(const QString &text)
{
    return QChar(0x2068) + text + QChar(0x2069);
}

} // namespace

class TestServiceModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light")); }

    void headersAndEmpty()
    {
        ServiceModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 5);
        QCOMPARE(model.runningCount(), 0);
        const QStringList expected{"服务名", "显示名", "状态", "启动类型", "PID"};
        for (int section = 0; section < 5; ++section)
            QCOMPARE(model.headerData(section, Qt::Horizontal).toString(), expected.at(section));
        QVERIFY(!model.headerData(5, Qt::Horizontal).isValid());
        QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
        QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
        model.setItems({service(QStringLiteral("a"), ServiceState::Running, ServiceStartType::Auto, 5)});
        QCOMPARE(model.at(-1).name, QString());
        QCOMPARE(model.at(1).name, QString());
        QCOMPARE(model.at(1).state, ServiceState::Unknown);
        QCOMPARE(model.at(1).startType, ServiceStartType::Unknown);
        QCOMPARE(model.at(1).pid, 0u);
        QVERIFY(!model.index(0, 5).data().isValid());
        QVERIFY(!model.index(0, Column::Pid).data(Qt::ToolTipRole).isValid());
        QVERIFY(!model.index(0, Column::Name).data(Qt::ForegroundRole).isValid());
        QVERIFY(!model.index(0, Column::Name).data(Qt::TextAlignmentRole).isValid());
        QVERIFY(!model.index(0, Column::DisplayName).data(Qt::DecorationRole).isValid());
        model.clearAll();
        QCOMPARE(model.rowCount(), 0);
    }

    void states_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<quint32>("pid");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("tip"); // %1: the path as the tooltip shows it
        QTest::addColumn<QString>("colour");
        const QString pending = hex(theme::warning());
        QTest::newRow("stopped") << 0 << 0u << "已停止"
                                 << "已停止: 当前没有活动进程。\n路径: %1" << hex(theme::textSecondary());
        QTest::newRow("start pending") << 1 << 0u << "启动中…"
                                       << "启动/恢复中: 服务控制管理器正在切换状态。\n路径: %1" << pending;
        QTest::newRow("stop pending") << 2 << 0u << "停止中…"
                                      << "停止/暂停中: 服务控制管理器正在切换状态。\n路径: %1" << pending;
        QTest::newRow("running") << 3 << 812u << "运行中"
                                 << "运行中: 当前有活动进程,PID 812。\n路径: %1" << hex(theme::success());
        QTest::newRow("running without pid") << 3 << 0u << "运行中"
                                             << "运行中: 当前有活动进程,PID —。\n路径: %1" << hex(theme::success());
        QTest::newRow("continue pending") << 4 << 0u << "恢复中…"
                                          << "启动/恢复中: 服务控制管理器正在切换状态。\n路径: %1" << pending;
        QTest::newRow("pause pending") << 5 << 0u << "暂停中…"
                                       << "停止/暂停中: 服务控制管理器正在切换状态。\n路径: %1" << pending;
        QTest::newRow("paused") << 6 << 0u << "已暂停"
                                << "已暂停: 服务进程存在但工作被暂停。\n路径: %1" << pending;
        QTest::newRow("unknown") << 7 << 0u << "未知"
                                 << "未知状态: 当前状态无法从 SCM 完整读取。\n路径: %1" << hex(theme::textSecondary());
        QTest::newRow("out of range") << 42 << 0u << ""
                                      << "%1" << hex(theme::textSecondary());
        QTest::newRow("negative") << -1 << 0u << ""
                                  << "%1" << hex(theme::textSecondary());
    }

    void states()
    {
        QFETCH(int, state);
        QFETCH(quint32, pid);
        QFETCH(QString, tip);
        ServiceModel model;
        ServiceItem item =
            service(QStringLiteral("svc"), static_cast<ServiceState>(state), ServiceStartType::Manual, pid);
        ServiceItem noPath = item;
        noPath.binaryPath.clear();
        model.setItems({item, noPath});
        const QModelIndex cell = model.index(0, Column::State);
        QTEST(cell.data().toString(), "label");
        QCOMPARE(cell.data(Qt::EditRole).toInt(), state);
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), tip.arg(isolated(item.binaryPath)));
        QCOMPARE(model.index(1, Column::State).data(Qt::ToolTipRole).toString(),
                 tip.arg(QStringLiteral("未读取到二进制路径")));
        QTEST(colourOf(cell.data(Qt::ForegroundRole)), "colour");
        QCOMPARE(cell.data(Qt::TextAlignmentRole).toUInt(), uint(Qt::AlignLeft | Qt::AlignVCenter));
        const QModelIndex pidCell = model.index(0, Column::Pid);
        QCOMPARE(pidCell.data().toString(), pid ? QString::number(pid) : QStringLiteral("—"));
        QCOMPARE(pidCell.data(Qt::EditRole).toUInt(), pid);
        QCOMPARE(pidCell.data(Qt::TextAlignmentRole).toUInt(), uint(Qt::AlignLeft | Qt::AlignVCenter));
    }

    void startTypes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QString>("colour");
        QTest::newRow("boot") << 0 << "引导"
                              << "引导: 系统启动早期加载的驱动,不建议从应用内修改。" << hex(theme::danger());
        QTest::newRow("system") << 1 << "系统"
                                << "系统: IO 子系统加载的驱动,不建议从应用内修改。" << hex(theme::danger());
        QTest::newRow("auto") << 2 << "自动"
                              << "自动: Windows 启动时自动运行。" << hex(theme::success());
        QTest::newRow("delayed") << 3 << "自动(延迟)"
                                 << "自动(延迟): 系统启动后延迟自动运行。" << hex(theme::success());
        QTest::newRow("manual") << 4 << "手动"
                                << "手动: 由系统、应用或用户按需启动。" << hex(theme::textSecondary());
        QTest::newRow("disabled") << 5 << "已禁用"
                                  << "已禁用: 不会自动启动,依赖功能可能不可用。" << hex(theme::warning());
        QTest::newRow("unknown") << 6 << "未知"
                                 << "未知: 当前启动类型无法从 SCM 完整读取。" << hex(theme::textSecondary());
        QTest::newRow("out of range") << 9 << ""
                                      << "" << hex(theme::textSecondary());
    }

    void startTypes()
    {
        QFETCH(int, type);
        ServiceModel model;
        model.setItems({service(QStringLiteral("svc"), ServiceState::Stopped, static_cast<ServiceStartType>(type))});
        const QModelIndex cell = model.index(0, Column::StartType);
        QTEST(cell.data().toString(), "label");
        QCOMPARE(cell.data(Qt::EditRole).toInt(), type);
        QTEST(cell.data(Qt::ToolTipRole).toString(), "tip");
        QTEST(colourOf(cell.data(Qt::ForegroundRole)), "colour");
        QCOMPARE(cell.data(Qt::TextAlignmentRole).toUInt(), uint(Qt::AlignLeft | Qt::AlignVCenter));
    }

    void namesAndIcons()
    {
        ServiceModel model;
        ServiceItem described = service(QStringLiteral("Spooler"), ServiceState::Running, ServiceStartType::Auto, 9);
        described.description = QStringLiteral("Prints.");
        const ServiceItem plain = service(QStringLiteral("Idle"), ServiceState::Stopped, ServiceStartType::Manual);
        const ServiceItem unknown = service(QStringLiteral("Odd"), ServiceState::Unknown, ServiceStartType::Unknown);
        const ServiceItem paused = service(QStringLiteral("Nap"), ServiceState::Paused, ServiceStartType::Manual, 3);
        model.setItems({described, plain, unknown, paused});
        QCOMPARE(model.runningCount(), 1);
        QCOMPARE(model.index(0, Column::Name).data().toString(), QStringLiteral("Spooler"));
        QCOMPARE(model.index(0, Column::Name).data(Qt::EditRole).toString(), QStringLiteral("Spooler"));
        QCOMPARE(model.index(0, Column::Name).data(Qt::ToolTipRole).toString(), isolated(QStringLiteral("Spooler")));
        QCOMPARE(model.index(0, Column::DisplayName).data().toString(), QStringLiteral("Spooler display"));
        QCOMPARE(model.index(0, Column::DisplayName).data(Qt::ToolTipRole).toString(),
                 isolated(QStringLiteral("Prints.")));
        QCOMPARE(model.index(1, Column::DisplayName).data(Qt::ToolTipRole).toString(),
                 isolated(QStringLiteral("Idle display")));

        const auto tintOf = [&model](int row) {
            const QIcon icon = model.index(row, Column::Name).data(Qt::DecorationRole).value<QIcon>();
            return icon.pixmap(16, 16).toImage();
        };
        const QImage active =
            utils::IconHelper::icon(QStringLiteral("app/settings.svg"), theme::fromHex(theme::slate600()), 16)
                .pixmap(16, 16)
                .toImage();
        const QImage inactive =
            utils::IconHelper::icon(QStringLiteral("app/settings.svg"), theme::fromHex(theme::textSecondary()), 16)
                .pixmap(16, 16)
                .toImage();
        QVERIFY(active != inactive);
        QCOMPARE(tintOf(0), active);
        QCOMPARE(tintOf(3), active);
        QCOMPARE(tintOf(1), inactive);
        QCOMPARE(tintOf(2), inactive);
    }

    void sorting_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("ascending");
        QTest::newRow("name") << int(Column::Name) << QStringList{"alpha", "beta", "delta", "gamma"};
        QTest::newRow("display name") << int(Column::DisplayName) << QStringList{"alpha", "beta", "delta", "gamma"};
        QTest::newRow("state") << int(Column::State) << QStringList{"beta", "delta", "gamma", "alpha"};
        QTest::newRow("start type") << int(Column::StartType) << QStringList{"gamma", "alpha", "delta", "beta"};
        QTest::newRow("pid") << int(Column::Pid) << QStringList{"beta", "delta", "gamma", "alpha"};
    }

    void sorting()
    {
        QFETCH(int, column);
        QFETCH(QStringList, ascending);
        ServiceModel model;
        model.setItems({service(QStringLiteral("gamma"), ServiceState::Running, ServiceStartType::Boot, 40),
                        service(QStringLiteral("alpha"), ServiceState::Unknown, ServiceStartType::Auto, 1000),
                        service(QStringLiteral("delta"), ServiceState::StopPending, ServiceStartType::Manual, 0),
                        service(QStringLiteral("beta"), ServiceState::Stopped, ServiceStartType::Disabled, 0)});
        QSortFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        proxy.setSortRole(ServiceModel::SortRole);
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto order = [&proxy] {
            QStringList names;
            for (int row = 0; row < proxy.rowCount(); ++row)
                names.append(proxy.index(row, Column::Name).data().toString());
            return names;
        };
        proxy.sort(column, Qt::AscendingOrder);
        if (column == int(Column::Pid)) {
            // PID 0 rows come first, together, in either order.
            const QStringList names = order();
            QCOMPARE(QSet<QString>(names.cbegin(), names.cbegin() + 2), (QSet<QString>{"beta", "delta"}));
            QCOMPARE(names.mid(2), ascending.mid(2));
        } else {
            QCOMPARE(order(), ascending);
        }
        proxy.sort(column, Qt::DescendingOrder);
        QStringList descending = ascending;
        std::reverse(descending.begin(), descending.end());
        if (column == int(Column::Pid))
            QCOMPARE(order().mid(0, 2), descending.mid(0, 2));
        else
            QCOMPARE(order(), descending);
    }

    // The file of a configured image path, with the Windows folder of a folder tree of this test.
    void binaryFilePath_data()
    {
        QTest::addColumn<QString>("binaryPath"); // @: the tree
        QTest::addColumn<QString>("expected");   // @: the tree; "" for none
        QTest::newRow("empty") << "   "
                               << "";
        QTest::newRow("quoted with arguments") << "\"C:\\Program Files\\Z\\z.exe\" -service"
                                               << "C:/Program Files/Z/z.exe";
        QTest::newRow("quoted, missing file") << "\"C:\\gone\\x.exe\""
                                              << "C:/gone/x.exe";
        QTest::newRow("empty quotes") << "\"\""
                                      << "";
        QTest::newRow("system root variable") << "%SystemRoot%\\System32\\svchost.exe -k netsvcs"
                                              << "@/Windows/System32/svchost.exe";
        QTest::newRow("windir variable") << "%WINDIR%\\System32\\spoolsv.exe"
                                         << "@/Windows/System32/spoolsv.exe";
        QTest::newRow("system root prefix") << "\\SystemRoot\\System32\\drivers\\kr.sys"
                                            << "@/Windows/System32/drivers/kr.sys";
        QTest::newRow("nt prefix") << "\\??\\C:\\Drivers\\x.sys"
                                   << "C:/Drivers/x.sys";
        QTest::newRow("relative driver") << "system32\\drivers\\kr.sys"
                                         << "system32/drivers/kr.sys";
        QTest::newRow("dll host") << "C:\\Windows\\System32\\svc.dll,ServiceMain"
                                  << "";
        QTest::newRow("no extension, existing") << "@/Tools/agent"
                                                << "@/Tools/agent";
        QTest::newRow("no extension, missing") << "@/Tools/nothing"
                                               << "";
    }

    void binaryFilePath()
    {
        QFETCH(QString, binaryPath);
        QFETCH(QString, expected);
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        QVERIFY(QDir().mkpath(tree.path() + QStringLiteral("/Tools")));
        QFile agent(tree.path() + QStringLiteral("/Tools/agent"));
        QVERIFY(agent.open(QIODevice::WriteOnly));
        agent.close();
        const QByteArray oldRoot = qgetenv("SystemRoot");
        const QByteArray oldWindir = qgetenv("windir");
        qputenv("SystemRoot", (tree.path() + QStringLiteral("/Windows")).toLocal8Bit());
        qunsetenv("windir");
        const QString result = servicepage::binaryFilePath(binaryPath.replace(QLatin1Char('@'), tree.path()));
        qputenv("SystemRoot", oldRoot);
        qputenv("windir", oldWindir);
        QCOMPARE(result, expected.replace(QLatin1Char('@'), tree.path()));
    }

    // A change pressed for a row still applies to the service as it is now only by the rules
    // the buttons follow; otherwise the line says why nothing is asked or done.
    void unchangedText_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("startType");
        QTest::addColumn<int>("asked"); // the start type asked for
        QTest::addColumn<QString>("said");
        const int start = int(servicepage::Change::Start);
        const int stop = int(servicepage::Change::Stop);
        const int type = int(servicepage::Change::SetStartType);
        const int stopped = int(ServiceState::Stopped);
        const int running = int(ServiceState::Running);
        const int manual = int(ServiceStartType::Manual);
        const int disabled = int(ServiceStartType::Disabled);
        const QString gone = QStringLiteral("服务「Kr 服务」已不存在,本次未做修改");
        QTest::newRow("start: gone") << start << false << stopped << manual << 0 << gone;
        QTest::newRow("start: stopped") << start << true << stopped << manual << 0 << QString();
        QTest::newRow("start: running") << start << true << running << manual << 0
                                        << QStringLiteral("服务「Kr 服务」当前为「运行中」,本次未做修改");
        QTest::newRow("start: stop pending") << start << true << int(ServiceState::StopPending) << manual << 0
                                             << QStringLiteral("服务「Kr 服务」当前为「停止中…」,本次未做修改");
        QTest::newRow("start: disabled") << start << true << stopped << disabled << 0
                                         << QStringLiteral("服务「Kr 服务」当前已被禁用,本次未做修改");
        QTest::newRow("stop: running") << stop << true << running << manual << 0 << QString();
        QTest::newRow("stop: stopped") << stop << true << stopped << manual << 0
                                       << QStringLiteral("服务「Kr 服务」当前为「已停止」,本次未做修改");
        QTest::newRow("stop: paused") << stop << true << int(ServiceState::Paused) << manual << 0
                                      << QStringLiteral("服务「Kr 服务」当前为「已暂停」,本次未做修改");
        QTest::newRow("stop: gone") << stop << false << running << manual << 0 << gone;
        QTest::newRow("type: another") << type << true << running << manual << disabled << QString();
        QTest::newRow("type: the same") << type << true << running << disabled << disabled
                                        << QStringLiteral("服务「Kr 服务」启动类型已经是「已禁用」");
        QTest::newRow("type: gone") << type << false << running << manual << disabled << gone;
    }
    void unchangedText()
    {
        QFETCH(int, change);
        QFETCH(bool, found);
        QFETCH(int, state);
        QFETCH(int, startType);
        QFETCH(int, asked);
        QFETCH(QString, said);
        ServiceItem shown;
        shown.name = QStringLiteral("KrSvc");
        shown.displayName = QStringLiteral("Kr 服务");
        std::optional<ServiceItem> now;
        if (found) {
            now = shown;
            now->displayName.clear(); // what the press reads names no display name
            now->state = ServiceState(state);
            now->startType = ServiceStartType(startType);
        }
        const QString text =
            servicepage::unchangedText(servicepage::Change(change), shown, now, ServiceStartType(asked));
        QCOMPARE(QString(text).remove(QChar(0x2068)).remove(QChar(0x2069)), said);
    }

    // A relative driver path is opened where the system looks for it, in the Windows folder.
    void locationFolder()
    {
        QTemporaryDir tree;
        QVERIFY(QDir().mkpath(tree.path() + QStringLiteral("/Windows/system32/drivers")));
        const QByteArray oldRoot = qgetenv("SystemRoot");
        qputenv("SystemRoot", (tree.path() + QStringLiteral("/Windows")).toLocal8Bit());
        QCOMPARE(servicepage::locationFolder(QStringLiteral("system32/drivers/kr.sys")),
                 tree.path() + QStringLiteral("/Windows/system32/drivers"));
        QCOMPARE(servicepage::locationFolder(tree.path() + QStringLiteral("/Windows/system32")),
                 tree.path() + QStringLiteral("/Windows/system32"));
        QCOMPARE(servicepage::locationFolder(tree.path() + QStringLiteral("/Windows/x.exe")),
                 tree.path() + QStringLiteral("/Windows"));
        QCOMPARE(servicepage::locationFolder(QString()), QString());
        qputenv("SystemRoot", oldRoot);
    }

    void stateLineBreaksBetweenParts_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("shown");
        // Ten pixels a character: the parts are 7, 10 and 9 characters, the separators 7.
        const QString line = QStringLiteral("状态: 已停止   ·   启动: 自动(延迟)   ·   PID: 4100");
        QTest::newRow("fits") << line << 400 << line;
        QTest::newRow("PID on a line of its own")
            << line << 399 << QStringLiteral("状态: 已停止   ·   启动: 自动(延迟)\nPID: 4100");
        QTest::newRow("a part a line") << line << 200 << QStringLiteral("状态: 已停止\n启动: 自动(延迟)\nPID: 4100");
        QTest::newRow("narrower than a part")
            << line << 50 << QStringLiteral("状态: 已停止\n启动: 自动(延迟)\nPID: 4100");
        QTest::newRow("last two together") << QStringLiteral("状态: 正在启动中的服务   ·   启动: 手动   ·   PID: —")
                                           << 200 << QStringLiteral("状态: 正在启动中的服务\n启动: 手动   ·   PID: —");
    }

    // The detail pane's state line is broken only between its parts, never inside one.
    void stateLineBreaksBetweenParts()
    {
        QFETCH(QString, line);
        QFETCH(int, width);
        QFETCH(QString, shown);
        QCOMPARE(
            servicepage::brokenBetweenParts(line, width, [](const QString &text) { return 10 * int(text.size()); }),
            shown);
    }
};

QTEST_MAIN(TestServiceModel)
#include "tst_servicemodel.moc"
