#include "app/singleinstance.h"

#include <windows.h>

#include <algorithm>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include "base/untrustedtext.h"
#include "platform/exclusivefile.h"
#include "platform/linkfreepath.h"
#include "platform/localchannel.h"
#include "platform/localchannelserver.h"
#include "platform/localpeer.h"
#include "platform/restartmanager.h"
#include "platform/usersid.h"

namespace kelvoranth {

namespace {

const QString kTag = QStringLiteral("[SingleInstance]");

// A request is one short line; anything longer is not ours.
constexpr qsizetype kMaxRequestBytes = 256;
// How long a connection may take to deliver its line.
constexpr int kRequestDeadlineMs = 3000;
// The longest wait KELVORANTH_HANDOFF_WAIT_MS may ask for.
constexpr int kLongestTakeOverWaitMs = 120000;
// Between two looks for a program that holds the lock but does not listen yet (it is starting)
// or any more (it is ending).
constexpr int kRetryMs = 100;

// The program itself, beside which nothing but its own files lie.
QString ownImage()
{
    return QDir::cleanPath(QCoreApplication::applicationFilePath());
}

int remainingMs(const QDeadlineTimer &deadline)
{
    return static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
}

QString seconds(int ms)
{
    return QString::number((ms + 999) / 1000);
}

QString processText(quint32 pid, const QString &image)
{
    const QString program =
        image.isEmpty() ? SingleInstance::tr("未知程序") : untrustedText(QDir::toNativeSeparators(image));
    return pid == 0 ? program : SingleInstance::tr("PID %1, %2").arg(pid).arg(program);
}

QString endsHere()
{
    return SingleInstance::tr("为避免两个程序同时写入同一份数据, 本次启动将退出。");
}

// Takes the lock of the data folder into `lock`, the folder made first when it is missing, and
// keeps the folder itself held in `folder`. Every step from the user's profile down to the data
// folder is opened as itself, each by its name in the one above, and the lock file by its name in
// the held data folder: the elevated program creates and holds the file, and a junction planted
// or swapped in on the way would have it do so wherever the junction points. The folder stays
// held while the program runs, so it cannot be moved or replaced under the lock: a later start
// finds the lock where this one took it.
platform::ExclusiveFile::Result holdLock(platform::ExclusiveFile &lock, platform::HeldWay &folder,
                                         const QString &dataFolder, QString *error)
{
    const QString path = QDir(dataFolder).filePath(SingleInstance::lockFileName());
    QString problem;
    if (!folder.hold(dataFolder, QFileInfo(dataFolder).path(), true, &problem, path)) {
        *error = problem;
        return platform::ExclusiveFile::Result::Failed;
    }
    const platform::ExclusiveFile::Result result = lock.hold(folder, SingleInstance::lockFileName(), error);
    if (result == platform::ExclusiveFile::Result::Held)
        folder.keepFolderOnly();
    else
        folder = platform::HeldWay();
    return result;
}

// The processes that hold the lock file `path` open, as the system names them: "Using Restart
// Manager with a Secondary Installer" / "RmGetList function" list the processes that have a
// registered file open. Empty when it names none or cannot tell.
QString lockHolderText(const QString &path)
{
    platform::win::RestartManager session;
    const std::optional<QList<platform::win::RmProcessInfo>> holders = session.query({QDir::toNativeSeparators(path)});
    if (!holders)
        return QString();
    constexpr int kShown = 4;
    const auto others =
        std::count_if(holders->cbegin(), holders->cend(),
                      [](const platform::win::RmProcessInfo &holder) { return holder.pid != GetCurrentProcessId(); });
    QStringList names;
    for (const platform::win::RmProcessInfo &holder : *holders) {
        if (holder.pid == GetCurrentProcessId())
            continue;
        if (names.size() == kShown) {
            names.append(SingleInstance::tr("等 %1 个进程").arg(others));
            break;
        }
        names.append(processText(holder.pid, holder.imagePath.isEmpty() ? holder.appName : holder.imagePath));
    }
    return names.join(QStringLiteral("; "));
}

// Who answers on the channel, without saying anything to it: for the note when this program
// could not take the name.
SingleInstance::HandOffResult channelOccupant()
{
    SingleInstance::HandOffResult result;
    const QString address = platform::localChannelAddress(SingleInstance::channelName());
    if (address.isEmpty())
        return result;
    QLocalSocket socket;
    platform::connectToLocalChannel(socket, address, 1000);
    if (socket.state() != QLocalSocket::ConnectedState && !socket.waitForConnected(1000))
        return result;
    const platform::LocalPeerCheck peer = platform::checkLocalPeer(socket.socketDescriptor(), {ownImage()});
    result.outcome = SingleInstance::HandOffResult::Outcome::NotThisProgram;
    result.pid = peer.pid;
    result.image = peer.image;
    socket.abort();
    return result;
}

} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent)
{}

SingleInstance::~SingleInstance()
{
    delete m_server;
}

QString SingleInstance::channelNameFor(quint32 session, const QString &userSid)
{
    QString name = QStringLiteral("kelvoranth-desktop-v2-%1").arg(session);
    // Only a SID's own text goes into the name (no separator, nothing of the environment's).
    if (platform::isSidText(userSid))
        name += QLatin1Char('-') + userSid.toUpper();
    return name;
}

QString SingleInstance::channelName()
{
    // "ProcessIdToSessionId function"; the user from this process's token, never from the
    // environment.
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session))
        session = 0;
    return channelNameFor(session, platform::currentUserSid());
}

int SingleInstance::takeOverWaitMs()
{
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("KELVORANTH_HANDOFF_WAIT_MS", &ok);
    return ok ? std::clamp(asked, 0, kLongestTakeOverWaitMs) : kTakeOverWaitMs;
}

QByteArray SingleInstance::requestLine(const QString &panelId)
{
    QJsonObject request{{QStringLiteral("show"), true}};
    if (!panelId.isEmpty())
        request.insert(QStringLiteral("panel"), panelId);
    return QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QString> SingleInstance::parseRequest(const QByteArray &line)
{
    if (line.size() > kMaxRequestBytes)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line.trimmed(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject request = document.object();
    if (request.value(QStringLiteral("show")) != QJsonValue(true))
        return std::nullopt;
    for (auto it = request.begin(); it != request.end(); ++it)
        if (it.key() != QLatin1String("show") && it.key() != QLatin1String("panel"))
            return std::nullopt;
    if (!request.contains(QStringLiteral("panel")))
        return QString();
    const QJsonValue panel = request.value(QStringLiteral("panel"));
    // Page ids are short lower-case words joined by '-' ("large-files").
    static const QRegularExpression pageId(QStringLiteral("^[a-z][a-z0-9-]{0,31}$"));
    if (!panel.isString() || !pageId.match(panel.toString()).hasMatch())
        return std::nullopt;
    return panel.toString();
}

SingleInstance::HandOffResult SingleInstance::handOff(const QString &panelId, int waitMs)
{
    using Outcome = HandOffResult::Outcome;
    HandOffResult result;
    const QString address = platform::localChannelAddress(channelName());
    if (address.isEmpty())
        return result;
    const QDeadlineTimer deadline(std::max(waitMs, 0));
    QLocalSocket socket;
    platform::connectToLocalChannel(socket, address, remainingMs(deadline));
    if (socket.state() != QLocalSocket::ConnectedState && !socket.waitForConnected(remainingMs(deadline)))
        return result;

    // The running program takes the connection on its GUI thread: a program still building its
    // window is waited for. Whatever took the channel's name first is not believed, and a copy
    // of this program that runs without elevation (or as another user) gets no requests from
    // an elevated start.
    const platform::LocalPeerCheck peer =
        platform::checkLocalPeer(socket.socketDescriptor(), {ownImage()}, remainingMs(deadline));
    result.pid = peer.pid;
    result.image = peer.image;
    if (peer.waitedOut) {
        result.outcome = Outcome::NoAnswer;
        return result;
    }
    const bool sameStanding =
        platform::sameStanding(platform::processStanding(peer.pid), platform::processStanding(GetCurrentProcessId()));
    if (peer.turnedAway && sameStanding && platform::isExpectedImage(peer.image, {ownImage()})) {
        // A copy of this program at this standing closed the connection unread: it did not
        // take the request (it may be ending).
        result.outcome = Outcome::Rejected;
        return result;
    }
    if (!peer.trusted || !sameStanding) {
        result.outcome = Outcome::NotThisProgram;
        // Told apart for the message: a copy of this program, which may already have closed
        // the connection on its side for the same reason.
        result.sameImage = !sameStanding && platform::isExpectedImage(peer.image, {ownImage()});
        return result;
    }
    // This start is the foreground process (the user just started it); the running program,
    // which may sit in the tray, may bring its window to the front only when the foreground
    // process lets it ("AllowSetForegroundWindow function"), and it must be let before it
    // reads the request.
    AllowSetForegroundWindow(peer.pid);

    const QByteArray line = requestLine(panelId);
    socket.write(line);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remainingMs(deadline))) {
            result.outcome = Outcome::NoAnswer;
            return result;
        }
    }
    // The running program answers once it has taken the line, and closes a connection it
    // does not take.
    while (!socket.canReadLine() && socket.bytesAvailable() <= kMaxRequestBytes &&
           socket.state() == QLocalSocket::ConnectedState) {
        if (!socket.waitForReadyRead(remainingMs(deadline)) && socket.state() == QLocalSocket::ConnectedState) {
            result.outcome = Outcome::NoAnswer;
            return result;
        }
    }
    result.outcome = socket.readLine(kMaxRequestBytes).trimmed() == "ok" ? Outcome::Delivered : Outcome::Rejected;
    socket.disconnectFromServer();
    return result;
}

SingleInstance::Claim SingleInstance::claim(const QString &dataFolder, const QString &panelId, int waitMs)
{
    using Outcome = HandOffResult::Outcome;
    Claim claim;
    const QDeadlineTimer deadline(std::max(waitMs, 0));
    for (;;) {
        QString error;
        auto lock = std::make_unique<platform::ExclusiveFile>();
        auto folder = std::make_unique<platform::HeldWay>();
        switch (holdLock(*lock, *folder, dataFolder, &error)) {
        case platform::ExclusiveFile::Result::Held:
            claim.kind = Claim::Kind::Run;
            claim.lock = std::move(lock);
            claim.folder = std::move(folder);
            // Nobody else holds the lock, so no program of ours serves the channel: a server
            // there is a stranger, or the channel is off.
            if (!listen(&error)) {
                qWarning().noquote() << kTag << QStringLiteral("无法监听:") << error;
                claim.message = channelTakenText(channelOccupant(), error);
            }
            return claim;
        case platform::ExclusiveFile::Result::Failed:
            claim.message = lockFailedText(error);
            return claim;
        case platform::ExclusiveFile::Result::InUse:
            break;
        }

        HandOffResult handed = handOff(panelId, remainingMs(deadline));
        switch (handed.outcome) {
        case Outcome::Delivered:
            claim.kind = Claim::Kind::HandedOver;
            return claim;
        case Outcome::NoListener:
            // The program that holds the lock is starting (the lock comes before the channel)
            // or ending (the channel closes first): looked for again until the wait is over.
            if (deadline.hasExpired()) {
                handed.lockHolders = lockHolderText(QDir(dataFolder).filePath(lockFileName()));
                claim.message =
                    handOffFailedText(handed, waitMs, platform::localChannelProblem(SingleInstance::channelName()));
                return claim;
            }
            QThread::msleep(static_cast<unsigned long>(std::min(kRetryMs, remainingMs(deadline) + 1)));
            break;
        case Outcome::NotThisProgram:
        case Outcome::Rejected:
        case Outcome::NoAnswer:
            claim.message = handOffFailedText(handed, waitMs, QString());
            return claim;
        }
    }
}

QString SingleInstance::lockFailedText(const QString &reason)
{
    return tr("无法锁定 KelvoRanth 的数据文件夹:") + QLatin1Char('\n') + untrustedText(reason) +
           QStringLiteral("\n\n") + endsHere();
}

QString SingleInstance::handOffFailedText(const HandOffResult &result, int waitMs, const QString &channelProblem)
{
    using Outcome = HandOffResult::Outcome;
    // What happened, then (a paragraph of its own) what the user can do about it.
    QString reason;
    QString advice;
    switch (result.outcome) {
    case Outcome::Delivered:
        return QString();
    case Outcome::NoListener:
        reason = tr("KelvoRanth 的数据文件夹正被另一个进程使用, 但 %1 秒内没有 KelvoRanth 在本地通道上应答。")
                     .arg(seconds(waitMs));
        reason += QLatin1Char('\n') + (result.lockHolders.isEmpty()
                                           ? tr("系统未能说出是哪个进程占用了它。")
                                           : tr("占用数据文件夹锁 (desktop.lock) 的进程: %1").arg(result.lockHolders));
        if (!channelProblem.isEmpty())
            reason += QLatin1Char('\n') + tr("本地通道不可用: %1").arg(untrustedText(channelProblem));
        advice =
            result.lockHolders.isEmpty() ? tr("请稍后再试。") : tr("请稍后再试, 或结束上面的进程后再启动 KelvoRanth。");
        break;
    case Outcome::NotThisProgram:
        if (result.sameImage) {
            reason = tr("KelvoRanth 已在运行 (PID %1), 但它以另一个用户或另一权限级别运行 (例如未以管理员身份运行), "
                        "无法切换到它。")
                         .arg(result.pid);
            advice = tr("请先退出它, 再启动 KelvoRanth。");
        } else {
            reason = tr("KelvoRanth 已在运行, 但本地通道被另一个程序占用, 无法切换到它。") + QLatin1Char('\n') +
                     tr("占用通道的程序: %1").arg(processText(result.pid, result.image));
            advice = tr("请结束该程序后再启动 KelvoRanth。");
        }
        break;
    case Outcome::Rejected:
        reason = tr("正在运行的 KelvoRanth (PID %1) 没有接受本次启动的请求。").arg(result.pid);
        advice = tr("请稍后再试。");
        break;
    case Outcome::NoAnswer:
        reason = tr("KelvoRanth 已在运行, 但 %1 秒内没有响应。").arg(seconds(waitMs)) + QLatin1Char('\n') +
                 tr("程序: %1").arg(processText(result.pid, result.image));
        advice = tr("请稍后再试; 如果它一直没有响应, 可在任务管理器中结束它。");
        break;
    }
    return reason + QStringLiteral("\n\n") + advice + QLatin1Char('\n') + endsHere();
}

QString SingleInstance::channelTakenText(const HandOffResult &occupant, const QString &error)
{
    // One line of the status bar: the program's file name; the log has the whole path.
    if (occupant.pid != 0)
        return tr("本地通道被其他程序 (PID %1: %2) 占用, 再次启动 KelvoRanth 时无法切换到此窗口")
            .arg(occupant.pid)
            .arg(untrustedText(occupant.image.isEmpty() ? tr("未知程序") : QFileInfo(occupant.image).fileName()));
    return tr("本地通道不可用 (%1), 再次启动 KelvoRanth 时无法切换到此窗口").arg(untrustedText(error));
}

void SingleInstance::showRefusal(const QString &message)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("KelvoRanth"), message, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("startRefusedBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool SingleInstance::listen(QString *error)
{
    if (m_server)
        return true;
    auto *server = new QLocalServer;
    if (!platform::listenOnLocalChannel(*server, channelName(), error)) {
        delete server;
        return false;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    qInfo().noquote() << kTag << QStringLiteral("已监听") << channelName();
    return true;
}

void SingleInstance::close()
{
    delete m_server;
    m_server = nullptr;
}

void SingleInstance::onNewConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        const platform::LocalPeerCheck peer = platform::checkLocalPeer(socket->socketDescriptor(), {ownImage()});
        const bool trusted = peer.trusted && platform::sameStanding(platform::processStanding(peer.pid),
                                                                    platform::processStanding(GetCurrentProcessId()));
        if (!trusted) {
            qWarning().noquote() << kTag
                                 << QStringLiteral(
                                        "拒绝请求: 客户端不是以相同用户和权限运行的本程序 (PID %1), 已关闭连接")
                                        .arg(QString::number(peer.pid));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QTimer::singleShot(kRequestDeadlineMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        if (socket->bytesAvailable() > 0)
            readRequest(socket);
    }
}

void SingleInstance::readRequest(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequestBytes)
            socket->abort();
        return;
    }
    const std::optional<QString> panel = parseRequest(socket->readLine(kMaxRequestBytes + 1));
    if (!panel) {
        qWarning().noquote() << kTag << QStringLiteral("忽略无法识别的请求");
        socket->abort();
        return;
    }
    socket->write("ok\n");
    socket->flush();
    socket->disconnectFromServer();
    emit showRequested(*panel);
}

} // namespace kelvoranth

#include "moc_singleinstance.cpp"
