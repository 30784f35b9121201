// The startup-item, installed-program and service read tools through the dispatcher, on the
// stand-in's sample machine (its registry files imported into the test's own empty root) and
// on small entries for the edge cases; empty machines and failing listings.
#include <windows.h>

#include <QFile>
#include <QJsonArray>
#include <QTest>

#include "inventory/uninstallservice.h"
#include "mcp/kelvoranthtools.h"
#include "mcp/mcpserver.h"
#include "standin.h"
#include "testenv.h"
#include "toolcall.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

bool importSample(const char *file)
{
    QFile seed(krtest::sourcePath(QStringLiteral("standin/seed/registry/") + QLatin1String(file)));
    if (!seed.open(QIODevice::ReadOnly))
        return false;
    QString error;
    // The bytes are decoded as UTF-8, so a seed file has to be saved that way; regedit's own
    // version 5 exports are UTF-16 and would need converting first.
    const bool ok = standin::importReg(QString::fromUtf8(seed.readAll()), &error);
    if (!ok)
        qWarning("%s: %s", file, qPrintable(error));
    return ok;
}

// Finds the first entry whose text under `key` equals `value`, by exact, case-sensitive
// comparison. Without a match the result is an empty object, whose fields read as empty text, 0 or
// false through the to...() conversions.
QJsonObject entryNamed(const QJsonArray &entries, const char *key, const QString &value)
{
    for (const QJsonValue &entry : entries)
        if (entry.toObject().value(QLatin1String(key)).toString() == value)
            return entry.toObject();
    return QJsonObject();
}

// Ends in a backslash because the entry's own key name is appended directly. Entries under this
// per-user branch are the ones the tool labels 用户.
const QString kUninstallKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");

} // namespace

// Qt Test runs the slots in the order they are declared, and no slot here removes what an earlier
// one imported. The empty-machine test therefore has to stay ahead of the sample imports, and
// later tests look their entries up by name instead of assuming a fresh registry.
class TestListTools : public QObject
{
    Q_OBJECT

    McpServer m_server;

private slots:
    void initTestCase() { registerKelvoRanthTools(m_server); }

    // Runs after every test function and every data row, also when a check has ended the test
    // early, so an armed failure cannot leak into the next one.
    void cleanup() { standin::clearFaults(); }

    // Before any sample is imported: nothing listed is a result, not a failure.
    void emptyMachine_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("arrayKey");
        QTest::newRow("startup items") << "list_startup_items"
                                       << "startup_items";
        QTest::newRow("installed programs") << "list_uninstall_entries"
                                            << "entries";
    }

    void emptyMachine()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, tool);
        QFETCH(QString, arrayKey);
        const krtest::ToolReply reply = krtest::callTool(m_server, tool);
        QVERIFY2(!reply.isError, qPrintable(reply.text));
        // Comparing the whole object also rules out extra members, and an array that is missing or
        // null instead of empty.
        QCOMPARE(reply.object, (QJsonObject{{"total", 0}, {arrayKey, QJsonArray()}}));
    }

    void startupItemsOfTheSampleMachine()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(importSample("40-startup.reg"));
        // The program is put in place before the listing. Its Run entry has an unquoted path with
        // blanks, and for such a command CreateProcess tries the prefix before each blank first,
        // here C:\Program and C:\Program Files, before it reaches the whole path.
        QVERIFY(!standin::installProgram(QStringLiteral("C:\\Program Files (x86)\\SampleVPN\\agent.exe")).isEmpty());
        const krtest::ToolReply reply = krtest::callTool(m_server, QStringLiteral("list_startup_items"));
        QVERIFY2(!reply.isError, qPrintable(reply.text));
        const QJsonArray items = reply.object.value("startup_items").toArray();
        QCOMPARE(reply.object.value("total").toInt(), items.size());
        QStringList names;
        for (const QJsonValue &item : items)
            names.append(item.toObject().value("name").toString());
        // The Run keys only, machine keys first (the 32-bit programs' after the native one);
        // tasks, services and shell extensions are not what this tool lists.
        QCOMPARE(names, (QStringList{"SecurityHealth", "SampleAudioTray", "SampleVpnAgent", "SampleLegacyScanner",
                                     "SampleChat", "SampleCloudSync", "SampleUpdater"}));

        // A 32-bit program's machine-wide entry: Windows starts it as well.
        QCOMPARE(entryNamed(items, "name", QStringLiteral("SampleLegacyScanner")),
                 (QJsonObject{
                     {"name", "SampleLegacyScanner"},
                     {"command", "\"C:\\Program Files (x86)\\Sample Legacy\\scanner.exe\" /tray"},
                     {"exe_path", "C:\\Program Files (x86)\\Sample Legacy\\scanner.exe"},
                     {"source", "hklm32"},
                     {"source_label", "系统 32"},
                     {"source_path", "HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"},
                     {"enabled", true},
                 }));

        // The native counterpart of the entry above: the same members, but the source and its
        // label drop the 32, and the path has no WOW6432Node. As there, exe_path is the command
        // without its quotes and arguments.
        const QJsonObject machine = entryNamed(items, "name", QStringLiteral("SampleAudioTray"));
        QCOMPARE(machine, (QJsonObject{
                              {"name", "SampleAudioTray"},
                              {"command", "\"C:\\Program Files\\Sample Audio\\AudioTray.exe\" /background"},
                              {"exe_path", "C:\\Program Files\\Sample Audio\\AudioTray.exe"},
                              {"source", "hklm"},
                              {"source_label", "系统"},
                              {"source_path", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
                              {"enabled", true},
                          }));
        const QJsonObject disabledMachine = entryNamed(items, "name", QStringLiteral("SampleVpnAgent"));
        // Compared as a QJsonValue on purpose: a missing entry or member yields Undefined, which
        // differs from false, while toBool() would turn both into false.
        QCOMPARE(disabledMachine.value("enabled"), QJsonValue(false));
        // An expandable value names the program with its references filled in.
        const QString health = entryNamed(items, "name", QStringLiteral("SecurityHealth")).value("exe_path").toString();
        // The Windows directory depends on the machine, so only the end of the path is fixed. A
        // missing entry gives an empty text and fails the endsWith() part.
        QVERIFY2(!health.contains(QLatin1Char('%')) &&
                     health.endsWith(QLatin1String("system32\\SecurityHealthSystray.exe")),
                 qPrintable(health));
        // An unquoted path with blanks names the program Windows would start.
        QCOMPARE(disabledMachine.value("exe_path").toString(),
                 QStringLiteral("C:\\Program Files (x86)\\SampleVPN\\agent.exe"));

        const QJsonObject user = entryNamed(items, "name", QStringLiteral("SampleCloudSync"));
        QCOMPARE(user.value("source").toString(), QStringLiteral("hkcu"));
        QCOMPARE(user.value("source_label").toString(), QStringLiteral("用户"));
        QCOMPARE(user.value("source_path").toString(),
                 QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"));
        QCOMPARE(user.value("enabled"), QJsonValue(true));
        // Disabled by the user in StartupApproved.
        QCOMPARE(entryNamed(items, "name", QStringLiteral("SampleUpdater")).value("enabled"), QJsonValue(false));
        QCOMPARE(entryNamed(items, "name", QStringLiteral("SampleChat")).value("enabled"), QJsonValue(true));
    }

    void installedProgramsOfTheSampleMachine()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(importSample("30-uninstall.reg"));
        // The service is asked directly, after the import, so the tool's reply can be held against
        // the same registry content, entry by entry and in the same order.
        const QList<UninstallEntry> expected = Singleton<UninstallService>::instance().listAll();
        const krtest::ToolReply reply = krtest::callTool(m_server, QStringLiteral("list_uninstall_entries"));
        QVERIFY2(!reply.isError, qPrintable(reply.text));
        const QJsonArray entries = reply.object.value("entries").toArray();
        QCOMPARE(reply.object.value("total").toInt(), entries.size());
        QCOMPARE(entries.size(), expected.size());
        // Two empty lists would pass the size comparison and skip the loop below, so a minimum
        // shows that the sample really was read.
        QVERIFY(entries.size() >= 10);
        for (int i = 0; i < entries.size(); ++i) {
            const QJsonObject entry = entries.at(i).toObject();
            // QJsonObject::keys() returns the names sorted, so the expected list must be
            // alphabetical too. The check runs for each entry, which means that even one with few
            // registry values has to carry all eight members.
            QCOMPARE(entry.keys(), (QStringList{"display_name", "display_version", "install_location", "publisher",
                                                "size_display", "size_kb", "source", "uninstall_string"}));
            QCOMPARE(entry.value("display_name").toString(), expected.at(i).displayName);
            QCOMPARE(entry.value("uninstall_string").toString(), expected.at(i).uninstallString);
        }

        // The size shows the unit in use: 0x2a000 is 172032 KB, and 172032 / 1024 gives the 168 MB
        // expected as size_display.
        const QJsonObject zentro = entryNamed(entries, "display_name", QStringLiteral("Zentro Sync"));
        QCOMPARE(zentro,
                 (QJsonObject{
                     {"display_name", "Zentro Sync"},
                     {"display_version", "3.8.2.1104"},
                     {"publisher", "Zentro Software (sample)"},
                     {"install_location", "C:\\Program Files\\Zentro\\ZentroSync\\"},
                     {"uninstall_string", "\"C:\\Program Files\\Zentro\\ZentroSync\\uninstall.exe\" /uninstall"},
                     {"size_kb", 0x2a000},
                     {"size_display", "168 MB"},
                     {"source", "系统 64"},
                 }));
        QCOMPARE(entryNamed(entries, "display_name", QStringLiteral("Orbis VPN 2.1")).value("source").toString(),
                 QStringLiteral("系统 32"));
        QCOMPARE(entryNamed(entries, "display_name", QStringLiteral("Nimbus Notes 5.4.0")).value("source").toString(),
                 QStringLiteral("用户"));
        QCOMPARE(
            entryNamed(entries, "display_name", QStringLiteral("Nimbus Studio 2024")).value("size_display").toString(),
            QStringLiteral("5.20 GB"));
    }

    void installedProgramSizes_data()
    {
        QTest::addColumn<QString>("sizeValue"); // the EstimatedSize line, empty for none
        QTest::addColumn<qint64>("sizeKb");
        QTest::addColumn<QString>("display");
        // EstimatedSize counts KB. 0xc800 is 51200, and 51200 / 1024 = 50.0 MB with one decimal;
        // 0x1e000 is 122880 or 120 MB, without decimals from 100 MB on; 0x200000 is 2097152, and
        // divided by 1024 twice that is 2.00 GB. An entry without the value reports 0 and a dash.
        QTest::newRow("no size") << QString() << qint64(0) << "—";
        QTest::newRow("under 100 MB") << "dword:0000c800" << qint64(51200) << "50.0 MB";
        QTest::newRow("from 100 MB") << "dword:0001e000" << qint64(122880) << "120 MB";
        QTest::newRow("gigabytes") << "dword:00200000" << qint64(2097152) << "2.00 GB";
    }

    void installedProgramSizes()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, sizeValue);
        QFETCH(qint64, sizeKb);
        QFETCH(QString, display);
        // The row's tag is part of the name, so each row writes a registry key of its own and
        // finds exactly that entry again, although those of earlier rows and the sample may still
        // be listed.
        const QString name = QStringLiteral("Size probe %1 (sample)").arg(QTest::currentDataTag());
        // %2 is used twice, as the key's name and as its DisplayName. The two-argument arg() fills
        // both markers in a single pass, so a percent sign in either text would not be taken for
        // another marker.
        QString reg = QStringLiteral("Windows Registry Editor Version 5.00\n\n[%1%2]\n\"DisplayName\"=\"%2\"\n")
                          .arg(kUninstallKey, name);
        // The line joins the section opened above because it is the last one in the text. Leaving
        // it out tests an absent value, which is not the same input as a dword of 0.
        if (!sizeValue.isEmpty())
            reg += QStringLiteral("\"EstimatedSize\"=%1\n").arg(sizeValue);
        QVERIFY(standin::importReg(reg));
        const krtest::ToolReply reply = krtest::callTool(m_server, QStringLiteral("list_uninstall_entries"));
        QVERIFY2(!reply.isError, qPrintable(reply.text));
        const QJsonObject entry = entryNamed(reply.object.value("entries").toArray(), "display_name", name);
        QCOMPARE(entry.value("size_kb").toInteger(), sizeKb);
        QCOMPARE(entry.value("size_display").toString(), display);
        QCOMPARE(entry.value("source").toString(), QStringLiteral("用户"));
        // Values the entry lacks come out as empty texts, never as missing keys.
        QCOMPARE(entry.value("publisher"), QJsonValue(QString()));
        QCOMPARE(entry.value("install_location"), QJsonValue(QString()));
    }

    void servicesOfTheSampleMachine()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(importSample("20-services.reg"));
        // Set before Spooler is put into its pending state, with a minute to spare, so that it is
        // still starting when the list is read.
        standin::setServicePendingMs(60000);
        QVERIFY(standin::setServiceState(QStringLiteral("BITS"), SERVICE_RUNNING, 4242));
        QVERIFY(standin::setServiceState(QStringLiteral("Dnscache"), SERVICE_RUNNING, 1300));
        QVERIFY(standin::setServiceState(QStringLiteral("Spooler"), SERVICE_START_PENDING, 2024));
        const krtest::ToolReply reply = krtest::callTool(m_server, QStringLiteral("list_services"));
        QVERIFY2(!reply.isError, qPrintable(reply.text));
        const QJsonArray entries = reply.object.value("entries").toArray();
        QCOMPARE(reply.object.value("total").toInt(), entries.size());
        int running = 0;
        for (const QJsonValue &value : entries) {
            const QJsonObject entry = value.toObject();
            QCOMPARE(entry.keys(),
                     (QStringList{"binary_path", "description", "display_name", "name", "pid", "start_type", "state"}));
            // The comparison adds 1 for a match and 0 otherwise; the sum is then checked against
            // the tool's own count.
            running += entry.value("state").toString() == QStringLiteral("运行中");
        }
        // Running services only: a service still starting does not count.
        QCOMPARE(reply.object.value("running").toInt(), running);
        // BITS and Dnscache. The fixed number keeps the check above honest: if the state texts
        // were wrong everywhere, both counts could agree on 0.
        QCOMPARE(running, 2);

        // Drivers are not services of this list.
        QVERIFY(entryNamed(entries, "name", QStringLiteral("Tcpip")).isEmpty());
        const QJsonObject bits = entryNamed(entries, "name", QStringLiteral("BITS"));
        QCOMPARE(bits.value("state").toString(), QStringLiteral("运行中"));
        // BITS and Spooler both start automatically, but only BITS is delayed, so the two expected
        // texts together show that the delay flag is read as well as the start type.
        QCOMPARE(bits.value("start_type").toString(), QStringLiteral("自动(延迟)"));
        QCOMPARE(bits.value("pid").toInteger(), 4242);
        QVERIFY(!bits.value("display_name").toString().isEmpty());
        QVERIFY(!bits.value("binary_path").toString().isEmpty());
        const QJsonObject spooler = entryNamed(entries, "name", QStringLiteral("Spooler"));
        QCOMPARE(spooler.value("state").toString(), QStringLiteral("启动中…"));
        QCOMPARE(spooler.value("start_type").toString(), QStringLiteral("自动"));
        const QJsonObject remote = entryNamed(entries, "name", QStringLiteral("RemoteRegistry"));
        QCOMPARE(remote.value("state").toString(), QStringLiteral("已停止"));
        QCOMPARE(remote.value("start_type").toString(), QStringLiteral("已禁用"));
        // toInteger() would also give 0 for a missing member, but the key check in the loop has
        // already shown that every entry has a pid.
        QCOMPARE(remote.value("pid").toInteger(), 0);
        QCOMPARE(entryNamed(entries, "name", QStringLiteral("W32Time")).value("start_type").toString(),
                 QStringLiteral("手动"));
    }

    void serviceListingFailure_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("message");
        QTest::newRow("no service manager") << "OpenSCManagerW" << 5 << "OpenSCManagerW 失败 (lastError=5)";
        // The message names the size probe, the first of the enumeration's calls. A normal probe
        // also returns FALSE, with ERROR_MORE_DATA, so the row uses another code, 6, which has to
        // be reported as a failure.
        QTest::newRow("enumeration refused")
            << "EnumServicesStatusExW" << 6 << "EnumServicesStatusExW(size probe) 失败 (lastError=6)";
    }

    void serviceListingFailure()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, function);
        QFETCH(int, error);
        QFETCH(QString, message);
        // Armed for one call only, and right before the request, so this listing takes the failure
        // and the repeated request at the end meets a working service manager again.
        standin::failNext(function.toLatin1().constData(), static_cast<DWORD>(error), 1);
        const krtest::ToolReply reply = krtest::callTool(m_server, QStringLiteral("list_services"));
        QVERIFY(reply.isError);
        // Exactly the service's own failure text.
        QCOMPARE(reply.text, QStringLiteral("Tool 'list_services' failed: ") + message);
        QVERIFY(!krtest::callTool(m_server, QStringLiteral("list_services")).isError);
    }
};

// Runs the tests under a QCoreApplication, without a GUI. The .moc include after it is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestListTools)
#include "tst_listtools.moc"
