// What the user gave as a path becomes exactly the name acted on, or is refused in words: quoted
// text is taken as quoted, a device form is cleaned up as a plain path but keeps each name as
// written, and what depends on a current drive or folder names nothing.
#include <QTest>
#include <QUrl>

#include "base/givenpath.h"

using kelvoranth::GivenAs;
using kelvoranth::GivenPath;
using kelvoranth::takeGivenPath;

namespace {

const QString kRooted =
    QStringLiteral("不是完整路径: 以 \\ 开头的路径取决于当前所在的驱动器, 请写出盘符, 例如 C:\\文件夹");
const QString kRelative = QStringLiteral("不是完整路径: 请写出从盘符开始的路径, 例如 C:\\文件夹\\文件名");
const QString kForms = QStringLiteral(
    "不是完整路径: 只支持 C:\\…、\\\\服务器\\共享\\…、\\\\?\\C:\\… 和 \\\\?\\UNC\\服务器\\共享\\… 形式的路径");
const QString kStream = QStringLiteral("不是完整路径: 名称中不能有 \":\" (它指的是文件中的数据流, 不是文件)");
const QString kSpelled =
    QStringLiteral("不是完整路径: \\\\?\\ 形式的路径按原样使用, 其中不能有 \".\"、\"..\"、空的名称或 /");

} // namespace

class TestGivenPath : public QObject
{
    Q_OBJECT

private slots:
    void takesExactlyTheNameGiven_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("line"); // pasted or typed, else one name as handed over
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("endTrimmed");

        const auto name = [](const char *label, const QString &given, const QString &path) {
            QTest::newRow(label) << given << false << path << QString() << false;
        };
        const auto refusedName = [](const char *label, const QString &given, const QString &refusal) {
            QTest::newRow(label) << given << false << QString() << refusal << false;
        };

        // The accepted forms, each name as written.
        name("drive, trailing blank", QStringLiteral("C:\\x\\b "), QStringLiteral("C:/x/b "));
        name("drive, forward slashes, trailing period", QStringLiteral("C:/x/a."), QStringLiteral("C:/x/a."));
        name("drive, cleaned up", QStringLiteral("C:\\x\\\\y\\.\\z\\..\\a."), QStringLiteral("C:/x/y/a."));
        name("drive root", QStringLiteral("d:\\"), QStringLiteral("d:/"));
        name("share", QStringLiteral("\\\\server\\share\\dir\\b "), QStringLiteral("//server/share/dir/b "));
        name("as spelled, drive", QStringLiteral("\\\\?\\C:\\x\\a."), QStringLiteral("C:/x/a."));
        name("as spelled, share", QStringLiteral("\\\\?\\UNC\\server\\share\\nul"),
             QStringLiteral("//server/share/nul"));
        name("device form, trailing period", QStringLiteral("\\\\.\\C:\\x\\a."), QStringLiteral("C:/x/a."));
        name("device form, forward slashes, trailing blank", QStringLiteral("//./C:/wc9/r3/b "),
             QStringLiteral("C:/wc9/r3/b "));
        name("device form with '?' and a forward slash", QStringLiteral("//?/C:/x/a."), QStringLiteral("C:/x/a."));
        name("device form, cleaned up", QStringLiteral("\\\\.\\C:\\x\\..\\y\\a."), QStringLiteral("C:/y/a."));
        name("device form, share", QStringLiteral("\\\\.\\UNC\\server\\share\\x"), QStringLiteral("//server/share/x"));

        // What names no file the user can see.
        refusedName("rooted at the current drive", QStringLiteral("\\wc9\\r3\\a."), kRooted);
        refusedName("drive-relative", QStringLiteral("C:x\\a."),
                    QStringLiteral("不是完整路径: \"C:\" 后面的路径取决于该驱动器的当前文件夹, 请在盘符后写 \\, "
                                   "例如 C:\\文件夹"));
        refusedName("a drive alone", QStringLiteral("C:"),
                    QStringLiteral("不是完整路径: \"C:\" 后面的路径取决于该驱动器的当前文件夹, 请在盘符后写 \\, "
                                   "例如 C:\\文件夹"));
        refusedName("the system's own form", QStringLiteral("\\??\\C:\\x\\a"),
                    QStringLiteral("不是完整路径: \\??\\ 是系统内部的写法, 请写成 C:\\… 或 \\\\?\\C:\\…"));
        refusedName("relative", QStringLiteral("x\\a"), kRelative);
        refusedName("relative to the current folder", QStringLiteral(".\\a"), kRelative);
        refusedName("above the drive's root", QStringLiteral("C:\\..\\x"),
                    QStringLiteral("不是完整路径: 其中的 \"..\" 超出了驱动器的根目录"));
        refusedName("device form above the drive's root", QStringLiteral("\\\\.\\C:\\..\\D:\\x"),
                    QStringLiteral("不是完整路径: 其中的 \"..\" 超出了驱动器的根目录"));
        refusedName("above the share's root", QStringLiteral("\\\\server\\share\\..\\other\\x"),
                    QStringLiteral("不是完整路径: 其中的 \"..\" 超出了共享的根目录"));
        refusedName("a server without a share", QStringLiteral("\\\\server"),
                    QStringLiteral("不是完整路径: 网络共享上的路径要写成 \\\\服务器\\共享\\…"));
        refusedName("as spelled, with '..'", QStringLiteral("\\\\?\\C:\\x\\..\\y"), kSpelled);
        refusedName("as spelled, an empty name", QStringLiteral("\\\\?\\C:\\x\\\\y"), kSpelled);
        refusedName("as spelled, a forward slash", QStringLiteral("\\\\?\\C:\\x/y"), kSpelled);
        refusedName("as spelled, a volume", QStringLiteral("\\\\?\\Volume{0b1e7c4a-0000-0000-0000-100000000000}\\x"),
                    kForms);
        refusedName("device form, a pipe", QStringLiteral("\\\\.\\pipe\\x"), kForms);
        refusedName("device form, a drive without a path", QStringLiteral("\\\\.\\C:"), kForms);
        refusedName("a control character", QStringLiteral("C:\\x\\a\tb"), QStringLiteral("不是完整路径: 含有控制字符"));
        refusedName("nothing", QString(), QStringLiteral("不是完整路径: 为空"));
        // A ':' past the drive names a stream of a file, not a file; '/' is no separator in the
        // server's or the share's name as spelled.
        refusedName("a stream", QStringLiteral("C:\\x\\hosts:x.png"), kStream);
        refusedName("the default stream", QStringLiteral("C:\\x\\f::$DATA"), kStream);
        refusedName("a stream on a share", QStringLiteral("\\\\server\\share\\f:s"), kStream);
        refusedName("as spelled, a stream", QStringLiteral("\\\\?\\C:\\x\\f:s"), kStream);
        refusedName("as spelled, a forward slash in the server's name", QStringLiteral("\\\\?\\UNC\\a/b\\c\\d"),
                    QStringLiteral("不是完整路径: 网络共享上的路径要写成 \\\\服务器\\共享\\…"));
#ifdef Q_OS_WIN
        refusedName("rooted with a forward slash", QStringLiteral("/x/a."), kRooted);
#else
        // Where the stand-in takes the place of Windows, the host's own files.
        name("the host's own path", QStringLiteral("/tmp/x/b "), QStringLiteral("/tmp/x/b "));
#endif

        // A line pasted or typed.
        QTest::newRow("quoted, trailing blank")
            << QStringLiteral("\"C:\\x\\b \"") << true << QStringLiteral("C:/x/b ") << QString() << false;
        QTest::newRow("quoted, trailing period, blanks and line break outside")
            << QStringLiteral("  \"C:\\x\\a.\"  \r\n") << true << QStringLiteral("C:/x/a.") << QString() << false;
        QTest::newRow("quoted device form")
            << QStringLiteral("\"\\\\.\\C:\\x\\a.\"") << true << QStringLiteral("C:/x/a.") << QString() << false;
        QTest::newRow("quoted, a leading blank inside")
            << QStringLiteral("\" C:\\x\"") << true << QString() << kRelative << false;
        QTest::newRow("unquoted, trailing blanks")
            << QStringLiteral("C:\\x\\b  \r") << true << QStringLiteral("C:/x/b") << QString() << true;
        QTest::newRow("unquoted, leading blank")
            << QStringLiteral(" C:\\x\\b") << true << QStringLiteral("C:/x/b") << QString() << false;
        QTest::newRow("unquoted, rooted") << QStringLiteral("\\wc9\\r3\\a.") << true << QString() << kRooted << false;
#ifdef Q_OS_WIN
        const QString local = QStringLiteral("C:/x/b ");
#else
        const QString local = QStringLiteral("/tmp/x/b ");
#endif
        QTest::newRow("file URL") << QUrl::fromLocalFile(local).toString(QUrl::FullyEncoded) << true << local
                                  << QString() << false;
        // An unescaped '#' or '?' ends a file's address: what follows would be dropped, naming another file.
        QTest::newRow("file URL, a '#' escaped")
            << QUrl::fromLocalFile(local + QStringLiteral("#2")).toString(QUrl::FullyEncoded) << true
            << local + QStringLiteral("#2") << QString() << false;
        QTest::newRow("file URL, a '#' unescaped") << QStringLiteral("file:///C:/x/a#b") << true << QString()
                                                   << QStringLiteral("不是完整路径: 不是本机文件的地址") << false;
        QTest::newRow("file URL, a '?' unescaped") << QStringLiteral("file:///C:/x/a?b") << true << QString()
                                                   << QStringLiteral("不是完整路径: 不是本机文件的地址") << false;
        QTest::newRow("web address") << QStringLiteral("https://example.org/x") << true << QString()
                                     << QStringLiteral("不是完整路径: 请写出从盘符开始的路径, 例如 C:\\文件夹\\文件名")
                                     << false;
        QTest::newRow("half quoted") << QStringLiteral("\"C:\\x\\b ") << true << QString() << kRelative << true;
    }
    void takesExactlyTheNameGiven()
    {
        QFETCH(QString, given);
        QFETCH(bool, line);
        QFETCH(QString, path);
        QFETCH(QString, refusal);
        QFETCH(bool, endTrimmed);
        const GivenPath taken = takeGivenPath(given, line ? GivenAs::Line : GivenAs::Name);
        QCOMPARE(taken.path, path);
        QCOMPARE(taken.refusal, refusal);
        QCOMPARE(taken.taken(), refusal.isEmpty());
        QCOMPARE(taken.endTrimmed, endTrimmed && refusal.isEmpty());
        // What the page hands on is taken again by the service: as the same name.
        if (taken.taken()) {
            const GivenPath again = takeGivenPath(taken.path);
            QCOMPARE(again.path, path);
            QVERIFY(again.taken());
        }
    }

    // Given in a device form, a message names the entry as taken rather than as given.
    void knowsADeviceForm_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("deviceForm");
        QTest::newRow("as spelled") << QStringLiteral("\\\\?\\C:\\x\\a.") << true;
        QTest::newRow("device form") << QStringLiteral("\\\\.\\C:\\x\\a.") << true;
        QTest::newRow("device form, forward slashes") << QStringLiteral("//./C:/x/a.") << true;
        QTest::newRow("as spelled, share") << QStringLiteral("\\\\?\\UNC\\server\\share\\x") << true;
        QTest::newRow("share") << QStringLiteral("\\\\server\\share\\x") << false;
        QTest::newRow("drive") << QStringLiteral("C:\\x\\a.") << false;
    }
    void knowsADeviceForm()
    {
        QFETCH(QString, given);
        QFETCH(bool, deviceForm);
        const GivenPath taken = takeGivenPath(given);
        QVERIFY(taken.taken());
        QCOMPARE(taken.deviceForm, deviceForm);
    }
};

QTEST_GUILESS_MAIN(TestGivenPath)
#include "tst_givenpath.moc"
