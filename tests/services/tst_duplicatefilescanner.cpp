// The duplicate-file scanner on generated trees: which files group together (copies,
// same-size decoys differing at the start, end or middle, empty and hidden files, the
// minimum size, hard links), the item cap, unreadable files, progress, cancel during
// hashing, the page's thread set-up and the size texts; and the file reader under it.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

#include "platform/fileidentity.h"
#include "services/duplicatefileitem.h"
#include "services/duplicatefilescanner.h"
#include "services/filescanhasher.h"
#include "standin.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

// What a refused hashing call answers (STATUS_UNSUCCESSFUL).
constexpr DWORD kHashingRefused = 0xC0000001;

// Reproducible content: `size` bytes from `seed`, with the byte at `flipAt` changed.
QByteArray content(qint64 size, quint32 seed, qint64 flipAt = -1)
{
    // The array starts uninitialised because the loop below writes every byte of it; a size of 0
    // gives an empty array and the loop does not run.
    QByteArray bytes(static_cast<int>(size), Qt::Uninitialized);
    // A generator seeded with the same number repeats the same sequence, so two calls with equal
    // arguments give equal bytes. One draw is spent per byte, so a shorter array is the beginning
    // of a longer one of the same seed: 10 and 20 bytes from seed 1 agree in their first ten.
    QRandomGenerator generator(seed);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(generator.generate() & 0xff);
    // The default of -1, or an offset at or past the end, leaves the bytes as generated. XOR with
    // a non-zero value is certain to change the byte, whatever it was, so a decoy differs from its
    // twin in exactly one place.
    if (flipAt >= 0 && flipAt < size)
        bytes[static_cast<int>(flipAt)] = static_cast<char>(bytes.at(static_cast<int>(flipAt)) ^ 0x5a);
    return bytes;
}

// Creates the parent folders first, so tree entries such as "sub/b.txt" need no preparation. The
// checks return only from this helper: a failure marks the test as failed, but the calling test
// carries on with its next statement.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    // write() may only have filled the buffer of QFile; the rest reaches the disk when the local
    // object is destroyed on return, so callers can read the file straight afterwards.
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// One file of a test tree: relative path, size, content seed and a flipped byte.
struct TreeFile {
    // May contain folders separated by '/', and is later compared with paths relative to the
    // scanned root, so it must be spelled the way relativeFilePath() spells them.
    QString name;
    qint64 size;
    quint32 seed;
    // Offset handed to content(); -1 means that no byte is changed.
    qint64 flipAt;
};

// Everything one process() call reported through its signals. The counts start at -1 so that a
// test can tell "finished never came" from a reported zero.
struct Run {
    QList<DuplicateFileItem> items;
    int scanned = -1;
    int groupCount = -1;
    int links = -1;
    int onlineOnly = -1;
    QString failure;
    bool cancelled = false;
    // Raised by finished, failed and cancelled alike, so a value of 1 shows that the run ended
    // once and in one way only.
    int endings = 0;
    QList<QPair<int, int>> progress;
};

// Fills the run from inside the scanner's own emits. The lambdas hold the run by reference, so it
// must stay alive for as long as the scanner may emit. With direct connections no event loop is
// needed: once process() has returned, whatever it emitted is already stored.
void connectRun(DuplicateFileScanner &scanner, Run &run)
{
    QObject::connect(
        &scanner, &DuplicateFileScanner::progress, &scanner,
        [&run](int scanned, int found) {
            run.progress.append({scanned, found});
        },
        Qt::DirectConnection);
    QObject::connect(
        &scanner, &DuplicateFileScanner::finished, &scanner,
        [&run](const QList<DuplicateFileItem> &items, int scanned, int groups, int links, int onlineOnly) {
            run.items = items;
            run.scanned = scanned;
            run.groupCount = groups;
            run.links = links;
            run.onlineOnly = onlineOnly;
            ++run.endings;
        },
        Qt::DirectConnection);
    QObject::connect(
        &scanner, &DuplicateFileScanner::failed, &scanner,
        [&run](const QString &reason) {
            run.failure = reason;
            ++run.endings;
        },
        Qt::DirectConnection);
    QObject::connect(
        &scanner, &DuplicateFileScanner::cancelled, &scanner,
        [&run] {
            run.cancelled = true;
            ++run.endings;
        },
        Qt::DirectConnection);
}

// Runs a whole scan synchronously on the calling thread and returns what it emitted. The defaults
// suit trees where neither the minimum size nor the item cap should matter; tests that depend on
// the order of reads pass a thread count of 1.
Run scan(const QString &root, qint64 minSize = 0, int maxItems = 5000, int threads = 0)
{
    DuplicateFileScanner scanner(root, minSize, maxItems);
    scanner.setReaderThreads(threads);
    Run run;
    connectRun(scanner, run);
    scanner.process();
    return run;
}

// Groups as sets of names relative to the root, independent of group numbering.
QSet<QSet<QString>> groupsOf(const QList<DuplicateFileItem> &items, const QString &root)
{
    // Items are first collected under their group number, then the numbers are dropped. Sets
    // ignore order and repeated names, which is why the tests also compare the group count or the
    // number of items where a repetition would matter.
    QMap<int, QSet<QString>> byId;
    for (const DuplicateFileItem &item : items)
        byId[item.groupId].insert(QDir(root).relativeFilePath(item.path));
    QSet<QSet<QString>> groups;
    for (const auto &group : std::as_const(byId))
        groups.insert(group);
    return groups;
}

// Gives an existing file a second name. Both names have to be on the same volume, which holds here
// because the tests keep them in one temporary folder.
bool makeHardLink(const QString &target, const QString &link)
{
#ifdef Q_OS_WIN
    // The Windows call takes the new name first and the existing file second, the reverse of
    // link() below. The temporary strings live until the end of the full expression, so the
    // pointers stay valid during the call.
    return CreateHardLinkW(QDir::toNativeSeparators(link).toStdWString().c_str(),
                           QDir::toNativeSeparators(target).toStdWString().c_str(), nullptr);
#else
    // The existing file comes first here. The leading :: is needed because the parameter named
    // link hides the system function.
    return ::link(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
#endif
}

// Other files in hashAndCompare tests, besides the offset of a changed byte.
constexpr qint64 kSame = -1;
// The path is passed to the reader but no file is written there. These markers are negative so
// that they cannot collide with a real byte offset, which starts at 0.
constexpr qint64 kMissing = -2;
// The same bytes as the reference with one more appended, so the two differ in nothing but where
// they end.
constexpr qint64 kLonger = -3;

// Lowercase hex text of the digest, the form in which both the items and the reader hand it out,
// so the two can be compared directly.
QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

Q_DECLARE_METATYPE(QList<TreeFile>)
using Groups = QSet<QSet<QString>>;

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once for each
// row it added. The scanner tests build a tree in a temporary folder and mostly go through scan();
// the hasher tests call FileScanHasher directly, with a stop callback whose calls they can count.
class TestDuplicateFileScanner : public QObject
{
    Q_OBJECT

private slots:
    void failsWhenRootIsNoFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("a file") << "file";
        QTest::newRow("empty text") << "empty";
    }

    // The rows hold a kind rather than a path, because the temporary folder exists only once the
    // test itself runs. The "empty" row matches neither branch and leaves the root an empty
    // string.
    void failsWhenRootIsNoFolder()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString root;
        if (kind == QLatin1String("missing")) {
            root = dir.path() + QStringLiteral("/gone");
        } else if (kind == QLatin1String("file")) {
            root = dir.path() + QStringLiteral("/plain.txt");
            writeBytes(root, "abc");
        }
        const Run run = scan(root);
        // The message repeats the root as it was passed in, so for the empty row it ends right
        // after the colon and the space. Exactly one ending is expected, so failed must not be
        // followed by finished.
        QCOMPARE(run.failure, QStringLiteral("目录不存在或不可访问: ") + root);
        QCOMPARE(run.endings, 1);
    }

    void findsExactlyTheIdenticalFiles_data()
    {
        QTest::addColumn<QList<TreeFile>>("files");
        QTest::addColumn<qint64>("minSize");
        QTest::addColumn<Groups>("expected");

        const qint64 big = 300 * 1024; // past the whole-read limit: sampled first
        QTest::newRow("twins and a same-size stranger")
            << QList<TreeFile>{{"a.txt", 100, 1, -1}, {"sub/b.txt", 100, 1, -1}, {"c.txt", 100, 2, -1}} << qint64(0)
            << Groups{{"a.txt", "sub/b.txt"}};
        // Equal size and equal content are not enough here: with a minimum size of 0 the empty
        // files still count as scanned, yet no group is expected of them.
        QTest::newRow("three empty files")
            << QList<TreeFile>{{"e1", 0, 1, -1}, {"e2", 0, 1, -1}, {"e3", 0, 1, -1}} << qint64(0) << Groups{};
        QTest::newRow("equal size, other content")
            << QList<TreeFile>{{"x", 5000, 1, -1}, {"y", 5000, 2, -1}, {"z", 5000, 3, -1}} << qint64(0) << Groups{};
        // With 307200 bytes the flipped offsets are 0, 307199 and 153600. The first two fall in
        // the sampled ends, while the middle one leaves both ends equal to the twins and can be
        // told apart only by reading the whole content.
        QTest::newRow("large twins with decoys differing first, last, in the middle")
            << QList<TreeFile>{{"big1", big, 7, -1},
                               {"deep/big2", big, 7, -1},
                               {"first", big, 7, 0},
                               {"last", big, 7, big - 1},
                               {"middle", big, 7, big / 2}}
            << qint64(0) << Groups{{"big1", "deep/big2"}};
        // The flips at 153600 and 102400 leave m1 and m2 with equal ends, so they are candidates
        // for each other until their full content is read; t already differs in its last byte.
        QTest::newRow("decoys alone form no group")
            << QList<TreeFile>{{"m1", big, 9, big / 2}, {"m2", big, 9, big / 3}, {"t", big, 9, big - 1}} << qint64(0)
            << Groups{};
        // Take blocks of 4096 bytes at both ends of these 8193 bytes: they cover 0 to 4095 and
        // 4097 to 8192. Offset 4096 is the single byte between them, and it is the one in which r
        // differs.
        QTest::newRow("just past one sample block")
            << QList<TreeFile>{{"p", 2 * 4096 + 1, 4, -1}, {"q", 2 * 4096 + 1, 4, -1}, {"r", 2 * 4096 + 1, 4, 4096}}
            << qint64(0) << Groups{{"p", "q"}};
        QTest::newRow("hidden files and folders take part")
            << QList<TreeFile>{{".hidden", 64, 5, -1}, {".dir/visible", 64, 5, -1}} << qint64(0)
            << Groups{{".hidden", ".dir/visible"}};
        QTest::newRow("two groups and a triple") << QList<TreeFile>{{"g1a", 10, 1, -1},
                                                                    {"g1b", 10, 1, -1},
                                                                    {"g1c", 10, 1, -1},
                                                                    {"g2a", 70000, 2, -1},
                                                                    {"g2b", 70000, 2, -1}}
                                                 << qint64(0) << Groups{{"g1a", "g1b", "g1c"}, {"g2a", "g2b"}};
        // The pair of 99 bytes is as identical as the pair of 100 but falls below the limit; 100
        // itself is kept. The two small files still count in the scanned total, which the test
        // compares with the number of files written.
        QTest::newRow("minimum size is inclusive")
            << QList<TreeFile>{{"s1", 99, 1, -1}, {"s2", 99, 1, -1}, {"t1", 100, 2, -1}, {"t2", 100, 2, -1}}
            << qint64(100) << Groups{{"t1", "t2"}};
    }

    void findsExactlyTheIdenticalFiles()
    {
        QFETCH(QList<TreeFile>, files);
        QFETCH(qint64, minSize);
        QFETCH(Groups, expected);
        QTemporaryDir dir;
        // Kept by relative name so that the size and digest expected of an item can be worked out
        // from the bytes written, independently of what the scanner read.
        QHash<QString, QByteArray> written;
        for (const TreeFile &entry : std::as_const(files)) {
            const QByteArray bytes = content(entry.size, entry.seed, entry.flipAt);
            writeBytes(dir.path() + QLatin1Char('/') + entry.name, bytes);
            written.insert(entry.name, bytes);
        }

        const Run run = scan(dir.path(), minSize);
        QCOMPARE(run.endings, 1);
        QCOMPARE(run.scanned, files.size());
        QCOMPARE(groupsOf(run.items, dir.path()), expected);
        QCOMPARE(run.groupCount, expected.size());

        // Every item: absolute '/' path, its size and time read from the file, the
        // digest of its content, group numbers 1..n each used by one digest only.
        QHash<int, QString> digestOfGroup;
        // Checks the items one by one after the groups as a whole have matched. The relative path
        // is the key into the written bytes; an unknown name would give an empty array and fail
        // the size check for these non-empty files.
        for (const DuplicateFileItem &item : std::as_const(run.items)) {
            const QString name = QDir(dir.path()).relativeFilePath(item.path);
            QVERIFY(QFileInfo(item.path).isAbsolute());
            QVERIFY(!item.path.contains(QLatin1Char('\\')));
            QCOMPARE(item.size, qint64(written.value(name).size()));
            QCOMPARE(item.lastModified, QFileInfo(item.path).lastModified());
            QCOMPARE(item.hash, sha256Of(written.value(name)));
            QVERIFY(item.groupId >= 1 && item.groupId <= run.groupCount);
            // The default argument makes the first item of a group compare with itself and pass;
            // its digest is then stored, and later items with the same number are compared with
            // that one.
            QCOMPARE(digestOfGroup.value(item.groupId, item.hash), item.hash);
            digestOfGroup.insert(item.groupId, item.hash);
        }
        // Items of one group are adjacent.
        for (int i = 1; i < run.items.size(); ++i)
            QVERIFY(run.items.at(i).groupId == run.items.at(i - 1).groupId ||
                    run.items.at(i).groupId == run.items.at(i - 1).groupId + 1);
    }

    void itemCapStopsInsideAGroup_data()
    {
        QTest::addColumn<int>("maxItems");
        QTest::addColumn<int>("expectedItems");
        QTest::addColumn<int>("expectedGroups");
        // Two pairs make four items. A cap of 3 takes the first pair whole and one file of the
        // second, which still counts as a group, hence two groups.
        QTest::newRow("3 of two pairs") << 3 << 3 << 2;
        QTest::newRow("exactly four") << 4 << 4 << 2;
        // A cap below 1 does not give an empty result: one item of the first group is still
        // delivered, and that group is counted.
        QTest::newRow("zero lets one through") << 0 << 1 << 1;
        QTest::newRow("negative lets one through") << -1 << 1 << 1;
    }

    void itemCapStopsInsideAGroup()
    {
        QFETCH(int, maxItems);
        QFETCH(int, expectedItems);
        QFETCH(int, expectedGroups);
        QTemporaryDir dir;
        writeBytes(dir.path() + QStringLiteral("/a1"), content(200, 1));
        writeBytes(dir.path() + QStringLiteral("/a2"), content(200, 1));
        writeBytes(dir.path() + QStringLiteral("/b1"), content(300, 2));
        writeBytes(dir.path() + QStringLiteral("/b2"), content(300, 2));

        const Run run = scan(dir.path(), 0, maxItems);
        QCOMPARE(run.endings, 1);
        // Has to come before first() and last() below, which must not be called on an empty list;
        // a failed comparison returns from the test at once.
        QCOMPARE(run.items.size(), expectedItems);
        QCOMPARE(run.groupCount, expectedGroups);
        QCOMPARE(run.items.first().groupId, 1);
        QCOMPARE(run.items.last().groupId, expectedGroups);
        // With three items the first and last checks leave the middle one open. It must belong to
        // group 1, so that the numbers read 1, 1, 2 and the cut falls in the second group.
        if (expectedItems == 3)
            QCOMPARE(run.items.at(1).groupId, 1);
    }

    // Small files are read whole at once, large ones sampled first: names of one file
    // must count once either way.
    void namesOfOneFileCountOnce_data()
    {
        QTest::addColumn<int>("pairSize");
        QTest::addColumn<int>("aloneSize");
        QTest::newRow("read whole") << 4000 << 5000;
        QTest::newRow("sampled first") << 200 * 1024 << 300 * 1024;
    }

    // Builds two contents of different size and gives the files further names. Three names share
    // the pair's size but stand for two files; the names of "alone" share another size but stand
    // for one, so only the first size may yield a group.
    void namesOfOneFileCountOnce()
    {
        QFETCH(int, pairSize);
        QFETCH(int, aloneSize);
        QTemporaryDir dir;
        const QString root = dir.path();
        writeBytes(root + QStringLiteral("/original"), content(pairSize, 3));
        writeBytes(root + QStringLiteral("/copy"), content(pairSize, 3));
        writeBytes(root + QStringLiteral("/alone"), content(aloneSize, 4));
        // The comparisons of identities further down mean something only if an identity could be
        // read at all, so this is checked first. The copy must differ from the original although
        // their bytes are equal: identity belongs to the file, not to its content.
        QVERIFY(platform::fileIdentity(root + QStringLiteral("/original")).valid);
        QVERIFY(platform::fileIdentity(root + QStringLiteral("/copy")) !=
                platform::fileIdentity(root + QStringLiteral("/original")));
        QVERIFY(!platform::fileIdentity(root + QStringLiteral("/not there")).valid);

        // Hard links: one file under several names.
        QVERIFY(makeHardLink(root + QStringLiteral("/original"), root + QStringLiteral("/hardlink")));
        QVERIFY(makeHardLink(root + QStringLiteral("/alone"), root + QStringLiteral("/alone-link")));
        QCOMPARE(platform::fileIdentity(root + QStringLiteral("/hardlink")),
                 platform::fileIdentity(root + QStringLiteral("/original")));
        // original, copy, alone, hardlink and alone-link. The scanned total counts names rather
        // than files, so the symbolic link made on Unix adds one more.
        int names = 5;
#ifdef Q_OS_UNIX
        // A link to a file is walked as a file, and is the same file as its target.
        QVERIFY(QFile::link(root + QStringLiteral("/alone"), root + QStringLiteral("/alone-symlink")));
        QCOMPARE(platform::fileIdentity(root + QStringLiteral("/alone-symlink")),
                 platform::fileIdentity(root + QStringLiteral("/alone")));
        ++names;
#endif

        // The size of "alone" comes first and adds no items, so the running total stays 0. The
        // pair's size then adds two, one for the linked file and one for the copy.
        const Run run = scan(root, 0, 5000, 2);
        QCOMPARE(run.scanned, names);
        QCOMPARE(run.groupCount, 1);
        QCOMPARE(run.items.size(), 2);
        const Groups groups = groupsOf(run.items, root);
        // One name of the linked file and the real copy; the names of "alone" are one file.
        QVERIFY(groups == (Groups{{"original", "copy"}}) || groups == (Groups{{"hardlink", "copy"}}));
        // Both sizes had several paths, so both were reported, the larger first.
        QCOMPARE(run.progress, (QList<QPair<int, int>>{{names, 0}, {names, 2}}));
    }

    // A symbolic link is another name of a file that may lie outside the root: removing it
    // frees nothing, so it never makes a group, neither with its target's copy nor with
    // the target itself; the run counts it so the page can say so.
    void linksAreNoCopies()
    {
#ifndef Q_OS_UNIX
        QSKIP("creating a symbolic link needs a privilege the test does not assume on Windows");
#else
        // A separate temporary folder, so that the target of link-out.bin is not reached by
        // walking the scanned root.
        QTemporaryDir outside;
        QTemporaryDir dir;
        const QString root = dir.path();
        writeBytes(outside.path() + QStringLiteral("/big.bin"), content(300 * 1024, 7));
        writeBytes(root + QStringLiteral("/copy.bin"), content(300 * 1024, 7));
        writeBytes(root + QStringLiteral("/own.bin"), content(5000, 8));
        QVERIFY(QFile::link(outside.path() + QStringLiteral("/big.bin"), root + QStringLiteral("/link-out.bin")));
        QVERIFY(QFile::link(root + QStringLiteral("/own.bin"), root + QStringLiteral("/link-in.bin")));
        // Nothing is ever written to gone.bin, so this link leads nowhere. It is still an entry of
        // the folder, and is expected in both the scanned total and the link count.
        QVERIFY(QFile::link(root + QStringLiteral("/gone.bin"), root + QStringLiteral("/broken.bin")));

        const Run run = scan(root, 0, 5000, 2);
        // Two real files and three links. link-out.bin leads to the same content as copy.bin, and
        // link-in.bin to the file own.bin beside it, yet neither makes a group.
        QCOMPARE(run.scanned, 5);
        QCOMPARE(run.links, 3);
        QCOMPARE(run.groupCount, 0);
        QVERIFY(run.items.isEmpty());

        // A real copy beside them is still found.
        writeBytes(root + QStringLiteral("/copy2.bin"), content(300 * 1024, 7));
        const Run again = scan(root, 0, 5000, 2);
        QCOMPARE(again.links, 3);
        QCOMPARE(groupsOf(again.items, root), (Groups{{"copy.bin", "copy2.bin"}}));
#endif
    }

    // A synced folder and everything in it are placeholders, reparse points that name no other
    // entry: walked into and compared like any folder. A file there whose data is not on this
    // machine would be downloaded by a read: it is left out of the comparison, and counted (those
    // of the minimum size or more), whatever its copies.
    void aSyncedFolderIsComparedWithoutDownloading()
    {
        KR_REQUIRE_STANDIN();
        QTemporaryDir dir;
        const QString root = dir.path();
        const QString synced = root + QStringLiteral("/OneDrive");
        // Four files carry the same 200 KiB, one of them later made online-only. Two more are a 90
        // KiB pair of which both become online-only, and the last is a text of 100 bytes, below
        // the minimum size used in the scan.
        writeBytes(synced + QStringLiteral("/Pictures/a.jpg"), content(200 * 1024, 1));
        writeBytes(synced + QStringLiteral("/Documents/a-copy.jpg"), content(200 * 1024, 1));
        writeBytes(synced + QStringLiteral("/Documents/online.jpg"), content(200 * 1024, 1));
        writeBytes(synced + QStringLiteral("/online-b.bin"), content(90 * 1024, 2));
        writeBytes(synced + QStringLiteral("/online-b-copy.bin"), content(90 * 1024, 2));
        writeBytes(synced + QStringLiteral("/small-online.txt"), content(100, 3));
        writeBytes(root + QStringLiteral("/local-copy.jpg"), content(200 * 1024, 1));
        QVERIFY(standin::makeCloudFolder(synced));
        for (const char *name : {"/Documents/online.jpg", "/online-b.bin", "/online-b-copy.bin", "/small-online.txt"})
            QVERIFY(standin::makeOnlineOnly(synced + QLatin1String(name)));
        // Preparing the tree may have made calls of its own; they are dropped here so that the
        // download count at the end speaks for the scan.
        standin::clearCalls();

        // With a minimum of 1024 bytes, small-online.txt is walked but not counted as online-only.
        // That gives 7 scanned files and 3 online-only ones: online.jpg and the two names of
        // online-b. The latter are identical, yet form no group because neither may be read.
        const Run run = scan(root, 1024, 5000, 2);
        QCOMPARE(run.endings, 1);
        QCOMPARE(run.scanned, 7);
        QCOMPARE(groupsOf(run.items, root),
                 (Groups{{"OneDrive/Pictures/a.jpg", "OneDrive/Documents/a-copy.jpg", "local-copy.jpg"}}));
        QCOMPARE(run.onlineOnly, 3);
        QCOMPARE(run.links, 0);
        QCOMPARE(standin::downloads(), 0);
    }

    void fileThatCannotBeHashedIsLeftOut_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<int>("failures");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("allHashed");
        // One reading thread: the first file read gets no digest; the other two still
        // pair up, with digests untouched by the failed file's data.
        QTest::newRow("small files, data refused") << "BCryptHashData" << 1 << qint64(500) << false;
        QTest::newRow("large files, data refused") << "BCryptHashData" << 1 << qint64(200 * 1024) << false;
        QTest::newRow("finish refused") << "BCryptFinishHash" << 1 << qint64(10) << false;
        // Without a reusable hash object the reader makes one per file; with neither,
        // the file is left out.
        QTest::newRow("no reusable object") << "BCryptCreateHash" << 1 << qint64(10) << true;
        QTest::newRow("no object at all") << "BCryptCreateHash" << 2 << qint64(10) << false;
    }

    // Three identical files would normally form one group of three. Each row makes a number of
    // calls to one hashing function fail, and the group must shrink by the file affected, or stay
    // whole where the reader recovers.
    void fileThatCannotBeHashedIsLeftOut()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, function);
        QFETCH(int, failures);
        QFETCH(qint64, size);
        QFETCH(bool, allHashed);
        QTemporaryDir dir;
        for (const char *name : {"/one", "/two", "/three"})
            writeBytes(dir.path() + QLatin1String(name), content(size, 11));
        // Armed only after the files are written and just before the scan, so that the first
        // matching calls are the ones the scan makes.
        standin::failNext(function.toLatin1().constData(), kHashingRefused, failures);
        const Run run = scan(dir.path(), 0, 5000, 1);
        // Faults not used up must not reach a later test. They are cleared before the comparisons,
        // because a failed comparison would leave the function early.
        standin::clearFaults();
        QCOMPARE(run.endings, 1);
        QCOMPARE(run.groupCount, 1);
        QCOMPARE(run.items.size(), allHashed ? 3 : 2);
        for (const DuplicateFileItem &item : std::as_const(run.items))
            QCOMPARE(item.hash, sha256Of(content(size, 11)));
        // The three files share one size and so make a single report: {3, 3} where all were
        // hashed, {3, 2} where one was left out.
        QCOMPARE(run.progress, (QList<QPair<int, int>>{{3, static_cast<int>(run.items.size())}}));
    }

    void unreadableFileIsLeftOut()
    {
        QTemporaryDir dir;
        const QString locked = dir.path() + QStringLiteral("/locked");
        // Same content as twin, so the two would form a second group if this file could be read.
        // Without it twin has no partner and must not appear either.
        writeBytes(locked, content(900, 5));
        writeBytes(dir.path() + QStringLiteral("/twin"), content(900, 5));
        writeBytes(dir.path() + QStringLiteral("/p1"), content(800, 6));
        writeBytes(dir.path() + QStringLiteral("/p2"), content(800, 6));
#ifdef Q_OS_WIN
        // Held open by another program that shares nothing.
        HANDLE holder = CreateFileW(QDir::toNativeSeparators(locked).toStdWString().c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(holder != INVALID_HANDLE_VALUE);
        const Run run = scan(dir.path());
        // Closed before any comparison can return early: while the file is held without sharing,
        // it cannot be deleted with the temporary folder.
        CloseHandle(holder);
#else
        QFile::setPermissions(locked, QFileDevice::Permissions());
        // Removing the permissions does not stop a privileged account such as root from reading.
        // The probe finds that out; the permissions are then put back and the test is skipped,
        // since the file would rightly be grouped.
        QFile probe(locked);
        if (probe.open(QIODevice::ReadOnly)) {
            QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QSKIP("this account reads files whatever their permissions (the stand-in case covers it)");
        }
        const Run run = scan(dir.path());
        // Restored before the comparisons, so that a failing one does not leave the file locked.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
        QCOMPARE(groupsOf(run.items, dir.path()), (Groups{{"p1", "p2"}}));
        QCOMPARE(run.groupCount, 1);
    }

    void progressCountsFilesThenDuplicates()
    {
        QTemporaryDir dir;
        // The sizes run from 1000 to 1449 without repeating, so none of these 450 files has a
        // candidate to be compared with. They only drive the walk, spread over nine folders.
        for (int i = 0; i < 450; ++i)
            writeBytes(dir.path() + QStringLiteral("/d%1/f%2").arg(i % 9).arg(i), content(1000 + i, i));
        writeBytes(dir.path() + QStringLiteral("/dup1"), content(10, 1));
        writeBytes(dir.path() + QStringLiteral("/dup2"), content(10, 1));
        // The first ten bytes equal those of dup1, as the seed is the same; it is the size that
        // separates the two pairs into two buckets.
        writeBytes(dir.path() + QStringLiteral("/dup3"), content(20, 1));
        writeBytes(dir.path() + QStringLiteral("/dup4"), content(20, 1));
        const Run run = scan(dir.path());
        QCOMPARE(run.scanned, 454);
        // 454 files give walk reports at 200 and 400 and none for the remaining 54. The two sizes
        // with duplicates add one report each, which makes four.
        QCOMPARE(run.progress.size(), 4);
        QCOMPARE(run.progress.at(0), qMakePair(200, 0));
        QCOMPARE(run.progress.at(1), qMakePair(400, 0));
        // One report per bucket, the running total of items.
        QCOMPARE(run.progress.at(2), qMakePair(454, 2));
        QCOMPARE(run.progress.at(3), qMakePair(454, 4));
    }

    void cancelDuringHashingStopsBeforeTheNextFile()
    {
        QTemporaryDir dir;
        // Many buckets of large pairs, read by one thread, so that hashing is under way
        // when the first bucket is reported.
        for (int i = 0; i < 40; ++i) {
            // The extra i bytes give every pair its own size, from 102400 to 102439, and so 40
            // separate buckets.
            const QByteArray bytes = content(100 * 1024 + i, i);
            writeBytes(dir.path() + QStringLiteral("/a%1").arg(i), bytes);
            writeBytes(dir.path() + QStringLiteral("/b%1").arg(i), bytes);
        }
        DuplicateFileScanner scanner(dir.path(), 0, 5000);
        scanner.setReaderThreads(1);
        Run run;
        connectRun(scanner, run);
        // Connected after connectRun(), and Qt calls slots in the order of connection, so the
        // report is stored in the run before the cancel. Being direct, the cancel happens inside
        // the scanner's emit, while the rest of the buckets are still to come.
        connect(
            &scanner, &DuplicateFileScanner::progress, &scanner,
            [&scanner](int, int found) {
                // Reports from the walk carry 0 found items; only the report of a bucket with
                // duplicates may trigger the cancel.
                if (found > 0)
                    scanner.cancel();
            },
            Qt::DirectConnection);
        scanner.process();
        QVERIFY(run.cancelled);
        QCOMPARE(run.endings, 1);
        // Still the starting value, which shows that finished did not deliver a partial result.
        // The single progress entry shows that no further bucket was reported after the cancel.
        QCOMPARE(run.groupCount, -1);
        QCOMPARE(run.progress.size(), 1);
    }

    void cancelFromAnotherThreadBeforeTheWalk()
    {
        QTemporaryDir dir;
        writeBytes(dir.path() + QStringLiteral("/a"), "same");
        writeBytes(dir.path() + QStringLiteral("/b"), "same");
        QThread thread;
        DuplicateFileScanner scanner(dir.path(), 0, 5000);
        scanner.moveToThread(&thread);
        connect(&thread, &QThread::started, &scanner, &DuplicateFileScanner::process);
        // Direct on purpose: the QThread object belongs to the test's thread, which is blocked in
        // wait() below. A queued quit would not be delivered there, and the worker's event loop
        // would keep running until the wait timed out.
        connect(&scanner, &DuplicateFileScanner::cancelled, &thread, &QThread::quit, Qt::DirectConnection);
        connect(&scanner, &DuplicateFileScanner::finished, &thread, &QThread::quit, Qt::DirectConnection);
        // These spies are written to from the worker thread, so they are read only after wait()
        // has returned. quit() merely asks the event loop to end, so the emit still reaches them
        // even though it was connected first.
        QSignalSpy cancelled(&scanner, &DuplicateFileScanner::cancelled);
        QSignalSpy finished(&scanner, &DuplicateFileScanner::finished);
        // Called before the thread starts, so process() must respect a cancel made earlier and not
        // reset it on entry.
        scanner.cancel();
        thread.start();
        QVERIFY(thread.wait(10000));
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(finished.size(), 0);
    }

    void runsOnItsOwnThreadLikeThePage()
    {
        QTemporaryDir dir;
        writeBytes(dir.path() + QStringLiteral("/x/a.bin"), content(70000, 8));
        writeBytes(dir.path() + QStringLiteral("/y/b.bin"), content(70000, 8));
        auto *thread = new QThread;
        auto *scanner = new DuplicateFileScanner(dir.path(), 1, 5000);
        scanner->moveToThread(thread);
        connect(thread, &QThread::started, scanner, &DuplicateFileScanner::process);
        // Left automatic, unlike the test above: the quit is queued to this thread and delivered
        // while the wait below processes events.
        connect(scanner, &DuplicateFileScanner::finished, thread, &QThread::quit);
        // The scanner lives in the worker thread. Qt still handles deferred deletions there when
        // the thread finishes, so the scanner is gone by the time wait() returns.
        connect(thread, &QThread::finished, scanner, &QObject::deleteLater);
        // Received here, queued, as the page receives it.
        QList<DuplicateFileItem> items;
        int scanned = -1;
        int groups = -1;
        // Passing this as context is what makes the call queued: the test object lives in this
        // thread. Without a context object the lambda would run on the worker and write these
        // locals while they are read here.
        connect(scanner, &DuplicateFileScanner::finished, this,
                [&](const QList<DuplicateFileItem> &found, int total, int groupCount, int) {
                    items = found;
                    scanned = total;
                    groups = groupCount;
                });
        // Waited for here rather than spied on: a spy on the thread's own signal would be
        // written from that thread while this one reads it.
        thread->start();
        // Processes events while it waits, which the queued lambda depends on. The lambda runs to
        // its end between two looks at the value, so items and groups are already set once scanned
        // is 2.
        QTRY_COMPARE_WITH_TIMEOUT(scanned, 2, 10000);
        QCOMPARE(groups, 1);
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.first().hash, sha256Of(content(70000, 8)));
        QVERIFY(thread->wait(10000));
        // Only after wait(): destroying a QThread that is still running aborts the program.
        delete thread;
    }

    void sizeDisplay_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0 B");
        QTest::newRow("512") << qint64(512) << QStringLiteral("512 B");
        QTest::newRow("1023") << qint64(1023) << QStringLiteral("1023 B");
        QTest::newRow("1 KiB") << qint64(1024) << QStringLiteral("1 KB");
        // 1.5 KB is shown without decimals and becomes 2. MB has one decimal and GB two, as the
        // later rows show.
        QTest::newRow("1536 rounds") << qint64(1536) << QStringLiteral("2 KB");
        // The unit is chosen from the exact size, before rounding: 1048575 bytes are still below 1
        // MiB, and 1023.999 then rounds to 1024 KB.
        QTest::newRow("just below 1 MiB") << qint64(1024 * 1024 - 1) << QStringLiteral("1024 KB");
        QTest::newRow("1 MiB") << qint64(1024 * 1024) << QStringLiteral("1.0 MB");
        QTest::newRow("5 MiB") << qint64(5 * 1024 * 1024) << QStringLiteral("5.0 MB");
        QTest::newRow("1 GiB") << qint64(1024) * 1024 * 1024 << QStringLiteral("1.00 GB");
        QTest::newRow("1.5 GiB") << qint64(1536) * 1024 * 1024 << QStringLiteral("1.50 GB");
    }

    void sizeDisplay()
    {
        QFETCH(qint64, size);
        QFETCH(QString, text);
        DuplicateFileItem item;
        item.size = size;
        QCOMPARE(item.sizeDisplay(), text);
    }

    // The reader: the digest is SHA-256 of the whole content, whatever the size.
    void hasherDigestIsSha256_data()
    {
        QTest::addColumn<qint64>("size");
        // Mostly sizes at a power of two and one byte to either side, where an error in splitting
        // the content into blocks would show, besides an empty file and one that ends in a partial
        // block.
        for (qint64 size :
             {qint64(0), qint64(1), qint64(4095), qint64(4096), qint64(4097), qint64(65536), qint64(256 * 1024),
              qint64(256 * 1024 + 1), qint64(1024 * 1024), qint64(1024 * 1024 + 1), qint64(3 * 1024 * 1024 + 5)})
            QTest::addRow("%lld bytes", static_cast<long long>(size)) << size;
    }

    void hasherDigestIsSha256()
    {
        QFETCH(qint64, size);
        QTemporaryDir dir;
        const QByteArray bytes = content(size, 42);
        writeBytes(dir.path() + QStringLiteral("/f"), bytes);
        FileScanHasher hasher;
        QString digest;
        QCOMPARE(hasher.hashFile(
                     dir.path() + QStringLiteral("/f"), [] { return false; }, &digest),
                 FileScanHasher::Outcome::Done);
        QCOMPARE(digest, sha256Of(bytes));

        QByteArray sample;
        QCOMPARE(hasher.sampleFile(dir.path() + QStringLiteral("/f"), size, &sample), FileScanHasher::Outcome::Done);
        const qint64 block = FileScanHasher::kSampleBlock;
        // The tail starts no earlier than the end of the first block, so no byte is sampled twice.
        // With a block of 4096, a size of 4097 gives 4096 + 1 bytes, the whole file, and 65536
        // gives two blocks, from 0 and from 61440.
        const QByteArray expected = size <= block ? bytes
                                                  : bytes.left(static_cast<int>(block)) +
                                                        bytes.mid(static_cast<int>(qMax(block, size - block)));
        QCOMPARE(sample, expected);
    }

    // Files whose samples agree: the first is hashed, the others compared with it byte
    // for byte. Each other is given by the byte that differs from the reference, or
    // kSame, kMissing or kLonger.
    void hasherComparesWithTheReference_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QList<qint64>>("others");
        QTest::addColumn<QList<bool>>("same");
        QTest::addColumn<bool>("hashed");
        // Three blocks of 256 KiB and five bytes, 786437 in total, so the last read is a partial
        // one. The offset of 300 KiB used below lies in the second block.
        const qint64 big = 3 * 256 * 1024 + 5;
        QTest::newRow("equal pair over several blocks") << big << QList<qint64>{kSame} << QList<bool>{true} << true;
        QTest::newRow("pair differing in the last byte")
            << big << QList<qint64>{big - 1} << QList<bool>{false} << false;
        QTest::newRow("pair differing in the middle") << big << QList<qint64>{big / 2} << QList<bool>{false} << false;
        QTest::newRow("twin gone") << big << QList<qint64>{kMissing} << QList<bool>{false} << false;
        QTest::newRow("twin one byte longer") << big << QList<qint64>{kLonger} << QList<bool>{false} << false;
        // The mismatch with the first other must not spoil the digest: the reference still has a
        // match, so it has to be hashed in full.
        QTest::newRow("first other differs, the second matches")
            << big << QList<qint64>{300 * 1024, kSame} << QList<bool>{false, true} << true;
        QTest::newRow("mixed four") << big << QList<qint64>{kSame, 0, kSame, kMissing}
                                    << QList<bool>{true, false, true, false} << true;
        QTest::newRow("small three") << qint64(100) << QList<qint64>{kSame, kSame} << QList<bool>{true, true} << true;
        QTest::newRow("empty pair") << qint64(0) << QList<qint64>{kSame} << QList<bool>{true} << true;
    }

    void hasherComparesWithTheReference()
    {
        QFETCH(qint64, size);
        QFETCH(QList<qint64>, others);
        QFETCH(QList<bool>, same);
        QFETCH(bool, hashed);
        QTemporaryDir dir;
        const QByteArray bytes = content(size, 77);
        const QString reference = dir.path() + QStringLiteral("/reference");
        writeBytes(reference, bytes);
        QStringList paths;
        for (int i = 0; i < others.size(); ++i) {
            const QString path = dir.path() + QStringLiteral("/other%1").arg(i);
            // Appended before the check for a missing file, so that the index of a path stays the
            // index of its expected result.
            paths.append(path);
            if (others.at(i) == kMissing)
                continue;
            writeBytes(path, others.at(i) == kLonger ? bytes + 'x'
                             : others.at(i) == kSame ? bytes
                                                     : content(size, 77, others.at(i)));
        }
        FileScanHasher hasher;
        // A non-empty start value, so that the rows without a match prove that the digest is
        // cleared and not just left alone.
        QString digest = QStringLiteral("stale");
        std::vector<bool> result;
        QCOMPARE(hasher.hashAndCompare(
                     reference, paths, [] { return false; }, &digest, &result),
                 FileScanHasher::Outcome::Done);
        QCOMPARE(QList<bool>(result.begin(), result.end()), same);
        // The digest is only of use when another file matched.
        QCOMPARE(digest, hashed ? sha256Of(bytes) : QString());

        // Uses the digest and result filled by the call above. An unreadable reference must
        // replace the old results with one false per other file, even where those matched a moment
        // ago.
        QCOMPARE(hasher.hashAndCompare(
                     dir.path() + QStringLiteral("/missing"), paths, [] { return false; }, &digest, &result),
                 FileScanHasher::Outcome::Unreadable);
        QCOMPARE(QList<bool>(result.begin(), result.end()), QList<bool>(others.size(), false));
    }

#ifdef Q_OS_UNIX
    // A file replaced by a named pipe after the walk must not hold the reading thread:
    // opening a pipe for reading waits for a writer unless told not to.
    void hasherDoesNotWaitOnAPipe()
    {
        QTemporaryDir dir;
        // No one opens this pipe for writing, so a plain open for reading would block for good.
        // The outcomes are ignored on purpose; a fault would show as a test that does not end.
        const QString pipe = dir.path() + QStringLiteral("/pipe");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        FileScanHasher hasher;
        QString digest;
        QByteArray sample;
        std::vector<bool> same;
        hasher.hashFile(
            pipe, [] { return false; }, &digest);
        hasher.sampleFile(pipe, 100 * 1024, &sample);
        hasher.hashAndCompare(
            pipe, {pipe}, [] { return false; }, &digest, &same);
        // Reaching this line is the check.
    }
#endif

    void hasherStopsBeforeOpeningAndBetweenBlocks()
    {
        QTemporaryDir dir;
        FileScanHasher hasher;
        QString digest;
        // A stop before the file is opened wins even over a missing file.
        QCOMPARE(hasher.hashFile(
                     dir.path() + QStringLiteral("/missing"), [] { return true; }, &digest),
                 FileScanHasher::Outcome::Stopped);
        // The same missing path without a stop gives Unreadable, so the result above really came
        // from asking before the open.
        QCOMPARE(hasher.hashFile(
                     dir.path() + QStringLiteral("/missing"), [] { return false; }, &digest),
                 FileScanHasher::Outcome::Unreadable);
        QByteArray sample;
        QCOMPARE(hasher.sampleFile(dir.path() + QStringLiteral("/missing"), 10, &sample),
                 FileScanHasher::Outcome::Unreadable);

        writeBytes(dir.path() + QStringLiteral("/big"), content(3 * 1024 * 1024, 1));
        // Counts how often the reader asks. The callback answers no the first time and yes the
        // second, and the count of 2 also shows that the reader does not ask again after a yes.
        int asked = 0;
        const auto outcome = hasher.hashFile(
            dir.path() + QStringLiteral("/big"), [&asked] { return ++asked > 1; }, &digest);
        QCOMPARE(outcome, FileScanHasher::Outcome::Stopped);
        QCOMPARE(asked, 2); // before opening, then after the first block

        // Comparing: before the reference is opened, before each other file is opened,
        // and after every block.
        writeBytes(dir.path() + QStringLiteral("/twin"), content(3 * 1024 * 1024, 1));
        writeBytes(dir.path() + QStringLiteral("/third"), content(3 * 1024 * 1024, 1));
        const QStringList others{dir.path() + QStringLiteral("/twin"), dir.path() + QStringLiteral("/third")};
        std::vector<bool> same;
        // 1 stops before the reference is opened, 2 before the twin is opened, and 3 after the
        // first block has been read.
        for (const int stopAt : {1, 2, 3}) {
            asked = 0;
            QCOMPARE(hasher.hashAndCompare(
                         dir.path() + QStringLiteral("/big"), others, [&asked, stopAt] { return ++asked >= stopAt; },
                         &digest, &same),
                     FileScanHasher::Outcome::Stopped);
            QCOMPARE(asked, stopAt);
        }
        // Through the hashing pass (12 blocks), then stopped before the third file opens.
        asked = 0;
        // One question before the reference, one before the twin, then one after each 256 KiB
        // block of the 3 MiB: 14 answers of no. The 15th question, before the third file, is the
        // first to get a yes, hence the expected count of one more.
        const int beforeThird = 2 + 12;
        QCOMPARE(hasher.hashAndCompare(
                     dir.path() + QStringLiteral("/big"), others, [&asked] { return ++asked > beforeThird; }, &digest,
                     &same),
                 FileScanHasher::Outcome::Stopped);
        QCOMPARE(asked, beforeThird + 1);
    }
};

// Starts a QCoreApplication, so the tests need no display but still have the event loop on which
// the queued signals and the timed wait rely.
QTEST_GUILESS_MAIN(TestDuplicateFileScanner)
#include "tst_duplicatefilescanner.moc"
