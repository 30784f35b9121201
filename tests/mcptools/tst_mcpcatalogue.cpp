// The tool catalogue: tools/list against the catalogue's golden file (names, descriptions and
// schemas exactly; order free), re-registration, and get_app_info.
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QTest>

#include "base/appfolders.h"
#include "base/appidentity.h"
#include "mcp/kelvoranthtools.h"
#include "mcp/mcpserver.h"
#include "toolcall.h"

using namespace kelvoranth;

namespace {

// Indexes tool objects by name so the order of the list stops mattering. A name that occurs twice
// leaves only its last object, so a caller that wants to notice duplicates must count the array
// itself.
QHash<QString, QJsonObject> byName(const QJsonArray &tools)
{
    QHash<QString, QJsonObject> map;
    for (const QJsonValue &tool : tools)
        map.insert(tool.toObject().value(QStringLiteral("name")).toString(), tool.toObject());
    return map;
}

// Asks through a JSON-RPC request, so the tests see the tools as the server answers them. An error
// reply has no result member and comes back as an empty array, which the callers' name and size
// checks then reject.
QJsonArray listedTools(McpServer &server)
{
    const QJsonObject reply =
        server.handleRequest(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                         {QStringLiteral("id"), 1},
                                         {QStringLiteral("method"), QStringLiteral("tools/list")}},
                             {});
    return reply.value(QStringLiteral("result")).toObject().value(QStringLiteral("tools")).toArray();
}

// QJsonObject keeps its members sorted by name, so two objects with equal content give equal bytes
// in whatever order they were built. The order inside arrays still counts.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// m_golden is filled once in initTestCase, which runs before the data functions, and is only read
// after that. Every test builds a server of its own, so no registration carries over.
class TestMcpCatalogue : public QObject
{
    Q_OBJECT

    QHash<QString, QJsonObject> m_golden;

private slots:
    void initTestCase()
    {
        // Has to come before the appInfo test, which compares the reply with the organization
        // domain and data folder of the running application.
        applyApplicationIdentity();
        QFile file(QStringLiteral(":/golden/tools.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        // fromJson() returns an empty document for broken input; without this check the cause
        // would show up only as a wrong number of tools.
        QCOMPARE(error.error, QJsonParseError::NoError);
        m_golden = byName(document.object().value(QStringLiteral("tools")).toArray());
        // Counted after indexing, so a name repeated in the golden file makes this fail too. When
        // a tool is added or removed, the file, this number and the one in
        // listsExactlyTheCatalogueOnce change together.
        QCOMPARE(m_golden.size(), 21);
    }

    void listsTheCatalogue_data()
    {
        QTest::addColumn<QString>("name");
        // One row per golden tool, so a difference is reported under the tool's name and the other
        // tools are still checked. The hash gives no fixed order, and the rows do not depend on
        // one.
        for (auto it = m_golden.cbegin(); it != m_golden.cend(); ++it)
            QTest::newRow(qPrintable(it.key())) << it.key();
    }

    void listsTheCatalogue()
    {
        QFETCH(QString, name);
        McpServer server;
        registerKelvoRanthTools(server);
        const QHash<QString, QJsonObject> listed = byName(listedTools(server));
        QVERIFY2(listed.contains(name), qPrintable(name));
        const QJsonObject tool = listed.value(name);
        const QJsonObject expected = m_golden.value(name);
        QCOMPARE(tool.keys(), expected.keys());
        // The texts first, so a wrong character shows as a readable difference.
        QCOMPARE(tool.value(QStringLiteral("description")).toString(),
                 expected.value(QStringLiteral("description")).toString());
        const QJsonObject properties =
            tool.value(QStringLiteral("inputSchema")).toObject().value(QStringLiteral("properties")).toObject();
        const QJsonObject expectedProperties =
            expected.value(QStringLiteral("inputSchema")).toObject().value(QStringLiteral("properties")).toObject();
        // The argument names are settled before the loop reads their descriptions, so a missing
        // argument is reported as such and not as an empty text.
        QCOMPARE(properties.keys(), expectedProperties.keys());
        for (const QString &argument : expectedProperties.keys())
            QCOMPARE(properties.value(argument).toObject().value(QStringLiteral("description")).toString(),
                     expectedProperties.value(argument).toObject().value(QStringLiteral("description")).toString());
        // The final comparison covers whatever the readable ones above left out, such as the
        // remaining parts of inputSchema.
        QCOMPARE(compact(tool), compact(expected));
    }

    void listsExactlyTheCatalogueOnce()
    {
        McpServer server;
        registerKelvoRanthTools(server);
        // A second registration replaces every entry with an identical one.
        registerKelvoRanthTools(server);
        const QJsonArray tools = listedTools(server);
        // Taken from the array and not from byName(), which would hide a tool that is listed
        // twice.
        QCOMPARE(tools.size(), 21);
        QStringList names = byName(tools).keys();
        QStringList expected = m_golden.keys();
        // The keys come out of two separate hashes in no defined order, so both lists are sorted
        // before they are compared.
        names.sort();
        expected.sort();
        QCOMPARE(names, expected);
    }

    void appInfo_data()
    {
        // The column holds a QJsonValue and not an object, because only a value can also be
        // Undefined, which stands for a request without the member.
        QTest::addColumn<QJsonValue>("arguments");
        QTest::newRow("no arguments member") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("empty arguments") << QJsonValue(QJsonObject());
        QTest::newRow("arguments it does not read") << QJsonValue(
            QJsonObject{{QStringLiteral("verbose"), true}, {QStringLiteral("name"), QStringLiteral("x")}});
    }

    void appInfo()
    {
        QFETCH(QJsonValue, arguments);
        McpServer server;
        registerKelvoRanthTools(server);
        const krtest::ToolReply reply = krtest::callTool(server, QStringLiteral("get_app_info"), arguments);
        QVERIFY2(!reply.isError, qPrintable(reply.text));
        const QJsonObject info = reply.object;
        QStringList keys = info.keys();
        QCOMPARE(keys, (QStringList{"data_dir", "description", "executable", "kernel_version", "name", "organization",
                                    "platform", "qt_version", "version"}));
        QCOMPARE(info.value("name").toString(), QStringLiteral("KelvoRanth"));
        // A fixed text: raising the program's version means changing it here as well.
        QCOMPARE(info.value("version").toString(), QStringLiteral("0.3.0"));
        QCOMPARE(info.value("organization").toString(), QString::fromLatin1(kOrganizationDomain));
        // Together with the line above, this ties the constant, the running application and the
        // reply to one another.
        QCOMPARE(info.value("organization").toString(), QCoreApplication::organizationDomain());
        QCOMPARE(info.value("platform").toString(), QSysInfo::prettyProductName());
        QCOMPARE(info.value("kernel_version").toString(), QSysInfo::kernelVersion());
        // The Qt the program actually runs with, not a fixed text.
        QCOMPARE(info.value("qt_version").toString(), QString::fromLatin1(qVersion()));
        QCOMPARE(info.value("data_dir").toString(), appDataPath());
        // The comparison above would follow any change in appDataPath(). The literal ending pins
        // the organization and application folders themselves, so a change that moves users' data
        // is noticed.
        QVERIFY(info.value("data_dir").toString().endsWith(QStringLiteral("KelvoRanth/KelvoRanth")));
        QCOMPARE(info.value("executable").toString(), QCoreApplication::applicationFilePath());
        QCOMPARE(info.value("description").toString(),
                 QStringLiteral("KelvoRanth 系统医生 — 进程/启动项/网络/卸载/大文件 五合一诊断工具"));
        // The dispatcher's indented form of the object.
        QVERIFY(reply.text.startsWith(QStringLiteral("{\n    \"data_dir\": ")));
    }
};

// The application object made here is also what supplies the executable path compared in appInfo.
QTEST_GUILESS_MAIN(TestMcpCatalogue)
#include "tst_mcpcatalogue.moc"
