#include "platform/localchannel.h"

#include <QDeadlineTimer>
#include <QLocalSocket>

#include <windows.h>

#include <string>

#include "platform/winhandle.h"

namespace kelvoranth::platform {

namespace {

// Reading and writing data, and reading the pipe's attributes (GetNamedPipeInfo and
// GetNamedPipeServerProcessId, for the check of who serves the channel). Nothing changes the
// pipe's mode, so no FILE_WRITE_ATTRIBUTES; and no FILE_APPEND_DATA, which on a pipe is the
// right to create an instance and which the channel keeps from unelevated processes.
constexpr DWORD kClientRights = FILE_GENERIC_READ | FILE_WRITE_DATA;

// Whoever serves the name may be a process of the user's that took it first, and a pipe's
// server can act as its client ("ImpersonateNamedPipeClient function"): this program runs
// elevated, so its token would lend that process an administrator's rights. Opened so, the
// server may learn who the client is and nothing more ("CreateFileW function", "Impersonation
// Levels": SECURITY_SQOS_PRESENT with SECURITY_IDENTIFICATION).
constexpr DWORD kClientFlags = FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;

QLocalSocket::LocalSocketError socketError(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return QLocalSocket::ServerNotFoundError;
    case ERROR_ACCESS_DENIED:
        return QLocalSocket::SocketAccessError;
    case ERROR_PIPE_BUSY:
    case ERROR_SEM_TIMEOUT:
        return QLocalSocket::SocketTimeoutError;
    default:
        return QLocalSocket::UnknownSocketError;
    }
}

} // namespace

QString localChannelAddress(const QString &name)
{
    // QLocalSocket turns a plain name into \\.\pipe\<name> itself.
    return name;
}

QString localChannelProblem(const QString &)
{
    return QString();
}

void connectToLocalChannel(QLocalSocket &socket, const QString &address, int busyWaitMs)
{
    if (socket.state() != QLocalSocket::UnconnectedState) {
        emit socket.errorOccurred(QLocalSocket::OperationError);
        return;
    }
    const QString prefix = QStringLiteral("\\\\.\\pipe\\");
    const std::wstring path = (address.startsWith(prefix) ? address : prefix + address).toStdWString();
    const QDeadlineTimer deadline(busyWaitMs > 0 ? busyWaitMs : 0);
    HANDLE pipe = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_SUCCESS;
    for (;;) {
        pipe = CreateFileW(path.c_str(), kClientRights, 0, nullptr, OPEN_EXISTING, kClientFlags, nullptr);
        if (pipe != INVALID_HANDLE_VALUE)
            break;
        error = GetLastError();
        if (error != ERROR_PIPE_BUSY)
            break;
        // All instances serve other clients. A wait of 0 would mean the server's default
        // wait, so a spent budget ends here.
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            break;
        if (!WaitNamedPipeW(path.c_str(), static_cast<DWORD>(left))) {
            error = GetLastError();
            break;
        }
    }
    if (pipe == INVALID_HANDLE_VALUE) {
        emit socket.errorOccurred(socketError(error));
        return;
    }
    UniqueHandle owned(pipe);
    if (!socket.setSocketDescriptor(reinterpret_cast<qintptr>(owned.get()), QLocalSocket::ConnectedState,
                                    QIODevice::ReadWrite)) {
        emit socket.errorOccurred(QLocalSocket::UnknownSocketError);
        return;
    }
    // The socket owns the handle from here and closes it.
    owned.release();
    emit socket.connected();
}

} // namespace kelvoranth::platform
