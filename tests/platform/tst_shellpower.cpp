// Shell, power and input functions, de-elevated launch and the local-socket peer checks.
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "platform/deelevation.h"
#include "platform/regkey.h"
#include "platform/shellpower.h"
#include "standin.h"
#include "testenv.h"

#include <shellapi.h>

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {
int g_firstCalls = 0;
int g_secondCalls = 0;
} // namespace

class TestShellPower : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The cases switch shell settings and empty the recycle bin of the user running them.
        KR_REQUIRE_THROWAWAY_MACHINE();
    }

    void classicContextMenu()
    {
        QVERIFY(platform::setClassicContextMenu(false)); // never on: still fine
        QVERIFY(!platform::classicContextMenuEnabled());
        QVERIFY(platform::setClassicContextMenu(true));
        QVERIFY(platform::setClassicContextMenu(true));
        QVERIFY(platform::classicContextMenuEnabled());
        platform::RegKey key;
        QCOMPARE(key.open(HKEY_CURRENT_USER,
                          QStringLiteral(
                              "Software\\Classes\\CLSID\\{86ca1aa0-34aa-4e8b-a509-50c905bae2a2}\\InprocServer32")),
                 LONG(ERROR_SUCCESS));
        DWORD type = 0;
        QByteArray raw;
        QCOMPARE(key.readRaw(QString(), &type, &raw), LONG(ERROR_SUCCESS));
        QCOMPARE(type, DWORD(REG_SZ));
        QCOMPARE(raw, QByteArray(sizeof(WCHAR), '\0'));
        QStringList children;
        platform::RegKey clsid;
        QCOMPARE(clsid.open(HKEY_CURRENT_USER, QStringLiteral("Software\\Classes\\CLSID")), LONG(ERROR_SUCCESS));
        clsid.subKeyNames(&children);
        QCOMPARE(children.size(), 1);
        key.close();
        QVERIFY(platform::setClassicContextMenu(false));
        QVERIFY(!platform::classicContextMenuEnabled());
    }

    void keepAwake()
    {
        QVERIFY(platform::setKeepAwake(true));
        QVERIFY(platform::setKeepAwake(false));
        if (standin::available()) {
            const QList<QJsonObject> calls = standin::calls(QStringLiteral("SetThreadExecutionState"));
            QCOMPARE(calls.size(), 2);
            QCOMPARE(calls.at(0).value(QStringLiteral("flags")).toInteger(),
                     qint64(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED));
            QCOMPARE(calls.at(1).value(QStringLiteral("flags")).toInteger(), qint64(ES_CONTINUOUS));
        }
    }

    void emptyRecycleBin()
    {
        QVERIFY(platform::emptyRecycleBin()); // already empty
        const QString file = QDir::tempPath() + QStringLiteral("/binned.txt");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.close();
#ifdef KR_HAVE_STANDIN
        QVERIFY(QFile::moveToTrash(file));
        QVERIFY(platform::emptyRecycleBin());
        const QString trash =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files");
        QVERIFY(QDir(trash).isEmpty());
#else
        // The older shell operation, which Wine implements too (Qt's moveToTrash needs the
        // file-operation object, of which Wine has only stubs).
        const std::wstring from = QDir::toNativeSeparators(file).toStdWString() + L'\0'; // double NUL
        SHFILEOPSTRUCTW operation = {};
        operation.wFunc = FO_DELETE;
        operation.pFrom = from.c_str();
        operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
        QCOMPARE(SHFileOperationW(&operation), 0);
        QVERIFY(!QFileInfo::exists(file));
        SHQUERYRBINFO info = {};
        info.cbSize = sizeof(info);
        QCOMPARE(SHQueryRecycleBinW(nullptr, &info), S_OK);
        QVERIFY(info.i64NumItems > 0);
        QVERIFY(platform::emptyRecycleBin());
        QCOMPARE(SHQueryRecycleBinW(nullptr, &info), S_OK);
        QVERIFY(info.i64NumItems == 0);
#endif
    }

    void markOfTheWeb()
    {
        const QString file = QDir::tempPath() + QStringLiteral("/download.exe");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.close();
        QVERIFY(platform::removeMarkOfTheWeb(file)); // no mark: fine
        QVERIFY(!platform::removeMarkOfTheWeb(QDir::tempPath() + QStringLiteral("/no/such/folder/x.exe")));
        if (!standin::available())
            return;
        if (!standin::markAsDownloaded(file, "https://example.org/x"))
            QSKIP("this file system keeps no user attributes");
        QVERIFY(platform::removeMarkOfTheWeb(file));
        QVERIFY(!standin::carriesDownloadMark(file));
    }

    void windowFunctionsWithoutAWindowSystem()
    {
        if (!standin::available())
            QSKIP("needs the stand-in's answers for a session without a window system");
        QCOMPARE(platform::toggleForegroundWindowTopmost(), -1);
        QVERIFY(!platform::mainWindowIsForeground(0));
        QVERIFY(!platform::leftMouseButtonDown());
        QVERIFY(!platform::cursorOverOwnOrPid(0));
        platform::setNumLockOn(platform::numLockOn()); // already in that state: nothing to send
    }

    // Once per resume, and only once the session takes input again: both power broadcasts
    // of one resume (the second on user input) call back once.
    void resumeGuardCallsTheFirstCallbackOnceAResume()
    {
        platform::installResumeGuard([] { ++g_firstCalls; });
        platform::installResumeGuard([] { ++g_secondCalls; });

        // Locked on going to sleep: nothing until the unlock.
        standin::setSessionLocked(true);
        standin::simulateResume();
        standin::sendSystemMessage(WM_POWERBROADCAST, PBT_APMSUSPEND);
        standin::sendSystemMessage(WM_POWERBROADCAST, 0xA /* power status change */);
        standin::sendSystemMessage(WM_SETTINGCHANGE, PBT_APMRESUMEAUTOMATIC);
        QCoreApplication::processEvents();
        QCOMPARE(g_firstCalls, 0);
        standin::setSessionLocked(false);
        QTRY_COMPARE(g_firstCalls, 1);

        // Not locked: once, after a short settle time.
        standin::simulateResume();
        QCOMPARE(g_firstCalls, 1);
        QTRY_COMPARE_WITH_TIMEOUT(g_firstCalls, 2, 10000);
        // The user turns up later: the same resume.
        standin::sendSystemMessage(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND);
        standin::setSessionLocked(true);
        standin::setSessionLocked(false);
        QCoreApplication::processEvents();
        QCOMPARE(g_firstCalls, 2);
        QCOMPARE(g_secondCalls, 0);
    }

    void launchDeElevated()
    {
        QVERIFY(!platform::launchDeElevated(QDir::tempPath() + QStringLiteral("/missing.exe")));
        if (standin::available()) {
            qunsetenv("SUDO_USER");
            const QString marker = QDir::tempPath() + QStringLiteral("/launched");
            const QString script = QDir::tempPath() + QStringLiteral("/host.sh");
            QFile file(script);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n");
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QVERIFY(platform::launchDeElevated(script));
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 5000);
        }
    }

    void localSocketPeer()
    {
        QCOMPARE(platform::namedPipeClientPid(0), DWORD(0));
        QCOMPARE(platform::namedPipeClientPid(-1), DWORD(0));
        QVERIFY(!platform::namedPipeClientIsImage(0, krtest::helperProgram()));
        QVERIFY(!platform::namedPipeClientIsImage(-1, krtest::helperProgram()));

        QLocalServer server;
        const QString name =
            krtest::localServerName(QStringLiteral("kr-peer-test-%1").arg(QCoreApplication::applicationPid()));
        QLocalServer::removeServer(name);
        QVERIFY(server.listen(name));
        QProcess client;
        client.start(krtest::helperProgram(), {QStringLiteral("local-client"), server.fullServerName()});
        QVERIFY(client.waitForStarted(5000));
        QVERIFY(server.waitForNewConnection(10000));
        QLocalSocket *socket = server.nextPendingConnection();
        QVERIFY(socket);
        const qintptr handle = socket->socketDescriptor();
        QCOMPARE(platform::namedPipeClientPid(handle), DWORD(client.processId()));
        QVERIFY(platform::namedPipeClientIsImage(handle, krtest::helperProgram()));
        // The same program under another spelling of its path is the same image.
        const QFileInfo helper(krtest::helperProgram());
        const QString detour = helper.absolutePath() + QStringLiteral("/../") + helper.dir().dirName() +
                               QLatin1Char('/') + helper.fileName();
        QVERIFY(platform::namedPipeClientIsImage(handle, detour));
#ifdef KR_HAVE_STANDIN
        // And through a symbolic link to it. (On Windows QFile::link makes a shell shortcut,
        // a file of its own that runs nothing, so there it is no spelling of the image.)
        const QString link = QDir::tempPath() + QStringLiteral("/helper-link");
        QFile::remove(link);
        QVERIFY(QFile::link(krtest::helperProgram(), link));
        QVERIFY(platform::namedPipeClientIsImage(handle, link));
#else
        QVERIFY(platform::namedPipeClientIsImage(handle, helper.absoluteFilePath().toUpper()));
#endif
        QVERIFY(!platform::namedPipeClientIsImage(handle, QCoreApplication::applicationFilePath()));
        QVERIFY(!platform::namedPipeClientIsImage(handle, QDir::tempPath() + QStringLiteral("/gone.exe")));
        socket->disconnectFromServer();
        client.kill();
        client.waitForFinished(5000);
    }
};

QTEST_MAIN(TestShellPower)
#include "tst_shellpower.moc"
