// The junk catalogue, the scanner and the recycle bin on generated trees of the stand-in's
// C: drive.
#include <windows.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QThread>
#include <optional>

#include "base/singleton.h"
#include "inventory/junkscanner.h"
#include "inventory/processservice.h"
#include "platform/recyclebin.h"
#include "platform/regkey.h"
#include "platform/systemfolders.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

// Asks the system on each call instead of keeping a copy. The paths the tests build by hand
// therefore start from the same known folder that the catalogue is checked against.
QString local()
{
    return platform::knownFolder(platform::KnownFolder::LocalAppData);
}
QString windows()
{
    return platform::windowsFolder();
}

// Creates missing parent folders, then writes exactly size bytes, replacing an older file of that
// name. The file object closes on return, so the full size is on disk before a scan. QVERIFY in a
// helper returns only from the helper: a failed open marks the test as failed, but the calling
// case goes on.
void makeFile(const QString &path, int size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(size, 'x'));
}

// Gives the first category with this id, or nullopt when the catalogue left the row out. Cases
// that dereference the result directly create one of the row's folders first, since a row without
// an existing root is not listed.
std::optional<JunkCategory> row(const QList<JunkCategory> &rows, const QString &id)
{
    for (const JunkCategory &category : rows)
        if (category.id == id)
            return category;
    return std::nullopt;
}

QStringList ids(const QList<JunkCategory> &rows)
{
    QStringList out;
    for (const JunkCategory &category : rows)
        out.append(category.id);
    return out;
}

// Hidden and System entries are asked for by name because a plain listing skips them, and a
// leftover would be counted by the next case.
void emptyFolder(const QString &path)
{
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // A link to a folder also answers true to isDir(). It is removed as a file, so that the
        // recursive delete does not go through it into the target.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

// What find(1) says the tree holds, for an independent count.
QPair<qint64, int> findCount(const QString &root)
{
    QProcess find;
    // The type filter f takes regular files only, so links and folders are not counted. The
    // doubled backslash hands find the two characters \n, which it turns into a line end itself,
    // giving one size per line.
    find.start(QStringLiteral("find"), {root, QStringLiteral("-type"), QStringLiteral("f"), QStringLiteral("-printf"),
                                        QStringLiteral("%s\\n")});
    find.waitForFinished(30000);
    qint64 bytes = 0;
    int files = 0;
    for (const QByteArray &line : find.readAllStandardOutput().split('\n')) {
        // The output ends with a line break, so the split yields a last empty piece that must not
        // count as a file. If find cannot be started, the output is empty and the result is zero
        // bytes in zero files.
        if (line.isEmpty())
            continue;
        bytes += line.toLongLong();
        ++files;
    }
    return {bytes, files};
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() before each case and
// each data row. The cases share the disk, the environment and the registry, so a case that
// changes something init() does not reset has to put it back itself.
class TestJunkScanner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Every case empties the user's LocalAppData and the system's Temp and Prefetch folders.
        KR_REQUIRE_THROWAWAY_MACHINE();
        // Runs once, ahead of the first init(), so that the desktop user's folders can be asked
        // for in the cases below.
        krtest::standInDesktopShellUnderWine();
    }

    void init()
    {
        // An empty answer stops the case here. Otherwise emptyFolder() would be given an empty
        // path, which QDir takes as the current directory.
        QVERIFY(!local().isEmpty());
        // Only the folder's content goes: the system answers for a known folder only while it
        // exists.
        emptyFolder(local());
        QDir(windows() + QStringLiteral("/Temp")).removeRecursively();
        QDir(windows() + QStringLiteral("/Prefetch")).removeRecursively();
        QVERIFY(!windows().isEmpty());
        QDir().mkpath(local());
    }

    void catalogueKeepsExistingRootsInOrder()
    {
        // These folders are the input: the catalogue lists a row only if one of its candidate
        // folders exists, and init() has just cleared the earlier ones.
        QDir().mkpath(local() + QStringLiteral("/NVIDIA/GLCache"));
        QDir().mkpath(local() + QStringLiteral("/D3DSCache"));
        QDir().mkpath(windows() + QStringLiteral("/Temp"));
        const QList<JunkCategory> rows = knownJunkCategories();
        const QStringList found = ids(rows);
        QVERIFY(found.indexOf(QStringLiteral("user_temp")) < found.indexOf(QStringLiteral("windows_temp")));
        QVERIFY(found.indexOf(QStringLiteral("windows_temp")) < found.indexOf(QStringLiteral("d3d_shader")));
        QVERIFY(found.indexOf(QStringLiteral("d3d_shader")) < found.indexOf(QStringLiteral("nvidia_cache")));
        // No CrashDumps folder was made in this case, so the row has to be missing altogether, not
        // present with an empty list of roots.
        QVERIFY(!found.contains(QStringLiteral("crash_dumps")));
        // Only the second candidate of the row exists.
        const std::optional<JunkCategory> nvidia = row(rows, QStringLiteral("nvidia_cache"));
        QCOMPARE(nvidia->roots, QStringList{QDir::cleanPath(local() + QStringLiteral("/NVIDIA/GLCache"))});
        // Roots have to be in one spelling, with single forward slashes. Other cases compare them
        // as plain strings, where a backslash or a doubled slash would make the same folder look
        // different.
        for (const JunkCategory &category : rows)
            for (const QString &root : category.roots)
                QVERIFY2(!root.contains(QLatin1Char('\\')) && !root.contains(QLatin1String("//")), qPrintable(root));
        // The row's name, safety and group are fixed values of the catalogue. The group matters to
        // the order of results as well, which processReportsSortedResults() checks.
        const std::optional<JunkCategory> shader = row(rows, QStringLiteral("d3d_shader"));
        QCOMPARE(shader->name, QStringLiteral("D3D 着色器缓存"));
        QCOMPARE(shader->safety, JunkSafety::Safe);
        QCOMPARE(shader->group, JunkGroup::System);
    }

    // The profile folders have names that cannot be known beforehand, so the catalogue has to look
    // for them on disk. Of the two made here only the one holding cache2 gives a root, and that
    // root is the cache2 folder, not the profile around it.
    void firefoxProfilesWithACache()
    {
        const QString profiles = local() + QStringLiteral("/Mozilla/Firefox/Profiles");
        QDir().mkpath(profiles + QStringLiteral("/abc.default-release/cache2"));
        QDir().mkpath(profiles + QStringLiteral("/xyz.other"));
        const std::optional<JunkCategory> firefox = row(knownJunkCategories(), QStringLiteral("firefox_cache"));
        QVERIFY(firefox);
        QCOMPARE(firefox->roots, QStringList{profiles + QStringLiteral("/abc.default-release/cache2")});
        QCOMPARE(firefox->guardProcesses, QStringList{QStringLiteral("firefox.exe")});
        // The Profiles folder and xyz.other are still there afterwards. The row must vanish all
        // the same, as no profile with a cache is left.
        QDir(profiles + QStringLiteral("/abc.default-release")).removeRecursively();
        QVERIFY(!row(knownJunkCategories(), QStringLiteral("firefox_cache")));
    }

    void foldersComeFromTheSystemNotTheEnvironment()
    {
        QDir().mkpath(local() + QStringLiteral("/CrashDumps"));
        const QString decoy = QDir::tempPath() + QStringLiteral("/decoy");
        // The decoy gets a CrashDumps folder too. A catalogue that read the variable would then
        // list an existing but wrong root, which the comparison at the end shows.
        QDir().mkpath(decoy + QStringLiteral("/CrashDumps"));
        const QByteArray saved = qgetenv("LOCALAPPDATA");
        qputenv("LOCALAPPDATA", decoy.toLocal8Bit());
        const QList<JunkCategory> rows = knownJunkCategories();
        // Restored before anything is checked: a failed comparison returns from the function at
        // once and would leave the decoy in place for the cases that follow.
        qputenv("LOCALAPPDATA", saved);
        QCOMPARE(row(rows, QStringLiteral("crash_dumps"))->roots, QStringList{local() + QStringLiteral("/CrashDumps")});
    }

    // TMP and TEMP are the user's to set for our next start, USERPROFILE and HOME as well: none
    // of them moves a root.
    void userFoldersComeFromTheDesktopUsersProfile()
    {
        const QString profile = platform::desktopUserFolder(platform::KnownFolder::Profile);
        QVERIFY(!profile.isEmpty());
        QDir().mkpath(local() + QStringLiteral("/Temp"));
        // This folder lies in the profile, outside the LocalAppData folder that init() empties, so
        // the case removes it itself further down.
        QDir().mkpath(profile + QStringLiteral("/.cache"));
        const QString decoy = QDir::tempPath() + QStringLiteral("/decoy");
        makeFile(decoy + QStringLiteral("/system-file.dll"), 10);
        QDir().mkpath(decoy + QStringLiteral("/.cache"));
        // This case makes a Maven repository only below the decoy. A maven_repo row in the listing
        // would thus mean that USERPROFILE or HOME had been followed.
        QDir().mkpath(decoy + QStringLiteral("/.m2/repository"));
        const char *const variables[] = {"TMP", "TEMP", "TMPDIR", "USERPROFILE", "HOME"};
        QList<QByteArray> saved;
        for (const char *name : variables) {
            saved.append(qgetenv(name));
            qputenv(name, QDir::toNativeSeparators(decoy).toLocal8Bit());
        }
        const QList<JunkCategory> rows = knownJunkCategories();
        // The old values were stored in the order of the array, so the same index pairs each value
        // with its variable. All are back before the first comparison can end the case.
        for (int i = 0; i < saved.size(); ++i)
            qputenv(variables[i], saved.at(i));
        QDir(profile + QStringLiteral("/.cache")).removeRecursively();
        QCOMPARE(row(rows, QStringLiteral("user_temp"))->roots, QStringList{local() + QStringLiteral("/Temp")});
        QCOMPARE(row(rows, QStringLiteral("generic_cache"))->roots, QStringList{profile + QStringLiteral("/.cache")});
        QVERIFY(!row(rows, QStringLiteral("maven_repo")));
    }

    // The user's own hive says where the user's application-data folders are, and any of the
    // user's programs may write it: a folder moved out of the profile is no root.
    void userFolderMovedOutOfTheProfileIsRefused_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("redirect");
        QTest::addColumn<bool>("kept");
        // The word <windows> is a placeholder that the test replaces with a real path, because the
        // Windows folder is known only at run time.
        QTest::newRow("local, to the Windows folder") << "Local AppData"
                                                      << "<windows>" << false;
        // The text begins with the profile but leads to a folder next to it. Comparing the start
        // of the unresolved path would wrongly accept this one.
        QTest::newRow("local, beside the profile") << "Local AppData"
                                                   << "%USERPROFILE%\\..\\Public" << false;
        // The profile itself does not count as inside the profile: a folder is kept only if it
        // lies strictly below.
        QTest::newRow("local, the profile itself") << "Local AppData"
                                                   << "%USERPROFILE%" << false;
        // The one row that is kept. It shows that a move as such is allowed, and that the refusals
        // depend on where the folder goes.
        QTest::newRow("local, inside the profile") << "Local AppData"
                                                   << "%USERPROFILE%\\Moved" << true;
        QTest::newRow("roaming, to the Windows folder") << "AppData"
                                                        << "<windows>" << false;
    }

    void userFolderMovedOutOfTheProfileIsRefused()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, value);
        QFETCH(QString, redirect);
        QFETCH(bool, kept);
        if (redirect == QLatin1String("<windows>"))
            redirect = QDir::toNativeSeparators(windows() + QStringLiteral("/System32"));
        const QString shellFolders =
            QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders");
        platform::RegKey key;
        QCOMPARE(key.create(HKEY_CURRENT_USER, shellFolders), LONG(ERROR_SUCCESS));
        // Written as an expandable string so that %USERPROFILE% in the value is replaced when the
        // system reads it. A plain string would be taken literally.
        QCOMPARE(key.writeExpandString(value, redirect), LONG(ERROR_SUCCESS));
        const auto folder = value == QLatin1String("AppData") ? platform::KnownFolder::RoamingAppData
                                                              : platform::KnownFolder::LocalAppData;
        // Has to be asked while the redirected value is in the registry, since after its removal
        // the system would name the usual folder again.
        const QString moved = platform::knownFolder(folder);
        // Both folders are created at the redirected place, so candidates exist there in every
        // data row. If none is listed, the reason is the refusal and not a missing folder.
        QDir().mkpath(moved + QStringLiteral("/Temp"));
        QDir().mkpath(moved + QStringLiteral("/npm-cache"));
        const QList<JunkCategory> rows = knownJunkCategories();
        // Also depends on the redirected value, so it is read before the value is deleted. An
        // empty answer is how desktopUserFolder() reports a refused folder.
        const bool userFolderKept = !platform::desktopUserFolder(folder).isEmpty();
        // The value goes before any check can end the case, or later cases would run with a moved
        // folder.
        key.deleteValue(value);
        // Only the two folders made above are removed. The moved folder itself may be System32 or
        // the whole profile and has to stay.
        QDir(moved + QStringLiteral("/Temp")).removeRecursively();
        QDir(moved + QStringLiteral("/npm-cache")).removeRecursively();
        QCOMPARE(userFolderKept, kept);
        // The slash after the folder's name keeps a neighbour out: a root in Moved2 would not pass
        // as one in Moved. One root below the moved folder is enough to set the flag.
        bool named = false;
        for (const JunkCategory &category : rows)
            for (const QString &root : category.roots)
                named = named || root.startsWith(QDir::cleanPath(moved) + QLatin1Char('/'));
        QCOMPARE(named, kept);
    }

    // A first start of the simulated machine: its sample temporary files are found, and no
    // folder of the host outside that machine is ever offered.
    void freshSampleMachineListsOnlyItsOwnJunk()
    {
        KR_REQUIRE_STANDIN();
        standin::seedSampleMachine();
        // This file lies in the host's temporary folder, beside the simulated drive. It would turn
        // up among the items if a root led out of that drive.
        makeFile(QDir::tempPath() + QStringLiteral("/host-build-tree/object.o"), 100);
        JunkScanner scanner;
        QSignalSpy finished(&scanner, &JunkScanner::finished);
        // process() does its whole scan before it returns, so the spy already holds the signal on
        // the next line and no event loop is needed.
        scanner.process();
        QCOMPARE(finished.count(), 1);
        const auto items = finished.at(0).at(0).value<QList<JunkItem>>();
        const QString machine = standin::driveC();
        QVERIFY(!machine.isEmpty());
        // Points into the items list, which is constant and lives to the end of the case, so the
        // pointer stays valid after the loop.
        const JunkItem *temp = nullptr;
        for (const JunkItem &item : items) {
            if (item.id == QLatin1String("user_temp"))
                temp = &item;
            // Roots and paths are checked separately: the roots are where the scan started, the
            // paths are what a cleaning would be handed.
            for (const platform::PinnedRoot &root : item.roots)
                QVERIFY2(platform::liesBelow(root.path, machine), qPrintable(root.path));
            for (const QString &path : item.paths)
                QVERIFY2(platform::liesBelow(path, machine), qPrintable(path));
        }
        QVERIFY(temp);
        QStringList names;
        for (const QString &path : temp->paths)
            names.append(QFileInfo(path).fileName());
        // A folder listing has no promised order, so the names are sorted first. The tilde has a
        // higher character code than any letter, which puts ~DF3A1B.tmp last.
        names.sort();
        QCOMPARE(names, QStringList({QStringLiteral("setup-log-2231.tmp"), QStringLiteral("~DF3A1B.tmp")}));
    }

    void unknownLocalFolderDropsItsRows()
    {
        KR_REQUIRE_STANDIN();
        // The folders are made before the failure is armed, because local() and knownFolder()
        // query the system too and would use up the single failure.
        QDir().mkpath(local() + QStringLiteral("/CrashDumps"));
        QDir().mkpath(local() + QStringLiteral("/npm-cache"));
        QDir().mkpath(platform::knownFolder(platform::KnownFolder::RoamingAppData) + QStringLiteral("/npm-cache"));
        // The first known-folder query of the listing is the local application data.
        standin::failNext("SHGetKnownFolderPath", ERROR_FILE_NOT_FOUND, 1);
        const QList<JunkCategory> rows = knownJunkCategories();
        QVERIFY(!row(rows, QStringLiteral("crash_dumps")));
        // npm-cache exists below both the local and the roaming folder. With the local one unknown
        // a single root remains, so losing one folder does not cost a row its other candidates.
        QCOMPARE(row(rows, QStringLiteral("npm_cache"))->roots.size(), 1);
    }

    void patternlessCategoryCountsEverything()
    {
        const QString root = local() + QStringLiteral("/CrashDumps");
        // The files add up to 100 + 7 + 1 + 20 + 300 = 428 bytes in five files, with a hidden one
        // and two nesting levels among them.
        makeFile(root + QStringLiteral("/a.dmp"), 100);
        makeFile(root + QStringLiteral("/.hidden.dmp"), 7);
        makeFile(root + QStringLiteral("/sub/one"), 1);
        makeFile(root + QStringLiteral("/sub/deeper/two"), 20);
        makeFile(root + QStringLiteral("/sub/deeper/three"), 300);
        QDir().mkpath(root + QStringLiteral("/empty"));
        const JunkItem item = JunkScanner::scanCategory(*row(knownJunkCategories(), QStringLiteral("crash_dumps")));
        QCOMPARE(item.fileCount, 5);
        QCOMPARE(item.totalBytes, qint64(428));
        // Without patterns the paths are the entries directly below the root. A folder is named
        // once as a whole, while the files inside it still go into the count and the sum.
        QCOMPARE(item.paths.size(), 4); // two files, the folder, the empty folder
        QVERIFY(item.paths.contains(root + QStringLiteral("/sub")));
        QVERIFY(item.paths.contains(root + QStringLiteral("/.hidden.dmp")));
        // An independent count where the host has find(1).
        if (standin::available()) {
            const auto counted = findCount(root);
            QCOMPARE(item.totalBytes, counted.first);
            QCOMPARE(item.fileCount, counted.second);
        }
    }

    // Cleaning removes a link, never its target: a link to a large file elsewhere adds
    // nothing to what a category frees, wherever it lies and whatever its name.
    void linksCountAsThemselves()
    {
#ifndef Q_OS_UNIX
        QSKIP("creating a symbolic link needs a privilege the test does not assume on Windows");
#else
        QTemporaryDir elsewhere;
        const QString big = elsewhere.path() + QStringLiteral("/big.bin");
        // At 3145728 bytes the target outweighs all real files here, so following even one of the
        // links would show in the sums.
        makeFile(big, 3 * 1024 * 1024);
        const QString dumps = local() + QStringLiteral("/CrashDumps");
        makeFile(dumps + QStringLiteral("/a.dmp"), 100);
        makeFile(dumps + QStringLiteral("/sub/b.dmp"), 20);
        QVERIFY(QFile::link(big, dumps + QStringLiteral("/top-link.dmp")));
        QVERIFY(QFile::link(big, dumps + QStringLiteral("/sub/deep-link.dmp")));
        QVERIFY(QFile::link(elsewhere.path(), dumps + QStringLiteral("/folder-link")));
        const JunkItem dumpItem = JunkScanner::scanCategory(*row(knownJunkCategories(), QStringLiteral("crash_dumps")));
        // Only the real files of 100 and 20 bytes count. The link to a folder is not walked
        // either, or big.bin would be added through it.
        QCOMPARE(dumpItem.totalBytes, qint64(120));

        const QString explorer = local() + QStringLiteral("/Microsoft/Windows/Explorer");
        makeFile(explorer + QStringLiteral("/thumbcache_16.db"), 10);
        QVERIFY(QFile::link(big, explorer + QStringLiteral("/thumbcache_256.db")));
        const JunkItem thumbs =
            JunkScanner::scanCategory(*row(knownJunkCategories(), QStringLiteral("thumbnail_cache")));
        // The link's name fits the thumbnail pattern, so it counts as a second file but adds no
        // bytes: 10 + 0.
        QCOMPARE(thumbs.fileCount, 2);
        QCOMPARE(thumbs.totalBytes, qint64(10));
        QVERIFY(QFileInfo::exists(big));
#endif
    }

    void patternsMatchWholeNamesWithoutCase()
    {
        const QString root = local() + QStringLiteral("/Microsoft/Windows/Explorer");
        // The two matching files give 10 + 5 = 15 bytes. The two of 1000 bytes have something
        // before or after the pattern, so a match on part of a name would lift the sum above 1000.
        makeFile(root + QStringLiteral("/THUMBCACHE_256.DB"), 10);
        makeFile(root + QStringLiteral("/deep/iconcache_16.db"), 5);
        makeFile(root + QStringLiteral("/xthumbcache_1.db"), 1000);
        makeFile(root + QStringLiteral("/thumbcache_1.db.bak"), 1000);
        const std::optional<JunkCategory> thumbs = row(knownJunkCategories(), QStringLiteral("thumbnail_cache"));
        QCOMPARE(thumbs->safety, JunkSafety::Caution);
        const JunkItem item = JunkScanner::scanCategory(*thumbs);
        QCOMPARE(item.fileCount, 2);
        QCOMPARE(item.totalBytes, qint64(15));
        // With patterns the matching file itself is listed, even deep below the root. Its folder
        // is not, since it may hold other files that do not match.
        QVERIFY(item.paths.contains(root + QStringLiteral("/deep/iconcache_16.db")));
    }

    void sizeDisplay_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Zero is written without a decimal, unlike other sizes below 100 MB: 524288 bytes are
        // half of 1048576 and show as 0.5 MB.
        QTest::newRow("zero") << qint64(0) << "0 MB";
        QTest::newRow("half") << qint64(524288) << "0.5 MB";
        // The format follows the exact byte count, not the rounded number. One byte below 100 MB
        // still has one decimal and rounds up to 100.0 MB; the next byte drops it. In the same way
        // 1073741823 bytes read 1024 MB, and one more byte changes to GB with two decimals.
        QTest::newRow("just under 100") << qint64(104857599) << "100.0 MB";
        QTest::newRow("100") << qint64(104857600) << "100 MB";
        QTest::newRow("just under 1024") << qint64(1073741823) << "1024 MB";
        QTest::newRow("1 GB") << qint64(1073741824) << "1.00 GB";
    }

    void sizeDisplay()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        JunkItem item;
        item.totalBytes = bytes;
        QCOMPARE(item.sizeDisplay(), text);
    }

    void processReportsSortedResults()
    {
        // The sizes tell the two sort keys apart: the pip cache with 70 bytes is larger than the
        // dumps with 10, yet has to come after them because its group comes later.
        makeFile(local() + QStringLiteral("/CrashDumps/a.dmp"), 10);
        makeFile(local() + QStringLiteral("/D3DSCache/s.bin"), 5000);
        makeFile(local() + QStringLiteral("/pip/cache/wheel.whl"), 70);
        QDir().mkpath(local() + QStringLiteral("/INetCache-empty"));
        QDir().mkpath(local() + QStringLiteral("/Microsoft/Windows/INetCache/emptyfolder"));
        JunkScanner scanner;
        QSignalSpy progress(&scanner, &JunkScanner::progress);
        QSignalSpy finished(&scanner, &JunkScanner::finished);
        scanner.process();
        QCOMPARE(finished.count(), 1);
        const auto items = finished.at(0).at(0).value<QList<JunkItem>>();
        QStringList order;
        qint64 sum = 0;
        for (const JunkItem &item : items) {
            order.append(item.id);
            sum += item.totalBytes;
        }
        // Empty-folder-only categories are dropped; system before dev tools, larger first.
        QVERIFY(!order.contains(QStringLiteral("inetcache")));
        QVERIFY(order.indexOf(QStringLiteral("d3d_shader")) < order.indexOf(QStringLiteral("crash_dumps")));
        QVERIFY(order.indexOf(QStringLiteral("crash_dumps")) < order.indexOf(QStringLiteral("pip_cache")));
        // The signal's second argument is the total over all reported items, so it has to equal
        // the sum taken from the list.
        QCOMPARE(finished.at(0).at(1).toLongLong(), sum);
        // Progress is sent once for each catalogue row, including rows dropped from the result as
        // empty. Scanning deletes nothing, so listing the catalogue again afterwards gives the
        // same number.
        const int total = static_cast<int>(knownJunkCategories().size());
        QCOMPARE(progress.count(), total);
        // The index counts from 1, so the last signal carries the total both as its index and as
        // its row count.
        QCOMPARE(progress.last().at(1).toInt(), total);
        QCOMPARE(progress.last().at(2).toInt(), total);
    }

    void cancelStopsPromptly()
    {
        // A large tree: cancel from another thread ends the walk within a moment.
        const QString root = local() + QStringLiteral("/CrashDumps");
        // Makes 40 folders with 100 files each, 4000 files of one byte.
        for (int d = 0; d < 40; ++d)
            for (int f = 0; f < 100; ++f)
                makeFile(root + QStringLiteral("/d%1/f%2").arg(d).arg(f), 1);
        JunkScanner scanner;
        QSignalSpy finished(&scanner, &JunkScanner::finished);
        QSignalSpy cancelled(&scanner, &JunkScanner::cancelled);
        // The scanner belongs to this thread, so the lambda runs directly inside the emit. The
        // cancel request is thus set while process() is still at work, at its first progress
        // signal.
        connect(&scanner, &JunkScanner::progress, &scanner, [&scanner](const QString &, int index) {
            if (index == 1)
                scanner.cancel();
        });
        scanner.process();
        // A run ends with one of the two signals, not both: a cancelled scan hands out no partial
        // list.
        QCOMPARE(cancelled.count(), 1);
        QCOMPARE(finished.count(), 0);

        // The flag is set before the walk begins, so not one of the 4000 files may be counted.
        std::atomic<bool> flag{true};
        const JunkItem partial =
            JunkScanner::scanCategory(*row(knownJunkCategories(), QStringLiteral("crash_dumps")), &flag);
        QCOMPARE(partial.fileCount, 0);
    }

    void guardProcesses()
    {
        QCOMPARE(JunkScanner::runningGuardProcesses({}), QStringList());
        // A child renamed to the guard's name is found, spelled as the caller spelled it.
        const QString guard = QDir::tempPath() + QStringLiteral("/firefox.exe");
        // QFile::copy() does not overwrite, so a copy left from an earlier run would make the next
        // line fail.
        QFile::remove(guard);
        QVERIFY(QFile::copy(krtest::helperProgram(), guard));
        QProcess child;
        child.start(guard, {QStringLiteral("sleep"), QStringLiteral("20000")});
        QVERIFY(child.waitForStarted(5000));
        // Two spellings of the running program and one program that this case does not start. The
        // answer keeps the order asked and returns both spellings, so matching ignores case
        // without merging duplicates.
        const QStringList asked{QStringLiteral("Firefox.exe"), QStringLiteral("chrome.exe"),
                                QStringLiteral("firefox.EXE")};
        const QStringList expected{QStringLiteral("Firefox.exe"), QStringLiteral("firefox.EXE")};
        // The child shows under its new name once it has run its image; ask until it does.
        QStringList running;
        QDeadlineTimer deadline(10000);
        while ((running = JunkScanner::runningGuardProcesses(asked)) != expected && !deadline.hasExpired())
            QTest::qWait(50);
        // Put together while the child is still in the state that the loop saw. After kill() the
        // text would describe an ended child and another process list.
        const QString seen =
            QStringLiteral("found %1; child %2, exit code %3; process list: %4 (%5)")
                .arg(running.join(QLatin1Char(',')))
                .arg(child.state() == QProcess::Running ? QStringLiteral("running") : QStringLiteral("ended"))
                .arg(child.exitCode())
                .arg(Singleton<ProcessService>::instance().listAllProcesses().size())
                .arg(Singleton<ProcessService>::instance().lastError());
        // The child is ended before the check, because a failed check leaves the function at once.
        child.kill();
        child.waitForFinished(5000);
        QVERIFY2(running == expected, qPrintable(seen));
    }

    void recycleBin()
    {
        // An empty batch is a success with a message of its own, so a caller need not test for it
        // first.
        const OpResult empty = platform::moveToRecycleBin({});
        QVERIFY(empty.ok);
        QCOMPARE(empty.message, QStringLiteral("无文件需要删除"));

        const QString base = QDir::tempPath() + QStringLiteral("/recycle");
        makeFile(base + QStringLiteral("/one.tmp"), 3);
        makeFile(base + QStringLiteral("/folder/inner.tmp"), 3);
        makeFile(base + QStringLiteral("/three.tmp"), 3);
        // The batch mixes a file, a folder with content and a path with native separators, so both
        // path spellings have to be accepted.
        const OpResult moved =
            platform::moveToRecycleBin({base + QStringLiteral("/one.tmp"), base + QStringLiteral("/folder"),
                                        QDir::toNativeSeparators(base + QStringLiteral("/three.tmp"))});
        if (krtest::runningUnderWine() && !moved.ok) {
            // Without the file operation's progress sink nothing could tell a recycled item
            // from a deleted one, so the batch is refused whole and nothing is touched.
            QCOMPARE(moved.message, QStringLiteral("操作被中止 — 部分文件可能未被删除"));
            QVERIFY(QFileInfo::exists(base + QStringLiteral("/one.tmp")));
            QVERIFY(QFileInfo::exists(base + QStringLiteral("/folder/inner.tmp")));
            QVERIFY(QFileInfo::exists(base + QStringLiteral("/three.tmp")));
            QSKIP("Wine: the shell's file-operation object is a stub (Advise and PerformOperations answer E_NOTIMPL)");
        }
        QVERIFY2(moved.ok, qPrintable(moved.message));
        // The message counts the items handed over, not the files in them: the folder is one of
        // the three. The trash likewise gets one info file per item.
        QCOMPARE(moved.message, QStringLiteral("已移动 3 项到回收站"));
        QVERIFY(!QFileInfo::exists(base + QStringLiteral("/one.tmp")));
        QVERIFY(!QFileInfo::exists(base + QStringLiteral("/folder")));
        // The items sit in the user's freedesktop trash with their info files.
        const QString trash =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
        QCOMPARE(QDir(trash + QStringLiteral("/info")).entryList({QStringLiteral("*.trashinfo")}, QDir::Files).size(),
                 3);
        QVERIFY(QFileInfo::exists(trash + QStringLiteral("/files/folder/inner.tmp")));

        // A batch with an item the trash cannot take never reports success, and leaves it.
        makeFile(base + QStringLiteral("/kept.tmp"), 3);
        const OpResult partly =
            platform::moveToRecycleBin({base + QStringLiteral("/kept.tmp"), base + QStringLiteral("/missing.tmp")});
        QVERIFY(!partly.ok);
        QCOMPARE(partly.message, QStringLiteral("操作被中止 — 部分文件可能未被删除"));

        // A name that leaves no room for the trash's info file beside it stays, and the call
        // returns.
        const QString longName = base + QLatin1Char('/') + QString(250, QLatin1Char('n'));
        makeFile(longName, 3);
        makeFile(base + QStringLiteral("/short.tmp"), 3);
        const OpResult longOne = platform::moveToRecycleBin({longName, base + QStringLiteral("/short.tmp")});
        QVERIFY(!longOne.ok);
        QVERIFY(QFileInfo::exists(longName));
        // One item that cannot be moved makes the whole result a failure but does not stop the
        // batch: the file after it still goes to the trash.
        QVERIFY(!QFileInfo::exists(base + QStringLiteral("/short.tmp")));
    }
};

// Builds a main() with a core application and no GUI, which QProcess and the waiting in
// guardProcesses() need.
QTEST_GUILESS_MAIN(TestJunkScanner)
#include "tst_junkscanner.moc"
