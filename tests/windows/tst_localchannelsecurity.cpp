// The security of the local channel's pipe as a client meets it: the user this program runs
// as may read and write but never serve the name, the administrators and the system serve
// it, nobody else is let in, a medium-integrity client may write, and our clients ask for no
// more than that, and lend whoever serves the name their identity only. The name is taken only
// as its first instance: a pipe someone made before is never joined.
#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMap>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <string>

#include "platform/channelsecurity.h"
#include "platform/localchannel.h"
#include "platform/localchannelserver.h"
#include "platform/localpeer.h"
#include "platform/win/tokenuser.h"
#include "testenv.h"

using namespace kelvoranth;

namespace {

QString uniqueName(const char *what)
{
    return QStringLiteral("kr-channelsecurity-%1-%2").arg(QLatin1String(what)).arg(QCoreApplication::applicationPid());
}

std::wstring pipePath(const QString &name)
{
    return (QStringLiteral("\\\\.\\pipe\\") + platform::localChannelAddress(name)).toStdWString();
}

QString sidText(PSID sid)
{
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return QString();
    const QString result = QString::fromWCharArray(text);
    LocalFree(text);
    return result;
}

QString currentUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return QString();
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    QByteArray buffer(int(size), '\0');
    QString sid;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        sid = sidText(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid);
    CloseHandle(token);
    return sid;
}

struct LocalFreeDeleter {
    void operator()(void *memory) const { LocalFree(memory); }
};

// The first instance of a pipe whose only entry grants the current user what the channel
// grants its clients: read and write without the right to create an instance. With no entry
// for the administrators, the access check is the one an unelevated process meets on the
// real channel. Overlapped, so that a QLocalSocket can serve its end.
HANDLE clientRightsOnlyPipe(const QString &name)
{
    constexpr DWORD kClientAccess = (FILE_GENERIC_READ | FILE_GENERIC_WRITE) & ~FILE_APPEND_DATA;
    const std::wstring sddl =
        QStringLiteral("D:P(A;;0x%1;;;%2)").arg(QString::number(kClientAccess, 16), currentUserSid()).toStdWString();
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &raw, nullptr))
        return INVALID_HANDLE_VALUE;
    std::unique_ptr<void, LocalFreeDeleter> descriptor(raw);
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = raw;
    return CreateNamedPipeW(pipePath(name).c_str(),
                            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 0, 0, &attributes);
}

// What the pipe's descriptor says, read through a client's handle.
struct PipeSecurity {
    bool read = false;
    bool daclProtected = false;
    QMap<QString, ACCESS_MASK> allowed; // SID → access granted
    QStringList denied;                 // SIDs with a deny entry
    QString labelSid;                   // the mandatory label's integrity level
    DWORD labelPolicy = 0;
};

PipeSecurity securityOf(HANDLE pipe)
{
    PipeSecurity result;
    PACL dacl = nullptr;
    PACL sacl = nullptr;
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION, nullptr,
                        nullptr, &dacl, &sacl, &raw) != ERROR_SUCCESS)
        return result;
    std::unique_ptr<void, LocalFreeDeleter> descriptor(raw);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(raw, &control, &revision) || !dacl)
        return result;
    result.read = true;
    result.daclProtected = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void *entry = nullptr;
        if (!GetAce(dacl, index, &entry))
            continue;
        const auto *header = static_cast<ACE_HEADER *>(entry);
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(entry);
            result.allowed[sidText(&allowed->SidStart)] |= allowed->Mask;
        } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
            result.denied.append(sidText(&static_cast<ACCESS_DENIED_ACE *>(entry)->SidStart));
        }
    }
    for (DWORD index = 0; sacl && index < sacl->AceCount; ++index) {
        void *entry = nullptr;
        if (GetAce(sacl, index, &entry) &&
            static_cast<ACE_HEADER *>(entry)->AceType == SYSTEM_MANDATORY_LABEL_ACE_TYPE) {
            auto *label = static_cast<SYSTEM_MANDATORY_LABEL_ACE *>(entry);
            result.labelSid = sidText(&label->SidStart);
            result.labelPolicy = label->Mask;
        }
    }
    return result;
}

// The server's end of a pipe a client has opened (or opens within a few seconds).
bool serverConnected(HANDLE serverEnd)
{
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool connected = ConnectNamedPipe(serverEnd, &overlapped) || GetLastError() == ERROR_PIPE_CONNECTED;
    DWORD transferred = 0;
    if (!connected && GetLastError() == ERROR_IO_PENDING)
        connected = WaitForSingleObject(overlapped.hEvent, 5000) == WAIT_OBJECT_0 &&
                    GetOverlappedResult(serverEnd, &overlapped, &transferred, FALSE);
    CloseHandle(overlapped.hEvent);
    return connected;
}

} // namespace

class TestLocalChannelSecurity : public QObject
{
    Q_OBJECT

private slots:
    void descriptorAsAClientSeesIt()
    {
        const QString user = currentUserSid();
        QVERIFY(!user.isEmpty());
        QLocalServer server;
        QString error;
        QVERIFY2(platform::listenOnLocalChannel(server, uniqueName("descriptor"), &error), qPrintable(error));

        const std::wstring path = pipePath(uniqueName("descriptor"));
        HANDLE pipe = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL, 0, nullptr, OPEN_EXISTING,
                                  0, nullptr);
        QVERIFY2(pipe != INVALID_HANDLE_VALUE, qPrintable(QStringLiteral("Windows 错误 %1").arg(GetLastError())));
        const PipeSecurity security = securityOf(pipe);
        CloseHandle(pipe);
        if (!security.read) {
            KR_SKIP_UNDER_WINE("gives no security descriptor for a pipe's client end");
            QFAIL("the pipe's security descriptor could not be read");
        }

        // Only the user, the administrators (this program runs elevated) and the system.
        QVERIFY(security.daclProtected);
        // Network logons are turned away whatever else they hold.
        QCOMPARE(security.denied, QStringList{QStringLiteral("S-1-5-2")});
        QCOMPARE(security.allowed.size(), 3);
        QVERIFY(security.allowed.contains(user));
        QVERIFY(security.allowed.contains(QStringLiteral("S-1-5-32-544")));
        QVERIFY(security.allowed.contains(QStringLiteral("S-1-5-18")));
        for (const char *stranger : {"S-1-1-0", "S-1-5-11", "S-1-5-7", "S-1-5-32-545", "S-1-5-4"})
            QVERIFY2(!security.allowed.contains(QLatin1String(stranger)), stranger);
        // The user reads and writes, but a process of the user that is not elevated may not
        // make an instance of its own and wait for our clients there.
        const ACCESS_MASK userAccess = security.allowed.value(user);
        QCOMPARE(userAccess & FILE_GENERIC_READ, ACCESS_MASK(FILE_GENERIC_READ));
        QCOMPARE(userAccess & (FILE_GENERIC_WRITE & ~FILE_APPEND_DATA),
                 ACCESS_MASK(FILE_GENERIC_WRITE & ~FILE_APPEND_DATA));
        QCOMPARE(userAccess & (FILE_CREATE_PIPE_INSTANCE | GENERIC_ALL | WRITE_DAC | WRITE_OWNER), ACCESS_MASK(0));
        // A medium-integrity sidecar may write to the elevated program's channel.
        if (security.labelSid.isEmpty())
            KR_SKIP_UNDER_WINE("keeps no integrity label on a pipe");
        QCOMPARE(security.labelSid, QStringLiteral("S-1-16-8192"));
        QCOMPARE(security.labelPolicy & SYSTEM_MANDATORY_LABEL_NO_WRITE_UP, DWORD(SYSTEM_MANDATORY_LABEL_NO_WRITE_UP));
    }

    // The descriptor as the system reads it from its text (where a pipe's client end gives
    // none back, as under Wine, this is what can be seen): the deny entry for network logons
    // comes before every allow entry, so no allow entry can let a network logon in.
    //
    // When another user sits at the desktop (a standard user typed an administrator's password
    // to start the program), that user's entry follows ours, with the same client rights.
    void descriptorTextAsTheSystemReadsIt_data()
    {
        QTest::addColumn<QString>("interactive");
        QTest::newRow("the same user at the desktop") << QString();
        QTest::newRow("another user at the desktop") << QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1001");
    }

    void descriptorTextAsTheSystemReadsIt()
    {
        QFETCH(QString, interactive);
        const QString user = currentUserSid();
        QVERIFY(!user.isEmpty());
        const std::wstring text =
            platform::channelSecurityDescriptor(user, interactive.isEmpty() ? user : interactive).toStdWString();
        PSECURITY_DESCRIPTOR raw = nullptr;
        QVERIFY(ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &raw, nullptr));
        std::unique_ptr<void, LocalFreeDeleter> descriptor(raw);
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL dacl = nullptr;
        QVERIFY(GetSecurityDescriptorDacl(raw, &present, &dacl, &defaulted));
        QVERIFY(present && dacl);
        QStringList entries;
        for (DWORD index = 0; index < dacl->AceCount; ++index) {
            void *entry = nullptr;
            QVERIFY(GetAce(dacl, index, &entry));
            const auto *header = static_cast<ACE_HEADER *>(entry);
            if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
                entries << QStringLiteral("deny ") + sidText(&static_cast<ACCESS_DENIED_ACE *>(entry)->SidStart);
            } else if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
                auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(entry);
                const QString sid = sidText(&allowed->SidStart);
                entries << QStringLiteral("allow ") + sid;
                if (sid == user || sid == interactive)
                    QCOMPARE(allowed->Mask, ACCESS_MASK((FILE_GENERIC_READ | FILE_GENERIC_WRITE) & ~FILE_APPEND_DATA));
            }
        }
        QStringList expected{QStringLiteral("deny S-1-5-2"), QStringLiteral("allow S-1-5-18"),
                             QStringLiteral("allow S-1-5-32-544"), QStringLiteral("allow ") + user};
        if (!interactive.isEmpty())
            expected << QStringLiteral("allow ") + interactive;
        QCOMPARE(entries, expected);
    }

    // The user at the desktop is the desktop shell's user: on a machine where one user signed
    // in and started the tests, this program's own.
    void interactiveUserIsTheShells()
    {
        const QString interactive = platform::interactiveUserSid();
        if (interactive.isEmpty())
            QSKIP("no desktop shell runs on this desktop (GetShellWindow gives none)");
        QCOMPARE(interactive, currentUserSid());
        QCOMPARE(platform::processUserSid(GetCurrentProcess()), currentUserSid());
    }

    // Another process made the name first (and waits for our clients on it): we do not join
    // its pipe under its security but refuse to listen.
    void nameTakenBeforeIsRefused()
    {
        if (!krtest::firstPipeInstanceIsExclusive())
            QSKIP("Wine: creates a pipe with FILE_FLAG_FIRST_PIPE_INSTANCE although its name exists, which Windows "
                  "refuses; so a name taken before is not refused there");
        const std::wstring path = pipePath(uniqueName("taken"));
        HANDLE squatter = CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                           PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
        QVERIFY(squatter != INVALID_HANDLE_VALUE);
        QLocalServer server;
        QString error;
        QVERIFY(!platform::listenOnLocalChannel(server, uniqueName("taken"), &error));
        QVERIFY(!server.isListening());
        QVERIFY2(error.contains(QStringLiteral("已被其他程序占用")), qPrintable(error));
        CloseHandle(squatter);

        // Once the name is free again it is ours.
        QVERIFY2(platform::listenOnLocalChannel(server, uniqueName("taken"), &error), qPrintable(error));
    }

    // Our own clients still get through, and each end names the other's process.
    void clientAndServerNameEachOther()
    {
        QLocalServer server;
        QString error;
        QVERIFY2(platform::listenOnLocalChannel(server, uniqueName("peers"), &error), qPrintable(error));
        QLocalSocket client;
        platform::connectToLocalChannel(client, platform::localChannelAddress(uniqueName("peers")), 5000);
        QVERIFY(client.waitForConnected(5000));
        QVERIFY(server.waitForNewConnection(5000));
        QLocalSocket *accepted = server.nextPendingConnection();
        QVERIFY(accepted);
        const QStringList self{QCoreApplication::applicationFilePath()};
        const platform::LocalPeerCheck ofClient = platform::checkLocalPeer(accepted->socketDescriptor(), self);
        QCOMPARE(ofClient.pid, DWORD(GetCurrentProcessId()));
        QVERIFY(ofClient.trusted);
        const platform::LocalPeerCheck ofServer = platform::checkLocalPeer(client.socketDescriptor(), self, 1000);
        QCOMPARE(ofServer.pid, DWORD(GetCurrentProcessId()));
        QVERIFY(ofServer.trusted);
        accepted->write("ping\n");
        QVERIFY(accepted->waitForBytesWritten(5000));
        QVERIFY(client.waitForReadyRead(5000));
        QCOMPARE(client.readAll(), QByteArray("ping\n"));
    }

    // A client of the user's that is not elevated holds only what the channel grants it.
    // QLocalSocket asks for "write" as a whole, which includes creating an instance, and is
    // refused; our own connect asks for what it uses and talks both ways.
    void unelevatedClientRights()
    {
        const QString name = uniqueName("rights");
        HANDLE serverEnd = clientRightsOnlyPipe(name);
        QVERIFY2(serverEnd != INVALID_HANDLE_VALUE, qPrintable(QStringLiteral("Windows 错误 %1").arg(GetLastError())));
        QLocalSocket client;
        QSignalSpy connected(&client, &QLocalSocket::connected);
        QSignalSpy failed(&client, &QLocalSocket::errorOccurred);
        platform::connectToLocalChannel(client, platform::localChannelAddress(name), 5000);
        const QByteArray failure = failed.isEmpty() ? QByteArray() : QByteArray::number(failed.first().first().toInt());
        QVERIFY2(failed.isEmpty(), failure.constData());
        QCOMPARE(connected.size(), 1);
        QVERIFY(client.waitForConnected(0));
        QVERIFY(serverConnected(serverEnd));
        QLocalSocket server;
        server.setSocketDescriptor(reinterpret_cast<qintptr>(serverEnd), QLocalSocket::ConnectedState,
                                   QIODevice::ReadWrite);
        // Whoever serves the channel can still be named from the client's end.
        const platform::LocalPeerCheck ofServer =
            platform::checkLocalPeer(client.socketDescriptor(), {QCoreApplication::applicationFilePath()}, 1000);
        QCOMPARE(ofServer.pid, DWORD(GetCurrentProcessId()));

        client.write("key\n");
        QVERIFY(client.waitForBytesWritten(5000));
        QTRY_COMPARE(server.bytesAvailable(), qint64(4));
        QCOMPARE(server.readAll(), QByteArray("key\n"));
        server.write("accepted\n");
        QVERIFY(server.waitForBytesWritten(5000));
        QTRY_COMPARE(client.bytesAvailable(), qint64(9));
        QCOMPARE(client.readAll(), QByteArray("accepted\n"));

        // A second pipe of the same security, for QLocalSocket's own connect.
        const QString other = uniqueName("rights-qt");
        HANDLE otherEnd = clientRightsOnlyPipe(other);
        QVERIFY(otherEnd != INVALID_HANDLE_VALUE);
        QLocalSocket plain;
        plain.connectToServer(platform::localChannelAddress(other), QIODevice::ReadWrite);
        const bool refused = !plain.waitForConnected(1000);
        const QLocalSocket::LocalSocketError plainError = plain.error();
        plain.abort();
        CloseHandle(otherEnd);
        if (!refused)
            KR_SKIP_UNDER_WINE("does not check a pipe client's access against the pipe's entries");
        QVERIFY(refused);
        QCOMPARE(plainError, QLocalSocket::SocketAccessError);
    }

    // Whoever serves the name (a process of the user's may have taken it first) learns from
    // our client who it is and may not act as it: the pipe is opened for identification only
    // ("Impersonation Levels", "ImpersonateNamedPipeClient function").
    void serverMayOnlyIdentifyTheClient()
    {
        const QString name = uniqueName("identify");
        HANDLE serverEnd = CreateNamedPipeW(pipePath(name).c_str(),
                                            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr);
        QVERIFY2(serverEnd != INVALID_HANDLE_VALUE, qPrintable(QStringLiteral("Windows 错误 %1").arg(GetLastError())));
        QLocalSocket client;
        platform::connectToLocalChannel(client, platform::localChannelAddress(name), 5000);
        QVERIFY(client.waitForConnected(0));
        QVERIFY(serverConnected(serverEnd));
        QLocalSocket server;
        QVERIFY(server.setSocketDescriptor(reinterpret_cast<qintptr>(serverEnd), QLocalSocket::ConnectedState,
                                           QIODevice::ReadWrite));
        // A server may act as its client only once it has read from the pipe.
        client.write("x");
        QVERIFY(client.waitForBytesWritten(5000));
        QTRY_COMPARE(server.bytesAvailable(), qint64(1));
        QCOMPARE(server.readAll(), QByteArray("x"));

        QVERIFY2(ImpersonateNamedPipeClient(serverEnd),
                 qPrintable(QStringLiteral("Windows 错误 %1").arg(GetLastError())));
        HANDLE token = nullptr;
        const bool opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
        SECURITY_IMPERSONATION_LEVEL level = SecurityAnonymous;
        DWORD size = 0;
        const bool read = opened && GetTokenInformation(token, TokenImpersonationLevel, &level, sizeof(level), &size);
        if (token)
            CloseHandle(token);
        QVERIFY(RevertToSelf());
        QVERIFY2(read, qPrintable(QStringLiteral("Windows 错误 %1").arg(GetLastError())));
        if (level != SecurityIdentification)
            KR_SKIP_UNDER_WINE("lends a pipe's server the client's token at another level than the client asked for");
        QCOMPARE(level, SecurityIdentification);
    }

    // Nobody serves the name: the failure comes as QLocalSocket's would, and nothing connects.
    void noServerIsAnError()
    {
        QLocalSocket client;
        QSignalSpy failed(&client, &QLocalSocket::errorOccurred);
        platform::connectToLocalChannel(client, platform::localChannelAddress(uniqueName("absent")), 1000);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().value<QLocalSocket::LocalSocketError>(), QLocalSocket::ServerNotFoundError);
        QVERIFY(!client.waitForConnected(0));
        QCOMPARE(client.state(), QLocalSocket::UnconnectedState);
    }
};

QTEST_MAIN(TestLocalChannelSecurity)
#include "tst_localchannelsecurity.moc"
