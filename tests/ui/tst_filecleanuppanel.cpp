// The file cleanup page on generated trees of sparse files: the large-file finder against
// find(1), its inputs, figures and deletion; the duplicate finder's groups, selection and
// deletion; Explorer started by full path for folders; and the container's two modes.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <iterator>
#include <memory>

#include "accessibledriver.h"
#include "appcore/settingsservice.h"
#include "pagedriver.h"
#include "standin.h"
#include "testenv.h"
#include "ui/panels/filecleanup/duplicatefilemodel.h"
#include "ui/panels/filecleanup/duplicatefilepanel.h"
#include "ui/panels/filecleanup/filecleanuppanel.h"
#include "ui/panels/filecleanup/filecleanuptexts.h"
#include "ui/panels/filecleanup/largefilemodel.h"
#include "ui/panels/filecleanup/largefilepanel.h"
#include "ui/theme/theme.h"
#include "ui/widgets/panelheader.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

constexpr qint64 MiB = 1048576;

// A sparse file of `size` bytes whose first byte is `mark`.
bool writeFile(const QString &path, qint64 size, char mark = 'x')
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(&mark, 1) == 1 && file.resize(size);
}

QString trashFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

template <typename T> T *find(QWidget *page, const char *name)
{
    return page->findChild<T *>(QLatin1String(name));
}

QString text(QWidget *page, const char *name)
{
    return find<QLabel>(page, name)->text();
}

void click(QWidget *page, const char *name)
{
    QTest::mouseClick(find<QPushButton>(page, name), Qt::LeftButton);
}

bool waitIdle(const std::function<bool()> &busy)
{
    return QTest::qWaitFor([&busy] { return !busy(); }, 30000);
}

} // namespace

class TestFileCleanupPanel : public QObject
{
    Q_OBJECT

    QString base;

private slots:
    void initTestCase() { Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light")); }

    void init()
    {
        standin::clearCalls();
        // Under the home folder, which lies in the build tree: wherever the checkout is.
        base = QDir::homePath() + QStringLiteral("/tree");
        QDir(base).removeRecursively();
        QDir(trashFolder()).removeRecursively();
    }

    void largeFilesMatchFind()
    {
        if (!standin::available())
            QSKIP("compares with find(1) of the Linux host");
        // Sizes around the default 50 MB limit, in folders of every advice: the advice each
        // earns by its place below the root and its name (the two below the limit are not listed).
        struct Fixture {
            const char *path;
            qint64 size;
            int advice;
        };
        const Fixture files[] = {
            {"/Downloads/film.mkv", 700 * MiB, filecleanup::Removable},
            {"/data/a b/big.bin", 120 * MiB, filecleanup::Caution},
            {"/data/edge.bin", 50 * MiB, filecleanup::Caution},
            {"/data/below.bin", 50 * MiB - 1, -1},
            {"/tmp/x.zip", 64 * MiB, filecleanup::Removable},
            {"/deep/1/2/3/y.iso", 51 * MiB, filecleanup::Removable},
            {"/data/small.txt", 10, -1},
        };
        // The advice also reads the folders above the root: a checkout below a download,
        // temporary or cache folder (or a system one) makes every file there earn the root's.
        const int rootAdvice = filecleanup::adviceLevelFor({base + QStringLiteral("/plain"), 0, {}});
        int listed[3] = {0, 0, 0};
        qint64 removableBytes = 0;
        for (const Fixture &file : files) {
            QVERIFY(writeFile(base + QLatin1String(file.path), file.size));
            if (file.advice < 0)
                continue;
            const int advice = rootAdvice == filecleanup::Caution ? file.advice : rootAdvice;
            ++listed[advice];
            if (advice == filecleanup::Removable)
                removableBytes += file.size;
        }
        QCOMPARE(listed[0] + listed[1] + listed[2], 5);

        LargeFilePanel page;
        page.resize(1076, 720);
        page.show();
        find<QLineEdit>(&page, "large-root")->setText(QStringLiteral("  ") + base + QStringLiteral("  "));
        click(&page, "large-start");
        QVERIFY(page.isScanning());
        click(&page, "large-start"); // a second start while one runs does nothing
        QVERIFY(waitIdle([&page] { return page.isScanning(); }));

        // The rows equal what find(1) lists for the same limit, largest first.
        QProcess findRun;
        findRun.start(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("find '%1' -type f -size +%2c -printf '%s %p\\n' | sort -nr "
                                                  "| head -500")
                                       .arg(base)
                                       .arg(50 * MiB - 1)});
        QVERIFY(findRun.waitForFinished());
        const QStringList expected =
            QString::fromUtf8(findRun.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        LargeFileModel *model = page.fileModel();
        QCOMPARE(model->rowCount(), expected.size());
        QStringList got;
        for (int row = 0; row < page.filterProxy()->rowCount(); ++row) {
            const LargeFileItem &item =
                model->at(page.filterProxy()->mapToSource(page.filterProxy()->index(row, 0)).row());
            got.append(QStringLiteral("%1 %2").arg(item.size).arg(item.path));
        }
        QCOMPARE(got, expected);
        QCOMPARE(text(&page, "large-status"), QStringLiteral("扫描完成 · 总文件 7 · 大文件 5 (Top 5)"));
        QTRY_COMPARE(
            text(&page, "large-summary"),
            QStringLiteral("结果 5 个 · 合计 985 MB · 可安全清理 %1").arg(filecleanup::formatBytes(removableBytes)));
        QVERIFY(find<QPushButton>(&page, "large-copy-snapshot")->isEnabled());
        QVERIFY(!find<QPushButton>(&page, "large-delete")->isEnabled());

        // The advice filter and the same label typed.
        auto *advice = find<QComboBox>(&page, "large-advice-filter");
        advice->setCurrentIndex(1);
        const int removable = listed[filecleanup::Removable];
        QCOMPARE(page.filterProxy()->rowCount(), removable);
        QCOMPARE(text(&page, "large-status"),
                 removable == 5 ? QStringLiteral("共 5 个大文件") : QStringLiteral("匹配 %1 / 5 个").arg(removable));
        // An advice no row earned: the figures say so and there is nothing to copy.
        advice->setCurrentIndex(int(std::find(std::begin(listed), std::end(listed), 0) - std::begin(listed)) + 1);
        QCOMPARE(page.filterProxy()->rowCount(), 0);
        QCOMPARE(text(&page, "large-summary"), QStringLiteral("结果 0 个 · 合计 0 MB · 可安全清理 0 MB"));
        QVERIFY(!find<QPushButton>(&page, "large-copy-snapshot")->isEnabled());
        advice->setCurrentIndex(0);
        find<QLineEdit>(&page, "large-search")->setText(QStringLiteral("安全删"));
        QCOMPARE(page.filterProxy()->rowCount(), removable);
        find<QLineEdit>(&page, "large-search")->clear();

        // The largest only from "≥ 1 GB" on: the scanner got the row's bytes.
        QVERIFY(writeFile(base + QStringLiteral("/huge.vhd"), 1024 * MiB));
        find<QComboBox>(&page, "large-min-size")->setCurrentIndex(4);
        QTRY_VERIFY(!page.isScanning());
        click(&page, "large-start");
        QVERIFY(waitIdle([&page] { return page.isScanning(); }));
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->at(0).path, base + QStringLiteral("/huge.vhd"));
    }

    void largeFileInputsAndDeletion()
    {
        KR_SKIP_UNDER_WINE("the shell's file-operation object is a stub, nothing reaches the recycle bin");
        QVERIFY(writeFile(base + QStringLiteral("/Downloads/old setup.iso"), 80 * MiB));
        QVERIFY(writeFile(base + QStringLiteral("/keep.bin"), 60 * MiB));
        LargeFilePanel page;
        page.show();
        // A file is not a folder to scan.
        find<QLineEdit>(&page, "large-root")->setText(base + QStringLiteral("/keep.bin"));
        click(&page, "large-start");
        QCOMPARE(text(&page, "large-status"), QStringLiteral("路径不存在: \u2068%1\u2069").arg(base + "/keep.bin"));
        QVERIFY(!page.isScanning());

        find<QLineEdit>(&page, "large-root")->setText(base);
        click(&page, "large-start");
        QVERIFY(waitIdle([&page] { return page.isScanning(); }));
        auto *table = find<QTableView>(&page, "large-table");
        table->selectRow(0);
        QCOMPARE(page.currentSelection().path, base + QStringLiteral("/Downloads/old setup.iso"));
        QVERIFY(find<QPushButton>(&page, "large-delete")->isEnabled());

        // Refused: nothing changes.
        krtest::answerConsent(false);
        click(&page, "large-delete");
        QCOMPARE(page.fileModel()->rowCount(), 2);
        QVERIFY(QFileInfo::exists(base + QStringLiteral("/Downloads/old setup.iso")));

        // Allowed: the file goes to the trash, its row goes, the recycle button names it.
        QString summary;
        krtest::answerConsent(true, {}, &summary);
        QSignalSpy done(&page, &LargeFilePanel::deleteFinished);
        click(&page, "large-delete");
        QVERIFY(done.wait(20000));
        QVERIFY(summary.contains(QStringLiteral("old setup.iso")));
        QVERIFY(!QFileInfo::exists(base + QStringLiteral("/Downloads/old setup.iso")));
        QVERIFY(QFileInfo::exists(trashFolder() + QStringLiteral("/files/old setup.iso")));
        QCOMPARE(page.fileModel()->rowCount(), 1);
        QCOMPARE(text(&page, "large-status"), QStringLiteral("已移动 1 项到回收站"));
        auto *recycle = find<QPushButton>(&page, "large-open-recycle-bin");
        QVERIFY(recycle->isEnabled());
        QVERIFY(recycle->toolTip().contains(QStringLiteral("old setup.iso")));

        // Copy path and details of the remaining one.
        table->selectRow(0);
        click(&page, "large-copy-path");
        QCOMPARE(QGuiApplication::clipboard()->text(), base + QStringLiteral("/keep.bin"));
        click(&page, "large-copy-details");
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("KelvoRanth 大文件详情\n")));
        // The copies hold the paths as stored: a path pasted back out of them is the path.
        QVERIFY(QGuiApplication::clipboard()->text().endsWith(QStringLiteral("完整路径: %1/keep.bin").arg(base)));
        click(&page, "large-copy-snapshot");
        const QStringList snapshot = QGuiApplication::clipboard()->text().split('\n');
        QCOMPARE(snapshot.at(2), QStringLiteral("扫描根目录: %1").arg(QDir::toNativeSeparators(base)));
        QCOMPARE(snapshot.at(3), QStringLiteral("最小大小: ≥ 50 MB"));

        // A file swapped for a link to another file after the scan stays, and so does its row.
        QVERIFY(writeFile(base + QStringLiteral("/elsewhere.bin"), 5));
        QVERIFY(QFile::remove(base + QStringLiteral("/keep.bin")));
        QVERIFY(QFile::link(base + QStringLiteral("/elsewhere.bin"), base + QStringLiteral("/keep.bin")));
        table->selectRow(0);
        krtest::answerConsent(true);
        QString warning;
        Qt::TextFormat format = Qt::AutoText;
        krtest::answerMessageBox(QMessageBox::Ok, &warning, &format);
        click(&page, "large-delete");
        QVERIFY(done.wait(20000));
        QVERIFY(warning.contains(QStringLiteral("为安全起见未移动")));
        QCOMPARE(format, Qt::PlainText);
        QVERIFY(QFileInfo::exists(base + QStringLiteral("/elsewhere.bin")));
        QCOMPARE(page.fileModel()->rowCount(), 1);
    }

    // The folder goes to the shell as one argument, also when its name ends in a backslash
    // (as every drive root does on Windows): quoted with the backslash doubled, the quote
    // stays a quote.
    void largeFileFolderReachesTheShellWhole()
    {
        KR_REQUIRE_STANDIN();
        const QString explorer = standin::installProgram(QStringLiteral("C:\\Windows\\explorer.exe"));
        QVERIFY(!explorer.isEmpty());
        const QString folder = base + QStringLiteral("/ends in\\");
        QVERIFY(writeFile(folder + QStringLiteral("/pagefile.sys"), 80 * MiB));
        LargeFilePanel page;
        page.show();
        find<QLineEdit>(&page, "large-root")->setText(base);
        click(&page, "large-start");
        QVERIFY(waitIdle([&page] { return page.isScanning(); }));
        find<QTableView>(&page, "large-table")->selectRow(0);
        click(&page, "large-open-folder");
        QTRY_COMPARE(standin::calls(QStringLiteral("program")).size(), 1);
        const QJsonObject call = standin::calls(QStringLiteral("program")).first();
        QCOMPARE(call.value(QStringLiteral("path")).toString(), explorer);
        QCOMPARE(call.value(QStringLiteral("args")).toArray(), QJsonArray({folder}));
        QCOMPARE(call.value(QStringLiteral("env")).toObject().value(QStringLiteral("KELVORANTH_STANDIN_ELEVATED")),
                 QJsonValue(QStringLiteral("0")));
        QCOMPARE(text(&page, "large-status"), QStringLiteral("已打开目录: \u2068%1\u2069").arg(folder));
    }

    void duplicates()
    {
        KR_SKIP_UNDER_WINE("the shell's file-operation object is a stub, nothing reaches the recycle bin");
        // Groups of 2, 2 and 3 files of 10 MiB, 2 MiB and 1.5 MiB, and a single file.
        const QList<std::tuple<int, qint64, char>> groups = {
            {2, 10 * MiB, 'a'}, {2, 2 * MiB, 'b'}, {3, MiB * 3 / 2, 'c'}};
        for (const auto &[count, size, mark] : groups)
            for (int i = 0; i < count; ++i)
                QVERIFY(writeFile(base + QStringLiteral("/%1/copy %2.bin").arg(QLatin1Char(mark)).arg(i), size, mark));
        QVERIFY(writeFile(base + QStringLiteral("/single.bin"), 3 * MiB, 'z'));

        DuplicateFilePanel page;
        page.resize(1076, 720);
        page.show();
        find<QLineEdit>(&page, "dup-root")->setText(base);
        click(&page, "dup-start");
        QVERIFY(waitIdle([&page] { return page.isScanning(); }));
        QCOMPARE(text(&page, "dup-summary"),
                 QStringLiteral("找到 3 组重复 · 共 7 个文件 · 删除多余副本可回收 15.0 MB"));
        QCOMPARE(text(&page, "dup-status"), QStringLiteral("扫描完成 · 总文件 8"));

        auto *table = find<QTableView>(&page, "dup-table");
        auto *proxy = page.filterProxy();
        auto rowOf = [&](const QString &path) {
            for (int row = 0; row < proxy->rowCount(); ++row)
                if (proxy->index(row, DuplicateFileModel::Path).data().toString() == path)
                    return row;
            return -1;
        };
        // Two rows: delete only; one row: all three.
        table->selectionModel()->select(proxy->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        table->selectionModel()->select(proxy->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QVERIFY(find<QPushButton>(&page, "dup-delete")->isEnabled());
        QVERIFY(!find<QPushButton>(&page, "dup-open-folder")->isEnabled());
        table->selectRow(rowOf(base + QStringLiteral("/a/copy 0.bin")));
        QVERIFY(find<QPushButton>(&page, "dup-open-folder")->isEnabled());

        if (standin::available()) {
            const QString explorer = standin::installProgram(QStringLiteral("C:\\Windows\\explorer.exe"));
            QVERIFY(!explorer.isEmpty());
            click(&page, "dup-open-folder");
            QTRY_COMPARE(standin::calls(QStringLiteral("program")).size(), 1);
            const QJsonObject call = standin::calls(QStringLiteral("program")).first();
            QCOMPARE(call.value(QStringLiteral("path")).toString(), explorer);
            QCOMPARE(call.value(QStringLiteral("args")).toArray(),
                     QJsonArray({QStringLiteral("/select,") + base + QStringLiteral("/a/copy 0.bin")}));
            QCOMPARE(call.value(QStringLiteral("env")).toObject().value(QStringLiteral("KELVORANTH_STANDIN_ELEVATED")),
                     QJsonValue(QStringLiteral("0")));
        }

        // One of a pair: no group is named as going whole; the other copy has no duplicate
        // left, so it leaves the list, and the summary counts what is left.
        QSignalSpy done(&page, &DuplicateFilePanel::deleteFinished);
        QString kept;
        krtest::answerConsent(true, [&kept] {
            kept = qobject_cast<QWidget *>(QApplication::activeModalWidget())
                       ->findChild<QLabel *>(QStringLiteral("consentDetail"))
                       ->text();
        });
        click(&page, "dup-delete");
        QVERIFY(done.wait(20000));
        QCOMPARE(rowOf(base + QStringLiteral("/a/copy 0.bin")), -1);
        QVERIFY(kept.startsWith(QStringLiteral("合计大小: 10.0 MB\n\n")));
        QVERIFY(!kept.contains(QStringLiteral("全部副本")));
        QCOMPARE(rowOf(base + QStringLiteral("/a/copy 1.bin")), -1);
        QVERIFY(QFileInfo::exists(base + QStringLiteral("/a/copy 1.bin")));
        QCOMPARE(proxy->rowCount(), 5);
        QCOMPARE(text(&page, "dup-summary"), QStringLiteral("找到 2 组重复 · 共 5 个文件 · 删除多余副本可回收 5.0 MB"));
        QCOMPARE(text(&page, "dup-status"), QStringLiteral("已移动 1 项到回收站"));
        QVERIFY(find<QPushButton>(&page, "dup-open-recycle-bin")->isEnabled());

        // Both of a pair: the group goes.
        table->clearSelection();
        for (const char *name : {"/b/copy 0.bin", "/b/copy 1.bin"})
            table->selectionModel()->select(proxy->index(rowOf(base + QLatin1String(name)), 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(page.selectedPaths().size(), 2);
        QString summary;
        QString detail;
        krtest::answerConsent(
            true,
            [&detail] {
                detail = qobject_cast<QWidget *>(QApplication::activeModalWidget())
                             ->findChild<QLabel *>(QStringLiteral("consentDetail"))
                             ->text();
            },
            &summary);
        click(&page, "dup-delete");
        QVERIFY(done.wait(20000));
        QCOMPARE(summary, QStringLiteral("即将把选中的 2 个文件移到回收站, 可从回收站恢复。"));
        // Nothing of that content is left: the consent says so for the group.
        // (The line names the group by its number and by one of its files.)
        const QRegularExpression whole(
            QStringLiteral("^组 2 \\(\u2068copy [01]\\.bin\u2069\\): 将删除这一组的全部副本$"));
        QCOMPARE(detail.split(QLatin1Char('\n')).filter(whole).size(), 1);
        QCOMPARE(rowOf(base + QStringLiteral("/b/copy 0.bin")), -1);
        QCOMPARE(rowOf(base + QStringLiteral("/b/copy 1.bin")), -1);
        QCOMPARE(text(&page, "dup-summary"), QStringLiteral("找到 1 组重复 · 共 3 个文件 · 删除多余副本可回收 3.0 MB"));

        // The group search, spaces around it.
        find<QLineEdit>(&page, "dup-search")->setText(QStringLiteral("  组 3 "));
        QCOMPARE(proxy->rowCount(), 3);
    }

    // A folder a cloud files provider syncs (its folders and files placeholders, reparse points
    // that name no other entry) is searched like any other. Its files whose data is not on this
    // machine are never read: the large files list shows them with their size and says they are
    // online only, the duplicate finder leaves them out and says how many.
    void aSyncedFolderOnBothFinders()
    {
        KR_REQUIRE_STANDIN();
        const QString synced = base + QStringLiteral("/OneDrive");
        QVERIFY(writeFile(synced + QStringLiteral("/Pictures/a.jpg"), 2 * MiB, 'p'));
        QVERIFY(writeFile(synced + QStringLiteral("/Pictures/a copy.jpg"), 2 * MiB, 'p'));
        QVERIFY(writeFile(synced + QStringLiteral("/Videos/trip.mp4"), 60 * MiB, 'v'));
        QVERIFY(writeFile(synced + QStringLiteral("/Videos/trip copy.mp4"), 60 * MiB, 'v'));
        QVERIFY(standin::makeCloudFolder(synced));
        QVERIFY(standin::makeOnlineOnly(synced + QStringLiteral("/Videos/trip.mp4")));
        QVERIFY(standin::makeOnlineOnly(synced + QStringLiteral("/Videos/trip copy.mp4")));
        standin::clearCalls();

        LargeFilePanel large;
        large.resize(1076, 720);
        large.show();
        find<QLineEdit>(&large, "large-root")->setText(base);
        click(&large, "large-start");
        QVERIFY(waitIdle([&large] { return large.isScanning(); }));
        QStringList rows;
        for (int row = 0; row < large.fileModel()->rowCount(); ++row)
            rows << large.fileModel()->index(row, LargeFileModel::Name).data().toString() + QLatin1Char(' ') +
                        large.fileModel()->index(row, LargeFileModel::Size).data().toString();
        std::sort(rows.begin(), rows.end());
        QCOMPARE(rows, (QStringList{"trip copy.mp4 (仅在线) 60.0 MB", "trip.mp4 (仅在线) 60.0 MB"}));

        DuplicateFilePanel duplicates;
        duplicates.resize(1076, 720);
        duplicates.show();
        find<QLineEdit>(&duplicates, "dup-root")->setText(base);
        click(&duplicates, "dup-start");
        QVERIFY(waitIdle([&duplicates] { return duplicates.isScanning(); }));
        QCOMPARE(text(&duplicates, "dup-summary"),
                 QStringLiteral("找到 1 组重复 · 共 2 个文件 · 删除多余副本可回收 2.0 MB · 未比较 2 个仅在线文件 "
                                "(读取会下载)"));
        QCOMPARE(standin::downloads(), 0);
    }

    // A move to the recycle bin has ended on the pool and its outcome waits in the GUI thread's
    // queue (a long paint or a loaded machine holds the GUI thread there). Until it is shown,
    // the delete stays off, and a delete asked for then (a key, a screen reader's action) does
    // nothing: the last copy of a pair stays, and the question is built from the list the
    // outcome leaves, so it names a group going whole.
    void aDeleteWaitsUntilTheLastOneIsShown()
    {
        KR_SKIP_UNDER_WINE("the shell's file-operation object is a stub, nothing reaches the recycle bin");
        for (int i = 0; i < 2; ++i)
            QVERIFY(writeFile(base + QStringLiteral("/a/copy %1.bin").arg(i), 2 * MiB, 'a'));
        for (int i = 0; i < 3; ++i)
            QVERIFY(writeFile(base + QStringLiteral("/c/copy %1.bin").arg(i), MiB, 'c'));
        DuplicateFilePanel page;
        page.resize(1076, 720);
        page.show();
        find<QLineEdit>(&page, "dup-root")->setText(base);
        click(&page, "dup-start");
        QVERIFY(waitIdle([&page] { return page.isScanning(); }));
        auto *table = find<QTableView>(&page, "dup-table");
        auto *proxy = page.filterProxy();
        QCOMPARE(proxy->rowCount(), 5);
        const auto choose = [&](const QStringList &names) {
            table->clearSelection();
            for (const QString &name : names) {
                int found = -1;
                for (int row = 0; row < proxy->rowCount(); ++row)
                    if (proxy->index(row, DuplicateFileModel::Path).data().toString() == base + name)
                        found = row;
                if (found < 0)
                    return false;
                table->selectionModel()->select(proxy->index(found, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
            }
            return true;
        };
        auto *deleteButton = find<QPushButton>(&page, "dup-delete");
        QSignalSpy done(&page, &DuplicateFilePanel::deleteFinished);

        QVERIFY(choose({QStringLiteral("/a/copy 0.bin"), QStringLiteral("/c/copy 0.bin")}));
        krtest::answerConsent(true);
        click(&page, "dup-delete");
        QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
        QVERIFY(done.isEmpty());
        QVERIFY(!QFileInfo::exists(base + QStringLiteral("/a/copy 0.bin")));
        QVERIFY(page.isDeleting());
        QVERIFY(choose(
            {QStringLiteral("/a/copy 1.bin"), QStringLiteral("/c/copy 1.bin"), QStringLiteral("/c/copy 2.bin")}));
        QVERIFY(!deleteButton->isEnabled());
        QPointer<QTimer> unasked = krtest::answerConsent(true);
        QVERIFY(QMetaObject::invokeMethod(&page, "onDeleteSelected"));
        QVERIFY(unasked);
        delete unasked;

        QVERIFY(done.wait(20000));
        QVERIFY(!page.isDeleting());
        // The pair's other copy has no duplicate left: it stays, and leaves the list.
        QVERIFY(QFileInfo::exists(base + QStringLiteral("/a/copy 1.bin")));
        QCOMPARE(proxy->rowCount(), 2);
        QVERIFY(choose({QStringLiteral("/c/copy 1.bin"), QStringLiteral("/c/copy 2.bin")}));
        QVERIFY(deleteButton->isEnabled());
        QString detail;
        krtest::answerConsent(true, [&detail] {
            detail = qobject_cast<QWidget *>(QApplication::activeModalWidget())
                         ->findChild<QLabel *>(QStringLiteral("consentDetail"))
                         ->text();
        });
        click(&page, "dup-delete");
        QVERIFY(done.wait(20000));
        const QRegularExpression whole(
            QStringLiteral("^组 \\d+ \\(\u2068copy [12]\\.bin\u2069\\): 将删除这一组的全部副本$"));
        QVERIFY2(detail.split(QLatin1Char('\n')).filter(whole).size() == 1, qPrintable(detail));
        QVERIFY(QFileInfo::exists(base + QStringLiteral("/a/copy 1.bin")));
        QCOMPARE(proxy->rowCount(), 0);
    }

    void selectionButtonsFollowANewScan_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("large files") << 0 << QStringLiteral("large")
                                     << QStringList{QStringLiteral("large-delete"), QStringLiteral("large-open-folder"),
                                                    QStringLiteral("large-copy-path"),
                                                    QStringLiteral("large-copy-details"),
                                                    QStringLiteral("large-explain")};
        QTest::newRow("duplicates") << 1 << QStringLiteral("dup")
                                    << QStringList{QStringLiteral("dup-delete"), QStringLiteral("dup-open-folder"),
                                                   QStringLiteral("dup-copy-path")};
    }

    // A new scan takes the listed files away, and the selection with them: the buttons that act
    // on the selected file are off while it runs and after it, until a file is chosen again.
    void selectionButtonsFollowANewScan()
    {
        QFETCH(int, mode);
        QFETCH(QString, prefix);
        QFETCH(QStringList, buttons);
        for (int i = 0; i < 2; ++i)
            QVERIFY(writeFile(base + QStringLiteral("/copy %1.bin").arg(i), 60 * MiB, 'd'));
        FileCleanupPanel container;
        container.resize(1076, 800);
        container.setMode(mode);
        container.show();
        QWidget *page = mode == 0 ? static_cast<QWidget *>(container.largeFiles()) : container.duplicateFiles();
        const auto scanning = [&container, mode] {
            return mode == 0 ? container.largeFiles()->isScanning() : container.duplicateFiles()->isScanning();
        };
        const auto button = [page](const QString &name) { return page->findChild<QPushButton *>(name); };
        const auto offered = [&] {
            QStringList on;
            for (const QString &name : buttons)
                if (button(name)->isEnabled())
                    on << name;
            return on;
        };
        page->findChild<QLineEdit *>(prefix + QStringLiteral("-root"))->setText(base);
        QTest::mouseClick(button(prefix + QStringLiteral("-start")), Qt::LeftButton);
        QVERIFY(waitIdle(scanning));
        auto *table = page->findChild<QTableView *>(prefix + QStringLiteral("-table"));
        QCOMPARE(table->model()->rowCount(), 2);
        table->selectRow(0);
        QCOMPARE(offered(), buttons);

        QTest::mouseClick(button(prefix + QStringLiteral("-start")), Qt::LeftButton);
        QCOMPARE(table->model()->rowCount(), 0);
        QCOMPARE(offered(), QStringList());
        QVERIFY(waitIdle(scanning));
        QCOMPARE(table->model()->rowCount(), 2);
        QVERIFY(!table->selectionModel()->hasSelection());
        QCOMPARE(offered(), QStringList());
        table->selectRow(1);
        QCOMPARE(offered(), buttons);
    }

    void container()
    {
        FileCleanupPanel page;
        page.resize(1076, 800);
        page.show();
        QCOMPARE(page.mode(), 0);
        auto *largeMode = find<QToolButton>(&page, "file-cleanup-large-mode");
        auto *duplicateMode = find<QToolButton>(&page, "file-cleanup-duplicate-mode");
        QVERIFY(largeMode->isChecked());
        int visibleHeaders = 0;
        for (PanelHeader *header : page.findChildren<PanelHeader *>())
            visibleHeaders += header->isVisibleTo(&page) ? 1 : 0;
        QCOMPARE(visibleHeaders, 1);

        // A scan goes on while the other finder is shown.
        QVERIFY(writeFile(base + QStringLiteral("/big.bin"), 60 * MiB));
        find<QLineEdit>(page.largeFiles(), "large-root")->setText(base);
        click(page.largeFiles(), "large-start");
        QTest::mouseClick(duplicateMode, Qt::LeftButton);
        QCOMPARE(page.mode(), 1);
        QVERIFY(!largeMode->isChecked());
        QTest::mouseClick(duplicateMode, Qt::LeftButton);
        QVERIFY(duplicateMode->isChecked());
        QTest::mouseClick(largeMode, Qt::LeftButton);
        QVERIFY(waitIdle([&page] { return page.largeFiles()->isScanning(); }));
        QCOMPARE(page.largeFiles()->fileModel()->rowCount(), 1);

        // The explain request passes through unchanged.
        QSignalSpy explained(&page, &FileCleanupPanel::explainFileRequested);
        find<QTableView>(page.largeFiles(), "large-table")->selectRow(0);
        click(page.largeFiles(), "large-explain");
        QCOMPARE(explained.size(), 1);
        QCOMPARE(explained.first().first().value<LargeFileItem>().path, base + QStringLiteral("/big.bin"));

        // The ids choose the finder; the page's own id keeps the one shown.
        page.openedAs(QStringLiteral("duplicate-files"));
        QCOMPARE(page.mode(), 1);
        page.openedAs(QStringLiteral("file-cleanup"));
        QCOMPARE(page.mode(), 1);
        page.openedAs(QStringLiteral("large-files"));
        QCOMPARE(page.mode(), 0);
    }

    // A screen reader's toggle action switches the finder as a click does: one mode checked,
    // its finder shown; toggling the checked one keeps it.
    void modesFromAScreenReader()
    {
        FileCleanupPanel page;
        page.resize(1076, 800);
        page.show();
        auto *largeMode = find<QToolButton>(&page, "file-cleanup-large-mode");
        auto *duplicateMode = find<QToolButton>(&page, "file-cleanup-duplicate-mode");
        QVERIFY(krtest::toggleAccessibly(duplicateMode));
        QCOMPARE(page.mode(), 1);
        QVERIFY(duplicateMode->isChecked());
        QVERIFY(!largeMode->isChecked());
        QVERIFY(page.duplicateFiles()->isVisible());
        QVERIFY(krtest::toggleAccessibly(duplicateMode));
        QCOMPARE(page.mode(), 1);
        QVERIFY(duplicateMode->isChecked());
        QVERIFY(krtest::toggleAccessibly(largeMode));
        QCOMPARE(page.mode(), 0);
        QVERIFY(!duplicateMode->isChecked());
        QVERIFY(page.largeFiles()->isVisible());
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("look");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }

    // Both finders with results, for a person to look at.
    void screenshots()
    {
        QFETCH(QString, look);
        const QString folder = qEnvironmentVariable("KR_FILES_SHOTS");
        if (folder.isEmpty())
            QSKIP("KR_FILES_SHOTS names no folder for the pictures");
        const QList<QPair<QString, qint64>> files = {{"/Downloads/film.mkv", 1700 * MiB},
                                                     {"/Windows/System32/pagefile.sys", 6 * 1024 * MiB},
                                                     {"/data/project backup.bin", 120 * MiB},
                                                     {"/cache/blob.dat", 64 * MiB},
                                                     {"/data/archive.7z", 90 * MiB}};
        for (const auto &[path, size] : files)
            QVERIFY(writeFile(base + path, size));
        for (int group = 0; group < 3; ++group)
            for (int i = 0; i < 2 + group; ++i)
                QVERIFY(writeFile(base + QStringLiteral("/photos/%1/IMG_%2.jpg").arg(group).arg(i), (group + 2) * MiB,
                                  char('a' + group)));
        // A synced folder with files whose data is not on this machine.
        if (standin::available()) {
            QVERIFY(writeFile(base + QStringLiteral("/OneDrive/Videos/trip.mp4"), 300 * MiB, 'v'));
            QVERIFY(writeFile(base + QStringLiteral("/OneDrive/Videos/trip copy.mp4"), 300 * MiB, 'v'));
            QVERIFY(standin::makeCloudFolder(base + QStringLiteral("/OneDrive")));
            QVERIFY(standin::makeOnlineOnly(base + QStringLiteral("/OneDrive/Videos/trip.mp4")));
            QVERIFY(standin::makeOnlineOnly(base + QStringLiteral("/OneDrive/Videos/trip copy.mp4")));
        }
        Singleton<SettingsService>::instance().setThemeMode(look);
        QApplication::setPalette(look == QStringLiteral("dark") ? theme::darkPalette() : theme::lightPalette());
        {
            FileCleanupPanel page;
            page.resize(1076, 800);
            page.show();
            find<QLineEdit>(page.largeFiles(), "large-root")->setText(base);
            find<QComboBox>(page.largeFiles(), "large-min-size")->setCurrentIndex(0);
            click(page.largeFiles(), "large-start");
            QVERIFY(waitIdle([&page] { return page.largeFiles()->isScanning(); }));
            find<QTableView>(page.largeFiles(), "large-table")->selectRow(1);
            QVERIFY(page.grab().save(folder + QStringLiteral("/large-") + look + QStringLiteral(".png")));
            page.setMode(1);
            find<QLineEdit>(page.duplicateFiles(), "dup-root")->setText(base);
            click(page.duplicateFiles(), "dup-start");
            QVERIFY(waitIdle([&page] { return page.duplicateFiles()->isScanning(); }));
            QVERIFY(page.grab().save(folder + QStringLiteral("/duplicates-") + look + QStringLiteral(".png")));
            // The consent when every copy of one group goes and one copy of another.
            auto *table = find<QTableView>(page.duplicateFiles(), "dup-table");
            bool oneOfGroupTwo = false;
            for (int row = 0; row < table->model()->rowCount(); ++row) {
                const QString path = table->model()->index(row, DuplicateFileModel::Path).data().toString();
                const bool take = path.contains(QStringLiteral("/photos/0/")) ||
                                  (!oneOfGroupTwo && path.contains(QStringLiteral("/photos/1/")));
                oneOfGroupTwo = oneOfGroupTwo || path.contains(QStringLiteral("/photos/1/"));
                if (take)
                    table->selectionModel()->select(table->model()->index(row, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
            }
            bool shot = false;
            krtest::answerConsent(false, [&shot, folder, look] {
                shot = QApplication::activeModalWidget()->grab().save(folder + QStringLiteral("/duplicates-consent-") +
                                                                      look + QStringLiteral(".png"));
            });
            click(page.duplicateFiles(), "dup-delete");
            QVERIFY(shot);
            // Granted: the copies left alone leave the list, the summary counts what is left.
            QSignalSpy done(page.duplicateFiles(), &DuplicateFilePanel::deleteFinished);
            krtest::answerConsent(true);
            click(page.duplicateFiles(), "dup-delete");
            QVERIFY(done.wait(20000));
            QVERIFY(page.grab().save(folder + QStringLiteral("/duplicates-deleted-") + look + QStringLiteral(".png")));
        }
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
        QApplication::setPalette(theme::lightPalette());
    }
};

QTEST_MAIN(TestFileCleanupPanel)
#include "tst_filecleanuppanel.moc"
