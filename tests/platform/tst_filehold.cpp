// The hold on a file about to be run: it opens existing files only, and while it lasts (on
// Windows, where share modes exist) nobody can write to, replace or delete the file, while
// reading it, which starting it needs, still works.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

#include "platform/heldfile.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

class TestFileHold : public QObject
{
    Q_OBJECT

private slots:
    void missingFileIsNotHeld()
    {
        QTemporaryDir dir;
        platform::FileHold hold;
        quint32 error = 0;
        QVERIFY(!hold.hold(dir.filePath(QStringLiteral("missing.exe")), &error));
        QCOMPARE(error, quint32(ERROR_FILE_NOT_FOUND));
        QVERIFY(!hold.isHeld());
    }

    void heldFileRefusesWritesAndKeepsReads()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("setup.exe"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("installer");
        }
        platform::FileHold hold;
        quint32 error = 1;
        QVERIFY(hold.hold(path, &error));
        QCOMPARE(error, quint32(ERROR_SUCCESS));
        QVERIFY(hold.isHeld());

        if (standin::available())
            QSKIP("the stand-in's files have no share modes; the sharing is checked on Windows and under Wine");
        const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
        // Reading, as the program loader does, is shared.
        HANDLE reader = CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(reader != INVALID_HANDLE_VALUE);
        CloseHandle(reader);
        // Writing, deleting and renaming are not.
        HANDLE writer = CreateFileW(native.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(writer == INVALID_HANDLE_VALUE);
        QCOMPARE(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        QVERIFY(!DeleteFileW(native.c_str()));
        QVERIFY(!QFile::rename(path, dir.filePath(QStringLiteral("other.exe"))));
        QFile file(path);
        QVERIFY(!file.open(QIODevice::WriteOnly | QIODevice::Append));

        hold.release();
        QVERIFY(!hold.isHeld());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.close();
        QVERIFY(DeleteFileW(native.c_str()));
    }
};

QTEST_GUILESS_MAIN(TestFileHold)
#include "tst_filehold.moc"
