// The stand-in's opens and renames relative to a folder handle: NtCreateFile with
// OBJECT_ATTRIBUTES.RootDirectory and FILE_RENAME_INFORMATION.RootDirectory act in the folder the handle
// is open on wherever its path leads by now, a link under the name is opened as itself, and a
// file opened sharing nothing keeps every other such open out, from this process or another.
#include <windows.h>
#include <winternl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "kr_standin.h"
#include "testenv.h"

namespace {

struct Opened {
    HANDLE handle = nullptr;
    NTSTATUS status = 0;
    ULONG_PTR information = 0;
    DWORD error() const { return NT_SUCCESS(status) ? DWORD(ERROR_SUCCESS) : DWORD(RtlNtStatusToDosError(status)); }
};

Opened ntOpen(HANDLE root, const QString &name, ACCESS_MASK access, ULONG share, ULONG disposition, ULONG options)
{
    std::wstring wide = name.toStdWString();
    UNICODE_STRING text;
    text.Buffer = wide.data();
    text.Length = static_cast<USHORT>(wide.size() * sizeof(WCHAR));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, root, nullptr);
    IO_STATUS_BLOCK io{};
    Opened opened;
    opened.status = NtCreateFile(&opened.handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                 share, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    opened.information = io.Information;
    return opened;
}

HANDLE openFolder(const QString &path)
{
    const std::wstring name = path.toStdWString();
    return CreateFileW(name.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

DWORD attributesOf(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information{};
    return GetFileInformationByHandle(handle, &information) ? information.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

// The native rename into the folder `folder` is open on; the Win32 error in GetLastError().
// `win32`: through SetFileInformationByHandle instead, which takes full paths only.
bool renameInto(HANDLE file, HANDLE folder, const QString &name, bool replace, bool win32 = false)
{
    const std::wstring wide = name.toStdWString();
    std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFORMATION, FileName) + (wide.size() + 1) * sizeof(WCHAR),
                                      0);
    auto *info = reinterpret_cast<FILE_RENAME_INFORMATION *>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = folder;
    info->FileNameLength = static_cast<ULONG>(wide.size() * sizeof(WCHAR));
    std::memcpy(info->FileName, wide.data(), wide.size() * sizeof(WCHAR));
    if (win32)
        return SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size()));
    IO_STATUS_BLOCK status{};
    const NTSTATUS renamed =
        NtSetInformationFile(file, &status, info, static_cast<ULONG>(buffer.size()), FileRenameInformation);
    SetLastError(RtlNtStatusToDosError(renamed));
    return NT_SUCCESS(renamed);
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class TestStandinRelativeOpen : public QObject
{
    Q_OBJECT

private slots:
    void init() { krstandin::clearFaults(); }

    // Another program moves the held folder away and puts a link to a folder of its choosing
    // under its name: what is made, opened, renamed and deleted through the folder's handle stays
    // in the folder itself.
    void actsStayInTheHeldFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("data"));
        const QString moved = dir.filePath(QStringLiteral("moved"));
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(folder) && QDir().mkpath(elsewhere));
        const HANDLE held = openFolder(folder);
        QVERIFY(held != INVALID_HANDLE_VALUE);
        QVERIFY(QDir().rename(folder, moved));
        QVERIFY(QFile::link(elsewhere, folder));

        Opened made = ntOpen(held, QStringLiteral("store.json.new"), GENERIC_WRITE | DELETE, 0, FILE_CREATE,
                             FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
        QCOMPARE(made.error(), DWORD(ERROR_SUCCESS));
        QCOMPARE(made.information, ULONG_PTR(FILE_CREATED));
        DWORD written = 0;
        QVERIFY(WriteFile(made.handle, "new", 3, &written, nullptr));
        QVERIFY(renameInto(made.handle, held, QStringLiteral("store.json"), true));
        CloseHandle(made.handle);
        QCOMPARE(namesIn(moved), QStringList{QStringLiteral("store.json")});
        QCOMPARE(contentOf(moved + QStringLiteral("/store.json")), QByteArray("new"));

        // Opened again, not made; then deleted through its handle, in the moved folder.
        Opened again = ntOpen(held, QStringLiteral("store.json"), DELETE | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN_IF,
                              FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
        QCOMPARE(again.error(), DWORD(ERROR_SUCCESS));
        QCOMPARE(again.information, ULONG_PTR(FILE_OPENED));
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        QVERIFY(SetFileInformationByHandle(again.handle, FileDispositionInfo, &disposition, sizeof disposition));
        CloseHandle(again.handle);
        CloseHandle(held);
        QCOMPARE(namesIn(moved), QStringList());
        QCOMPARE(namesIn(elsewhere), QStringList());
    }

    // A link under the name, to a file or to nothing: opened as the link with
    // FILE_OPEN_REPARSE_POINT (its attributes say so), a name taken for FILE_CREATE; followed
    // without it. Nothing is made where it leads.
    void aLinkUnderTheName_data()
    {
        QTest::addColumn<bool>("dangling");
        QTest::addColumn<ULONG>("disposition");
        QTest::addColumn<bool>("asItself");
        QTest::addColumn<DWORD>("error");
        for (const bool dangling : {false, true}) {
            const char *kind = dangling ? "dangling link" : "link to a file";
            QTest::addRow("%s, open as itself", kind) << dangling << ULONG(FILE_OPEN) << true << DWORD(ERROR_SUCCESS);
            QTest::addRow("%s, open or make as itself", kind)
                << dangling << ULONG(FILE_OPEN_IF) << true << DWORD(ERROR_SUCCESS);
            QTest::addRow("%s, make", kind) << dangling << ULONG(FILE_CREATE) << true << DWORD(ERROR_ALREADY_EXISTS);
        }
        QTest::newRow("link to a file, open followed") << false << ULONG(FILE_OPEN) << false << DWORD(ERROR_SUCCESS);
        QTest::newRow("dangling link, open followed")
            << true << ULONG(FILE_OPEN) << false << DWORD(ERROR_FILE_NOT_FOUND);
    }
    void aLinkUnderTheName()
    {
        QFETCH(bool, dangling);
        QFETCH(ULONG, disposition);
        QFETCH(bool, asItself);
        QFETCH(DWORD, error);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(folder));
        const QString victim = dir.filePath(QStringLiteral("victim"));
        if (!dangling) {
            QFile file(victim);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("someone else's");
        }
        QVERIFY(QFile::link(victim, folder + QStringLiteral("/operations.log")));
        const HANDLE held = openFolder(folder);
        QVERIFY(held != INVALID_HANDLE_VALUE);
        Opened opened = ntOpen(held, QStringLiteral("operations.log"), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, disposition,
                               FILE_NON_DIRECTORY_FILE | (asItself ? FILE_OPEN_REPARSE_POINT : 0));
        CloseHandle(held);
        QCOMPARE(opened.error(), error);
        if (opened.handle) {
            const DWORD attributes = attributesOf(opened.handle);
            QCOMPARE(bool(attributes & FILE_ATTRIBUTE_REPARSE_POINT), asItself);
            QCOMPARE(opened.information, ULONG_PTR(FILE_OPENED));
            CloseHandle(opened.handle);
        }
        QCOMPARE(QFileInfo::exists(victim), !dangling);
        if (!dangling)
            QCOMPARE(contentOf(victim), QByteArray("someone else's"));
        QVERIFY(QFileInfo(folder + QStringLiteral("/operations.log")).isSymLink());
    }

    // Folders: made by FILE_OPEN_IF with FILE_DIRECTORY_FILE and opened the next time; a file
    // under the name is no folder, and a folder is no file.
    void foldersAndFiles()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const HANDLE held = openFolder(dir.path());
        QVERIFY(held != INVALID_HANDLE_VALUE);
        Opened made = ntOpen(held, QStringLiteral("logs"), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             FILE_OPEN_IF, FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
        QCOMPARE(made.error(), DWORD(ERROR_SUCCESS));
        QCOMPARE(made.information, ULONG_PTR(FILE_CREATED));
        QVERIFY(attributesOf(made.handle) & FILE_ATTRIBUTE_DIRECTORY);
        CloseHandle(made.handle);
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("logs"))).isDir());
        Opened again = ntOpen(held, QStringLiteral("logs"), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              FILE_OPEN_IF, FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
        QCOMPARE(again.information, ULONG_PTR(FILE_OPENED));
        CloseHandle(again.handle);
        QCOMPARE(ntOpen(held, QStringLiteral("logs"), GENERIC_READ, FILE_SHARE_READ, FILE_OPEN, FILE_NON_DIRECTORY_FILE)
                     .error(),
                 DWORD(ERROR_ACCESS_DENIED));

        QFile file(dir.filePath(QStringLiteral("plain")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(ntOpen(held, QStringLiteral("plain"), FILE_LIST_DIRECTORY, FILE_SHARE_READ, FILE_OPEN_IF,
                        FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT)
                     .error(),
                 DWORD(ERROR_DIRECTORY));
        QCOMPARE(ntOpen(held, QStringLiteral("none"), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, FILE_OPEN, 0).error(),
                 DWORD(ERROR_FILE_NOT_FOUND));
        // A name that starts at the top of a drive is no name below the folder.
        QCOMPARE(ntOpen(held, QStringLiteral("\\plain"), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, FILE_OPEN, 0).error(),
                 DWORD(ERROR_INVALID_NAME));
        CloseHandle(held);
        QCOMPARE(ntOpen(held, QStringLiteral("plain"), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, FILE_OPEN, 0).error(),
                 DWORD(ERROR_INVALID_HANDLE));
        // Without a folder, a whole name.
        Opened whole =
            ntOpen(nullptr, QStringLiteral("\\??\\") + QDir::toNativeSeparators(dir.filePath(QStringLiteral("plain"))),
                   FILE_READ_ATTRIBUTES, FILE_SHARE_READ, FILE_OPEN, 0);
        QCOMPARE(whole.error(), DWORD(ERROR_SUCCESS));
        CloseHandle(whole.handle);
    }

    // A file opened sharing nothing keeps every other such open out until it is closed: a
    // second one here, and one of another program.
    void sharingNothing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const HANDLE held = openFolder(dir.path());
        QVERIFY(held != INVALID_HANDLE_VALUE);
        const auto lock = [held] {
            return ntOpen(held, QStringLiteral("desktop.lock"), GENERIC_READ, 0, FILE_OPEN_IF,
                          FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
        };
        Opened first = lock();
        QCOMPARE(first.error(), DWORD(ERROR_SUCCESS));
        QCOMPARE(lock().error(), DWORD(ERROR_SHARING_VIOLATION));
        const std::wstring path = dir.filePath(QStringLiteral("desktop.lock")).toStdWString();
        QCOMPARE(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
        QCOMPARE(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        // Sharing the file keeps nobody out here (the stand-in's share modes go no further).
        const HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        QVERIFY(reader != INVALID_HANDLE_VALUE);
        CloseHandle(reader);
        CloseHandle(first.handle);

        QProcess holder;
        holder.start(krtest::helperProgram(),
                     {QStringLiteral("hold-lock"), dir.filePath(QStringLiteral("desktop.lock"))});
        QVERIFY(holder.waitForReadyRead(20000));
        QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("ready"));
        QCOMPARE(lock().error(), DWORD(ERROR_SHARING_VIOLATION));
        holder.kill();
        holder.waitForFinished();
        Opened after = lock();
        QCOMPARE(after.error(), DWORD(ERROR_SUCCESS));
        QCOMPARE(after.information, ULONG_PTR(FILE_OPENED));
        CloseHandle(after.handle);
        CloseHandle(held);
    }

    // A rename through the folder's handle replaces a link under the new name as the link, and
    // refuses a name that is taken unless asked to replace; a file this process holds open (a
    // reader, or its own handle) is not replaced.
    void renameIntoTheFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString victim = dir.filePath(QStringLiteral("victim"));
        {
            QFile file(victim);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("someone else's");
        }
        const QString folder = dir.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::link(victim, folder + QStringLiteral("/store.json")));
        const HANDLE held = openFolder(folder);
        QVERIFY(held != INVALID_HANDLE_VALUE);
        Opened made = ntOpen(held, QStringLiteral("new"), GENERIC_WRITE | DELETE, 0, FILE_CREATE,
                             FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
        QCOMPARE(made.error(), DWORD(ERROR_SUCCESS));
        QVERIFY(!renameInto(made.handle, held, QStringLiteral("store.json"), false));
        QCOMPARE(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
        // The Win32 call does not take a folder's handle for the name.
        QVERIFY(!renameInto(made.handle, held, QStringLiteral("store.json"), true, true));
        QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        QVERIFY(renameInto(made.handle, held, QStringLiteral("store.json"), true));
        QVERIFY(!QFileInfo(folder + QStringLiteral("/store.json")).isSymLink());
        QCOMPARE(contentOf(victim), QByteArray("someone else's"));
        // Still open here, sharing nothing: not replaced until it is closed.
        Opened third = ntOpen(held, QStringLiteral("third"), GENERIC_WRITE | DELETE, 0, FILE_CREATE,
                              FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
        QVERIFY(!renameInto(third.handle, held, QStringLiteral("store.json"), true));
        QCOMPARE(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        CloseHandle(made.handle);
        QVERIFY(renameInto(third.handle, held, QStringLiteral("store.json"), true));
        CloseHandle(third.handle);

        Opened second = ntOpen(held, QStringLiteral("second"), GENERIC_WRITE | DELETE, 0, FILE_CREATE,
                               FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
        QFile reader(folder + QStringLiteral("/store.json"));
        QVERIFY(reader.open(QIODevice::ReadOnly));
        QVERIFY(!renameInto(second.handle, held, QStringLiteral("store.json"), true));
        QCOMPARE(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        reader.close();
        QVERIFY(renameInto(second.handle, held, QStringLiteral("store.json"), true));
        CloseHandle(second.handle);
        CloseHandle(held);
        QCOMPARE(namesIn(folder), QStringList{QStringLiteral("store.json")});
    }

    // A fault armed with a Win32 error comes back as a status that stands for it.
    void faultsAndStatuses()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const HANDLE held = openFolder(dir.path());
        krstandin::failNext("NtCreateFile", ERROR_SHARING_VIOLATION);
        const Opened failed = ntOpen(held, QStringLiteral("x"), GENERIC_READ, 0, FILE_OPEN_IF, 0);
        QVERIFY(!NT_SUCCESS(failed.status));
        QCOMPARE(failed.error(), DWORD(ERROR_SHARING_VIOLATION));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("x"))));
        CloseHandle(held);
        QCOMPARE(RtlNtStatusToDosError(0), ULONG(ERROR_SUCCESS));
        QCOMPARE(RtlNtStatusToDosError(static_cast<NTSTATUS>(0xC0000034u)), ULONG(ERROR_FILE_NOT_FOUND));
    }
};

QTEST_GUILESS_MAIN(TestStandinRelativeOpen)
#include "tst_standin_relativeopen.moc"
