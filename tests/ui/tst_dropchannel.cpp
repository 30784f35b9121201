// The drop channel's messages, the rule that places the drop host's overlay and the one that
// starts the host again or gives up, without sockets or windows.
#include <QJsonDocument>
#include <QTest>

#include "base/dropchannel.h"
#include "ui/shell/drophoststarts.h"
#include "ui/shell/dropoverlayrule.h"

using namespace kelvoranth;

Q_DECLARE_METATYPE(drop::Geometry)

namespace {

QJsonObject objectOf(const QByteArray &line)
{
    QJsonObject object;
    drop::messageType(line, &object);
    return object;
}

} // namespace

class TestDropChannel : public QObject
{
    Q_OBJECT

private slots:
    void geometryMessage()
    {
        const drop::Geometry shown{-1200, 40, 812, 126, true, QStringLiteral("#F5F6F8")};
        const QByteArray line = drop::encodeGeometry(shown);
        QVERIFY(!line.contains('\n'));
        QVERIFY(!line.contains(' '));
        const QJsonObject object = objectOf(line);
        QCOMPARE(object.value(QLatin1String("type")).toString(), QStringLiteral("geometry"));
        QVERIFY(object.value(QLatin1String("x")).isDouble());
        QVERIFY(object.value(QLatin1String("visible")).isBool());
        QCOMPARE(drop::decodeGeometry(object), shown);

        const QJsonObject hidden = objectOf(drop::encodeGeometry(drop::Geometry()));
        QCOMPARE(hidden.value(QLatin1String("w")).toInt(-1), 0);
        QCOMPARE(hidden.value(QLatin1String("visible")).toBool(true), false);
        QCOMPARE(hidden.value(QLatin1String("bg")).toString(QStringLiteral("?")), QString());
    }

    void geometryReadLeniently_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<drop::Geometry>("geometry");
        QTest::newRow("missing fields") << QByteArray("{\"type\":\"geometry\",\"x\":5}")
                                        << drop::Geometry{5, 0, 0, 0, false, QString()};
        QTest::newRow("mistyped fields")
            << QByteArray(
                   "{\"type\":\"geometry\",\"x\":\"5\",\"y\":true,\"w\":10,\"h\":20,\"visible\":\"true\",\"bg\":3}")
            << drop::Geometry{0, 0, 10, 20, false, QString()};
    }

    void geometryReadLeniently()
    {
        QFETCH(QByteArray, line);
        QFETCH(drop::Geometry, geometry);
        QCOMPARE(drop::decodeGeometry(objectOf(line)), geometry);
    }

    void pathsMessages_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("mixed")
            << QByteArray("{\"type\":\"paths\",\"paths\":[\"/a\",1,\"\",null,{\"p\":\"/x\"},[\"/y\"],\"/b\"]}")
            << QStringList{QStringLiteral("/a"), QStringLiteral("/b")};
        QTest::newRow("empty array") << QByteArray("{\"type\":\"paths\",\"paths\":[]}") << QStringList{};
        QTest::newRow("not an array") << QByteArray("{\"type\":\"paths\",\"paths\":\"/a\"}") << QStringList{};
        QTest::newRow("unicode") << QByteArray("{\"type\":\"paths\",\"paths\":[\"C:/用户/文档/报告.docx\"]}")
                                 << QStringList{QStringLiteral("C:/用户/文档/报告.docx")};
    }

    void pathsMessages()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, paths);
        QCOMPARE(drop::decodePaths(objectOf(line)), paths);
        QCOMPARE(drop::decodePaths(objectOf(drop::encodePaths(paths))), paths);
    }

    // What a drop may bring: a file of a local drive, by its full path. A program that takes the
    // drop host's place sends whatever it likes.
    void acceptablePaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<bool>("posix");
        QTest::newRow("drive, backslashes") << QStringLiteral("C:\\Users\\me\\a.txt") << true << true;
        QTest::newRow("drive, slashes") << QStringLiteral("d:/数据/报告 1.docx") << true << true;
        QTest::newRow("a system file is still a local file")
            << QStringLiteral("C:/Windows/System32/config/SAM") << true << true;
        QTest::newRow("UNC") << QStringLiteral("\\\\attacker\\share\\x") << false << false;
        QTest::newRow("UNC with slashes") << QStringLiteral("//attacker/share/x") << false << false;
        QTest::newRow("long-path prefix") << QStringLiteral("\\\\?\\C:\\x") << false << false;
        QTest::newRow("device") << QStringLiteral("\\\\.\\PhysicalDrive0") << false << false;
        QTest::newRow("device name as a step") << QStringLiteral("C:\\temp\\nul.txt") << false << false;
        QTest::newRow("COM port as a step") << QStringLiteral("C:/x/COM1") << false << false;
        QTest::newRow("stream") << QStringLiteral("C:\\a.txt:hidden") << false << false;
        QTest::newRow("relative") << QStringLiteral("relative\\..\\x") << false << false;
        QTest::newRow("drive-relative") << QStringLiteral("C:x.txt") << false << false;
        QTest::newRow("up a step") << QStringLiteral("C:\\a\\..\\Windows\\x") << false << false;
        QTest::newRow("this step") << QStringLiteral("C:/a/./b") << false << false;
        QTest::newRow("line break") << QStringLiteral("C:/a\nC:/b") << false << false;
        QTest::newRow("direction override") << QStringLiteral("C:/invoice\u202Efdp.exe") << false << false;
        QTest::newRow("empty") << QString() << false << false;
        QTest::newRow("POSIX absolute") << QStringLiteral("/home/me/a b.txt") << false << true;
        QTest::newRow("POSIX up a step") << QStringLiteral("/home/../etc/shadow") << false << false;
        QTest::newRow("POSIX relative") << QStringLiteral("a/b") << false << false;
    }
    void acceptablePaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, windows);
        QFETCH(bool, posix);
        QCOMPARE(drop::isAcceptablePath(path, drop::PathRules::Windows), windows);
        QCOMPARE(drop::isAcceptablePath(path, drop::PathRules::WindowsAndPosix), posix);
    }

    void keys()
    {
        const QByteArray first = drop::newKey();
        const QByteArray second = drop::newKey();
        QCOMPARE(first.size(), 64);
        QVERIFY(first != second);
        QVERIFY(drop::keysMatch(first, first));
        QVERIFY(!drop::keysMatch(first, second));
        QVERIFY(!drop::keysMatch(first, first.left(63)));
        QVERIFY(!drop::keysMatch(QByteArray(), QByteArray()));
        QCOMPARE(drop::decodeKey(objectOf(drop::encodeKey(first))), first);
        QCOMPARE(drop::decodeKey(objectOf("{\"type\":\"paths\",\"key\":\"ab\"}")), QByteArray());
        QCOMPARE(drop::decodeKey(objectOf("{\"type\":\"key\",\"key\":12}")), QByteArray());
    }

    void messageTypes_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("type");
        QTest::newRow("geometry") << QByteArray("{\"type\":\"geometry\"}") << QStringLiteral("geometry");
        QTest::newRow("case kept") << QByteArray("{\"type\":\"Paths\"}") << QStringLiteral("Paths");
        QTest::newRow("no type") << QByteArray("{\"paths\":[]}") << QString();
        QTest::newRow("type not a string") << QByteArray("{\"type\":1}") << QString();
        QTest::newRow("array") << QByteArray("[\"type\"]") << QString();
        QTest::newRow("garbage") << QByteArray("{type") << QString();
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void messageTypes()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, type);
        QJsonObject object;
        QCOMPARE(drop::messageType(line, &object), type);
    }

    void lineBuffer()
    {
        drop::LineBuffer buffer;
        QByteArray line;
        buffer.append("{\"a\":1}\n{\"b\"");
        QVERIFY(buffer.takeLine(&line));
        QCOMPARE(line, QByteArray("{\"a\":1}"));
        QVERIFY(!buffer.takeLine(&line));
        QCOMPARE(buffer.pendingBytes(), qsizetype(4));
        buffer.append(":2}\n\n");
        QVERIFY(buffer.takeLine(&line));
        QCOMPARE(line, QByteArray("{\"b\":2}"));
        QVERIFY(buffer.takeLine(&line));
        QCOMPARE(line, QByteArray());
        QVERIFY(!buffer.takeLine(&line));
        QCOMPARE(buffer.pendingBytes(), qsizetype(0));
    }

    // The overlay's rule. Zone (100, 200) 300 x 120: the grown rectangle reaches from
    // (60, 160) to (439, 359), edges included.
    void overlayRule_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<bool>("inFront");
        QTest::addColumn<bool>("button");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<bool>("overOwn");
        QTest::addColumn<bool>("visible");
        // Which questions are asked: d dialog or popup of ours, f front, b button, c cursor,
        // o window under the pointer.
        QTest::addColumn<QString>("asked");

        QTest::newRow("in front") << true << false << true << false << QPoint() << false << true << "df";
        QTest::newRow("zone not shown") << false << false << true << true << QPoint(200, 250) << true << false << "";
        QTest::newRow("in front with a message box of ours")
            << true << true << true << false << QPoint() << false << false << "d";
        QTest::newRow("drag over the zone with a menu of ours open")
            << true << true << false << true << QPoint(200, 250) << true << false << "d";
        QTest::newRow("behind, no drag") << true << false << false << false << QPoint(200, 250) << true << false
                                         << "dfb";
        QTest::newRow("drag over the zone")
            << true << false << false << true << QPoint(200, 250) << true << true << "dfbco";
        QTest::newRow("drag over another program")
            << true << false << false << true << QPoint(200, 250) << false << false << "dfbco";
        QTest::newRow("drag at the grown top-left corner")
            << true << false << false << true << QPoint(60, 160) << true << true << "dfbco";
        QTest::newRow("drag at the grown bottom-right corner")
            << true << false << false << true << QPoint(439, 359) << true << true << "dfbco";
        QTest::newRow("drag one pixel left of the margin")
            << true << false << false << true << QPoint(59, 250) << true << false << "dfbc";
        QTest::newRow("drag one pixel below the margin")
            << true << false << false << true << QPoint(200, 360) << true << false << "dfbc";
    }

    void overlayRule()
    {
        QFETCH(bool, shown);
        QFETCH(bool, dialog);
        QFETCH(bool, inFront);
        QFETCH(bool, button);
        QFETCH(QPoint, cursor);
        QFETCH(bool, overOwn);
        QFETCH(bool, visible);
        QFETCH(QString, asked);

        QString questions;
        drop::OverlayFacts facts;
        facts.zoneShown = shown;
        facts.zone = QRect(100, 200, 300, 120);
        facts.background = QStringLiteral("#FFFFFF");
        facts.dialogOrPopupOpen = [&] {
            questions += QLatin1Char('d');
            return dialog;
        };
        facts.windowInFront = [&] {
            questions += QLatin1Char('f');
            return inFront;
        };
        facts.buttonDown = [&] {
            questions += QLatin1Char('b');
            return button;
        };
        facts.cursor = [&] {
            questions += QLatin1Char('c');
            return cursor;
        };
        facts.pointerOverOwnOrHost = [&] {
            questions += QLatin1Char('o');
            return overOwn;
        };
        const drop::Geometry geometry = drop::decideOverlay(facts);
        const drop::Geometry expected =
            visible ? drop::Geometry{100, 200, 300, 120, true, QStringLiteral("#FFFFFF")} : drop::Geometry();
        QCOMPARE(geometry, expected);
        QCOMPARE(questions, asked);
    }

    // The supervision as the broker runs it: a start at launch, a look every 3 s, a start
    // again when no host is connected and 8 s have passed since the last start; starting
    // stops after three starts in a row that never brought a host. Events: "launch@t" (the
    // first start), "look@t" (no host connected; a Start is followed by the start itself, as
    // the broker does), "up@t" (a look while a host is connected), "connect" (a started host
    // connected). `steps`: one letter per look, W wait, S start, G give up.
    void hostStarts_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("gaveUp");

        auto looks = [](int from, int to) {
            QStringList list;
            for (int t = from; t <= to; t += 3000)
                list << QStringLiteral("look@%1").arg(t);
            return list;
        };
        QTest::newRow("a host that never connects: three starts, then one give-up")
            << (QStringList{QStringLiteral("launch@0")} + looks(3000, 36000)) << "WWSWWSWWGWWW" << true;
        QTest::newRow("8 s to the millisecond")
            << QStringList{QStringLiteral("launch@0"), QStringLiteral("look@7999"), QStringLiteral("look@8000"),
                           QStringLiteral("look@15999"), QStringLiteral("look@16000")}
            << "WSWS" << false;
        QTest::newRow("a host that connects is left alone")
            << QStringList{QStringLiteral("launch@0"), QStringLiteral("connect"), QStringLiteral("up@9000"),
                           QStringLiteral("up@60000")}
            << "WW" << false;
        QTest::newRow("the count begins again after a connected host")
            << (QStringList{QStringLiteral("launch@0"), QStringLiteral("look@9000"), QStringLiteral("connect"),
                            QStringLiteral("up@12000")} +
                looks(18000, 48000))
            << "SWSWWSWWSWWGW" << true;
        QTest::newRow("a host that connects late lifts the give-up")
            << (QStringList{QStringLiteral("launch@0")} + looks(3000, 27000) +
                QStringList{QStringLiteral("connect"), QStringLiteral("up@30000"), QStringLiteral("look@33000")})
            << "WWSWWSWWGWS" << false;
        QTest::newRow("a look while the host is up starts nothing, even when 8 s passed")
            << QStringList{QStringLiteral("launch@0"), QStringLiteral("up@9000"), QStringLiteral("up@30000"),
                           QStringLiteral("look@33000")}
            << "WWS" << false;
    }

    void hostStarts()
    {
        QFETCH(QStringList, events);
        drop::HostStarts starts(8000);
        QString steps;
        for (const QString &event : std::as_const(events)) {
            const QString name = event.section(QLatin1Char('@'), 0, 0);
            const qint64 at = event.section(QLatin1Char('@'), 1).toLongLong();
            if (name == QLatin1String("launch")) {
                starts.started(at);
            } else if (name == QLatin1String("connect")) {
                starts.connected();
            } else {
                const drop::HostStarts::Step step = starts.tick(at, name == QLatin1String("up"));
                steps += step == drop::HostStarts::Step::Start    ? QLatin1Char('S')
                         : step == drop::HostStarts::Step::GiveUp ? QLatin1Char('G')
                                                                  : QLatin1Char('W');
                if (step == drop::HostStarts::Step::Start)
                    starts.started(at);
            }
        }
        QTEST(steps, "steps");
        QTEST(starts.gaveUp(), "gaveUp");
    }
};

QTEST_MAIN(TestDropChannel)
#include "tst_dropchannel.moc"
