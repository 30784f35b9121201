// Persistent environment variables over the registry, with the undo texts of the journal.
#include <windows.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <type_traits>
#include <utility>

#include "inventory/environmentservice.h"
#include "platform/regkey.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;
namespace standin = krtest::standin;
using platform::EnvScope;

namespace {

const QString kUserKey = QStringLiteral("Environment");
const QString kSystemKey = QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");

platform::RegKey openScope(EnvScope scope)
{
    platform::RegKey key;
    if (scope == platform::System)
        key.create(HKEY_LOCAL_MACHINE, kSystemKey);
    else
        key.create(HKEY_CURRENT_USER, kUserKey);
    return key;
}

// The broadcasts recorded once those asked for have run (they run off the caller's thread).
int broadcasts()
{
    if (!platform::waitForEnvironmentBroadcast(30000))
        return -1;
    int count = 0;
    for (const QJsonObject &call : standin::calls(QStringLiteral("SendMessageTimeoutW"))) {
        if (call.value(QStringLiteral("text")).toString() == QLatin1String("Environment") &&
            call.value(QStringLiteral("msg")).toInt() == WM_SETTINGCHANGE &&
            call.value(QStringLiteral("flags")).toInt() == SMTO_ABORTIFHUNG &&
            call.value(QStringLiteral("timeout")).toInt() == 1000)
            ++count;
    }
    return count;
}

// findIn points into the caller's list: a list that is gone when the statement ends (the one
// list() returns, used in place) must not be accepted.
template <typename List, typename = void> struct FindsIn : std::false_type {};
template <typename List>
struct FindsIn<List, std::void_t<decltype(EnvironmentService::findIn(std::declval<List>(), QString()))>>
    : std::true_type {};
static_assert(FindsIn<const QList<platform::EnvVar> &>::value);
static_assert(FindsIn<QList<platform::EnvVar> &>::value);
static_assert(!FindsIn<QList<platform::EnvVar>>::value, "a temporary list would leave the pointer dangling");
static_assert(!FindsIn<const QList<platform::EnvVar>>::value, "a temporary list would leave the pointer dangling");

} // namespace

class TestEnvironmentService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The cases change this user's settings, files or system state.
        KR_REQUIRE_THROWAWAY_MACHINE();
    }

    void init()
    {
        standin::setElevated(true);
        standin::clearCalls();
        for (EnvScope scope : {platform::User, platform::System}) {
            platform::RegKey key = openScope(scope);
            key.deleteTree(QString());
        }
    }

    void listsRawValuesOfBothScopes_data()
    {
        QTest::addColumn<int>("scope");
        QTest::newRow("user") << int(platform::User);
        QTest::newRow("system") << int(platform::System);
    }

    void listsRawValuesOfBothScopes()
    {
        QFETCH(int, scope);
        const auto s = static_cast<EnvScope>(scope);
        platform::RegKey key = openScope(s);
        QCOMPARE(key.writeExpandString(QStringLiteral("Path"), QStringLiteral("%USERPROFILE%\\bin;C:\\Tools")),
                 LONG(ERROR_SUCCESS));
        QCOMPARE(key.writeString(QStringLiteral("LANG"), QStringLiteral("zh_CN")), LONG(ERROR_SUCCESS));
        QCOMPARE(key.writeDword(QStringLiteral("Counter"), 7), LONG(ERROR_SUCCESS));
        QCOMPARE(key.writeMultiString(QStringLiteral("Multi"), {QStringLiteral("a"), QStringLiteral("b")}),
                 LONG(ERROR_SUCCESS));
        // Extra NULs at the end are not part of the value.
        QCOMPARE(key.writeBinary(QStringLiteral("Padded"), platform::RegKey::toWideBytes(QStringLiteral("v\0\0"), true),
                                 REG_SZ),
                 LONG(ERROR_SUCCESS));
        QCOMPARE(key.writeString(QStringLiteral("中文变量"), QStringLiteral("值")), LONG(ERROR_SUCCESS));

        const QList<platform::EnvVar> vars = EnvironmentService::instance().list(s);
        // The registry enumerates in an order of its own (Windows promises none; Wine's is
        // by name), so the rows are looked up by name.
        QStringList names;
        for (const platform::EnvVar &var : vars)
            names.append(var.name);
        names.sort();
        QCOMPARE(names, QStringList({QStringLiteral("LANG"), QStringLiteral("Padded"), QStringLiteral("Path"),
                                     QStringLiteral("中文变量")}));
        const platform::EnvVar *path = EnvironmentService::findIn(vars, QStringLiteral("PATH"));
        QVERIFY(path);
        QCOMPARE(path->name, QStringLiteral("Path"));
        QCOMPARE(path->value, QStringLiteral("%USERPROFILE%\\bin;C:\\Tools"));
        QVERIFY(path->expandable);
        const platform::EnvVar *lang = EnvironmentService::findIn(vars, QStringLiteral("lang"));
        QVERIFY(lang);
        QCOMPARE(lang->value, QStringLiteral("zh_CN"));
        QVERIFY(!lang->expandable);
        QCOMPARE(EnvironmentService::findIn(vars, QStringLiteral("Padded"))->value, QStringLiteral("v"));
        QCOMPARE(EnvironmentService::findIn(vars, QStringLiteral("中文变量"))->value, QStringLiteral("值"));
        QCOMPARE(EnvironmentService::findIn(vars, QStringLiteral("missing")), nullptr);
    }

    void setAndRemove()
    {
        EnvironmentService &service = EnvironmentService::instance();
        OpResult result = service.setVar(platform::User, QString(), QStringLiteral("x"), false);
        QCOMPARE(result.message, QStringLiteral("变量名不能为空"));
        QVERIFY(!service.removeVar(platform::User, QString()).ok);

        result = service.setVar(platform::User, QStringLiteral("KR_HOME"), QStringLiteral("%USERPROFILE%\\kr"), true);
        QVERIFY(result.ok);
        QCOMPARE(result.message, QStringLiteral("已保存 KR_HOME"));
        QVERIFY(platform::waitForEnvironmentBroadcast(30000));
        platform::RegKey key = openScope(platform::User);
        DWORD type = 0;
        QString value;
        QCOMPARE(key.readString(QStringLiteral("KR_HOME"), &value, &type), LONG(ERROR_SUCCESS));
        QCOMPARE(type, DWORD(REG_EXPAND_SZ));
        QCOMPARE(value, QStringLiteral("%USERPROFILE%\\kr"));

        result = service.removeVar(platform::User, QStringLiteral("KR_HOME"));
        QVERIFY(result.ok);
        QCOMPARE(result.message, QStringLiteral("已删除 KR_HOME"));
        QVERIFY(platform::waitForEnvironmentBroadcast(30000));
        result = service.removeVar(platform::User, QStringLiteral("KR_HOME")); // already gone
        QVERIFY(result.ok);
        QCOMPARE(result.message, QStringLiteral("已删除 KR_HOME"));
        if (standin::available())
            QCOMPARE(broadcasts(), 3); // one per change, none for the refused empty names
    }

    void systemWriteNeedsElevation()
    {
        KR_REQUIRE_STANDIN();
        standin::setElevated(false);
        EnvironmentService &service = EnvironmentService::instance();
        const OpResult set = service.setVar(platform::System, QStringLiteral("KR"), QStringLiteral("1"), false);
        const OpResult removed = service.removeVar(platform::System, QStringLiteral("KR"));
        standin::setElevated(true);
        QVERIFY(!set.ok);
        QCOMPARE(set.message, QStringLiteral("写入注册表失败(可能权限不足)"));
        QVERIFY(!removed.ok);
        QCOMPARE(removed.message, QStringLiteral("删除失败(可能权限不足)"));
        QCOMPARE(broadcasts(), 0);
    }

    void undoTextsRoundTrip()
    {
        QCOMPARE(EnvironmentService::makeUndoTargetId(platform::System, QStringLiteral("Path")),
                 QStringLiteral("system:Path"));
        QCOMPARE(EnvironmentService::makeUndoTargetId(platform::User, QStringLiteral("a:b")),
                 QStringLiteral("user:a:b"));
        QCOMPARE(EnvironmentService::encodeUndoArg(nullptr), QStringLiteral("{\"existed\":false}"));

        EnvironmentService &service = EnvironmentService::instance();
        // Edited variable: undo brings back the old value and its old type.
        QVERIFY(service.setVar(platform::User, QStringLiteral("a:b"), QStringLiteral("%OLD%"), true).ok);
        const QList<platform::EnvVar> before = service.list(platform::User);
        const QString undoArg =
            EnvironmentService::encodeUndoArg(EnvironmentService::findIn(before, QStringLiteral("A:B")));
        QVERIFY(service.setVar(platform::User, QStringLiteral("a:b"), QStringLiteral("new"), false).ok);
        QVERIFY(service.performUndo(QStringLiteral("user:a:b"), undoArg));
        const QList<platform::EnvVar> after = service.list(platform::User);
        QCOMPARE(after.size(), 1);
        QCOMPARE(after.at(0).value, QStringLiteral("%OLD%"));
        QVERIFY(after.at(0).expandable);

        // New variable: undo deletes it.
        QVERIFY(service.setVar(platform::User, QStringLiteral("Fresh"), QStringLiteral("1"), false).ok);
        QVERIFY(service.performUndo(QStringLiteral("user:Fresh"), EnvironmentService::encodeUndoArg(nullptr)));
        const QList<platform::EnvVar> undone = service.list(platform::User);
        QVERIFY(!EnvironmentService::findIn(undone, QStringLiteral("Fresh")));

        // Only the exact scope words count: any other is refused, not taken for the user's.
        QVERIFY(
            !service.performUndo(QStringLiteral("System:Cap"), QStringLiteral("{\"existed\":true,\"value\":\"u\"}")));
        const QList<platform::EnvVar> user = service.list(platform::User);
        const QList<platform::EnvVar> system = service.list(platform::System);
        QVERIFY(!EnvironmentService::findIn(user, QStringLiteral("Cap")));
        QVERIFY(!EnvironmentService::findIn(system, QStringLiteral("Cap")));
    }

    void damagedUndoEntriesChangeNothing_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("argument");
        QTest::newRow("no colon") << "userPath"
                                  << "{\"existed\":false}";
        QTest::newRow("colon first") << ":Path"
                                     << "{\"existed\":false}";
        QTest::newRow("empty name") << "user:"
                                    << "{\"existed\":false}";
        QTest::newRow("other scope") << "machine:Path"
                                     << "{\"existed\":false}";
        QTest::newRow("name with equals sign") << "user:Path=x"
                                               << "{\"existed\":true,\"value\":\"v\"}";
        QTest::newRow("not json") << "user:Path"
                                  << "garbage";
        QTest::newRow("empty argument") << "user:Path"
                                        << "";
        QTest::newRow("array") << "user:Path"
                               << "[false]";
        QTest::newRow("existed missing") << "user:Path"
                                         << "{\"value\":\"x\"}";
        QTest::newRow("existed not a boolean") << "user:Path"
                                               << "{\"existed\":0}";
        QTest::newRow("existed without value") << "user:Path"
                                               << "{\"existed\":true}";
        QTest::newRow("value not a string") << "user:Path"
                                            << "{\"existed\":true,\"value\":5}";
    }

    void damagedUndoEntriesChangeNothing()
    {
        QFETCH(QString, target);
        QFETCH(QString, argument);
        EnvironmentService &service = EnvironmentService::instance();
        QVERIFY(service.setVar(platform::User, QStringLiteral("Path"), QStringLiteral("C:\\keep"), false).ok);
        QVERIFY(!service.performUndo(target, argument));
        const QList<platform::EnvVar> vars = service.list(platform::User);
        const platform::EnvVar *path = EnvironmentService::findIn(vars, QStringLiteral("Path"));
        QVERIFY(path);
        QCOMPARE(path->value, QStringLiteral("C:\\keep"));
    }
};

QTEST_GUILESS_MAIN(TestEnvironmentService)
#include "tst_environmentservice.moc"
