// System Restore points through the stand-in srclient.dll.
#include <windows.h>

#include <QJsonObject>
#include <QTest>

#include "platform/restorepoint.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

class TestRestorePoint : public QObject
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
        if (!standin::available())
            return;
        QVERIFY(standin::setRestorePointState({}));
        standin::clearCalls();
    }

    // On Windows itself (and under Wine): the component is found in the system folder, where
    // the loading now looks exclusively.
    void componentOfThisSystem()
    {
        if (standin::available())
            QSKIP("the stand-in's component is covered by the cases below");
        const platform::RestorePointResult result = platform::createRestorePoint(QStringLiteral("KelvoRanth 测试"));
        if (result.message.startsWith(QStringLiteral("无法加载系统还原组件")))
            QSKIP("this system has no System Restore component in its system folder (Wine ships none)");
        QVERIFY2(!result.message.contains(QStringLiteral("SRSetRestorePointW")), qPrintable(result.message));
        QVERIFY2(!result.message.isEmpty(), "no outcome reported");
    }

    void beginAndEndArePaired()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(standin::setRestorePointState({{QStringLiteral("nextSequence"), 41}}));
        const platform::RestorePointResult result = platform::createRestorePoint(QStringLiteral("KelvoRanth 修改前"));
        QCOMPARE(result.status, 0);
        QCOMPARE(result.sequenceNumber, qint64(41));
        QCOMPARE(result.message, QStringLiteral("系统还原点已就绪(若近期已存在还原点, Windows 会复用而非重复创建)"));
        const QList<QJsonObject> calls = standin::calls(QStringLiteral("SRSetRestorePointW"));
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(0).value(QStringLiteral("eventType")).toInt(), 100);
        QCOMPARE(calls.at(0).value(QStringLiteral("type")).toInt(), 12);
        QCOMPARE(calls.at(0).value(QStringLiteral("sequence")).toInt(), 0);
        QCOMPARE(calls.at(0).value(QStringLiteral("description")).toString(), QStringLiteral("KelvoRanth 修改前"));
        QCOMPARE(calls.at(1).value(QStringLiteral("eventType")).toInt(), 101);
        QCOMPARE(calls.at(1).value(QStringLiteral("sequence")).toInt(), 41);
        QCOMPARE(calls.at(1).value(QStringLiteral("description")).toString(), QStringLiteral("KelvoRanth 修改前"));
        // The elevated program loads the restore component from the system folder only, never
        // through the search by bare name (which also looks in the program's own folder).
        QVERIFY(standin::calls(QStringLiteral("LoadLibraryW")).isEmpty());
        const QList<QJsonObject> loads = standin::calls(QStringLiteral("LoadLibraryExW"));
        QCOMPARE(loads.size(), 1);
        QCOMPARE(loads.first().value(QStringLiteral("name")).toString(), QStringLiteral("srclient.dll"));
        QCOMPARE(loads.first().value(QStringLiteral("flags")).toInteger(), qint64(LOAD_LIBRARY_SEARCH_SYSTEM32));
        // The library is released and the apartment balanced.
        QCOMPARE(standin::calls(QStringLiteral("FreeLibrary")).size(), 1);
        QCOMPARE(standin::calls(QStringLiteral("CoUninitialize")).size(), 1);
        // A second request within Windows' interval reports the same.
        QCOMPARE(platform::createRestorePoint(QStringLiteral("again")).status, 0);
    }

    void descriptionIsCutAt255Characters_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("sent");
        QTest::newRow("empty") << 0 << 0;
        QTest::newRow("255") << 255 << 255;
        QTest::newRow("300") << 300 << 255;
    }

    void descriptionIsCutAt255Characters()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(int, length);
        QFETCH(int, sent);
        QString description;
        for (int i = 0; i < length; ++i)
            description.append(QChar(u'a' + i % 26));
        QCOMPARE(platform::createRestorePoint(description).status, 0);
        const QJsonObject begin = standin::calls(QStringLiteral("SRSetRestorePointW")).value(0);
        QCOMPARE(begin.value(QStringLiteral("description")).toString(), description.left(sent));
        QVERIFY(begin.value(QStringLiteral("terminated")).toBool());
    }

    void failures_data()
    {
        QTest::addColumn<QJsonObject>("state");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("calls");
        QTest::newRow("switched off") << QJsonObject{{QStringLiteral("mode"), QStringLiteral("disabled")}} << 1
                                      << "系统还原未启用 —— 请在「系统属性 → 系统保护」中为系统盘开启后再试" << 1;
        QTest::newRow("other failure") << QJsonObject{{QStringLiteral("mode"), QStringLiteral("fail")},
                                                      {QStringLiteral("code"), 1460}}
                                       << 3 << "创建系统还原点失败(错误码 1460) —— 系统还原服务可能被禁用或处于安全模式"
                                       << 1;
        QTest::newRow("no library") << QJsonObject{{QStringLiteral("mode"), QStringLiteral("missing-library")}} << 3
                                    << "无法加载系统还原组件(srclient.dll) —— 当前系统可能不支持系统还原" << 0;
        QTest::newRow("no function") << QJsonObject{{QStringLiteral("mode"), QStringLiteral("missing-function")}} << 3
                                     << "系统还原接口不可用(SRSetRestorePointW 缺失)" << 0;
    }

    void failures()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QJsonObject, state);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(int, calls);
        QVERIFY(standin::setRestorePointState(state));
        const platform::RestorePointResult result = platform::createRestorePoint(QStringLiteral("x"));
        QCOMPARE(result.status, status);
        QCOMPARE(result.message, message);
        QCOMPARE(result.sequenceNumber, qint64(0));
        QCOMPARE(standin::calls(QStringLiteral("SRSetRestorePointW")).size(), calls);
        const bool loaded = state.value(QStringLiteral("mode")).toString() != QLatin1String("missing-library");
        QCOMPARE(standin::calls(QStringLiteral("FreeLibrary")).size(), loaded ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestRestorePoint)
#include "tst_restorepoint.moc"
