#include "ai/aichatstore.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include "ai/atomicjsonfile.h"
#include "base/appfolders.h"
#include "base/datafilecap.h"
#include "base/handedover.h"

namespace kelvoranth {

AiChatStore::AiChatStore()
{
    m_io.setMaxThreadCount(1);
    // The sessions are read by the page before it first saves; nothing waits for a read here.
    m_writer.setReady();
    // A reply saved just before the program ends still reaches the file.
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &m_exitHook, [this] { waitForIdle(); });
}

AiChatStore::~AiChatStore()
{
    // Without the application its data folder is unknown: the program's own sessions were
    // written when the application was about to quit.
    if (QCoreApplication::instance())
        waitForIdle();
    else
        m_io.waitForDone();
}

void AiChatStore::waitForIdle()
{
    m_io.waitForDone();
    // The store's thread is idle: what is due is written here, in order after the earlier
    // writes.
    m_writer.writeNow();
}

void AiChatStore::save(const QList<ChatSessionRecord> &sessions)
{
    m_pending = sessions;
    m_writer.schedule();
}

QString AiChatStore::filePath() const
{
    const QString folder = appDataPath();
    // A folder that cannot be made safely is refused again, and said, by the write.
    QString problem;
    makeAppDataFolder(folder, &problem);
    return folder + QStringLiteral("/ai_sessions.json");
}

QList<ChatSessionRecord> AiChatStore::loadAll(int &nextId)
{
    waitForIdle();
    const Loaded loaded = readFile(filePath());
    nextId = loaded.nextId;
    return loaded.sessions;
}

QFuture<AiChatStore::Loaded> AiChatStore::loadLater()
{
    if (m_writer.isPending()) {
        QPromise<Loaded> answered;
        answered.start();
        answered.addResult(keptOf(m_pending));
        answered.finish();
        return answered.future();
    }
    return runOnPool(&m_io, [this, path = filePath()] { return readFile(path); });
}

AiChatStore::Loaded AiChatStore::readFile(const QString &path)
{
    // Through the held data folder, never through a link: a folder swapped for a link to a
    // decoy file would otherwise put conversations nobody had on the page.
    const datafile::StoreFile file = datafile::readStoreFile(path, kMaxFileBytes, QStringLiteral("[AiChatStore]"),
                                                             QStringLiteral("会话文件"), QStringLiteral("会话"));
    switch (file.outcome) {
    case platform::LinkFreeRead::Missing:
        return {};
    case platform::LinkFreeRead::TooLarge: {
        Loaded none;
        none.tooLargeBytes = file.size;
        return none;
    }
    case platform::LinkFreeRead::Failed: {
        // Not an empty store: the page's sessions would replace the file's at the next save.
        QMutexLocker lock(&m_refusalMutex);
        if (m_readRefusal.isEmpty()) {
            m_readRefusal = file.problem;
            qWarning().noquote() << QStringLiteral("[AiChatStore] %1; 本次运行的会话不写入文件").arg(m_readRefusal);
        }
        Loaded none;
        none.refusal = file.problem;
        return none;
    }
    case platform::LinkFreeRead::Read:
        break;
    }
    const QByteArray &bytes = file.bytes;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};

    QList<ChatSessionRecord> sessions;
    const QJsonArray list = document.object().value(QStringLiteral("sessions")).toArray();
    for (const QJsonValue &value : list) {
        const QJsonObject object = value.toObject();
        ChatSessionRecord session;
        session.id = object.value(QStringLiteral("id")).toInt();
        session.title = object.value(QStringLiteral("title")).toString();
        session.updatedAt = QDateTime::fromString(object.value(QStringLiteral("updatedAt")).toString(), Qt::ISODate);
        const QJsonArray turns = object.value(QStringLiteral("turns")).toArray();
        for (const QJsonValue &turnValue : turns) {
            const QJsonObject turn = turnValue.toObject();
            session.turns.append(ChatTurnRecord{turn.value(QStringLiteral("role")).toString(),
                                                turn.value(QStringLiteral("content")).toString(),
                                                turn.value(QStringLiteral("view")).toString()});
        }
        sessions.append(session);
    }
    return keptOf(sessions);
}

AiChatStore::Loaded AiChatStore::keptOf(const QList<ChatSessionRecord> &sessions)
{
    Loaded loaded;
    int maxId = 0;
    for (const ChatSessionRecord &session : sessions) {
        if (session.turns.isEmpty())
            continue;
        maxId = std::max(maxId, session.id);
        loaded.sessions.append(session);
    }
    loaded.nextId = maxId + 1;
    return loaded;
}

void AiChatStore::saveAll(const QList<ChatSessionRecord> &sessions)
{
    // A save still due is older than these sessions: it goes first, or it would replace them.
    waitForIdle();
    writeFile(filePath(), sessions);
}

void AiChatStore::writeFile(const QString &path, const QList<ChatSessionRecord> &sessions)
{
    {
        // Said when the load was refused; the file stays as it was for the rest of the run.
        QMutexLocker lock(&m_refusalMutex);
        if (!m_readRefusal.isEmpty())
            return;
    }
    QJsonArray list;
    for (const ChatSessionRecord &session : sessions) {
        QJsonArray turns;
        for (const ChatTurnRecord &turn : session.turns) {
            turns.append(QJsonObject{{QStringLiteral("role"), turn.role},
                                     {QStringLiteral("content"), turn.content},
                                     {QStringLiteral("view"), turn.view}});
        }
        const QString updatedAt = session.updatedAt.isValid() ? session.updatedAt.toString(Qt::ISODate) : QString();
        list.append(QJsonObject{{QStringLiteral("id"), session.id},
                                {QStringLiteral("title"), session.title},
                                {QStringLiteral("updatedAt"), updatedAt},
                                {QStringLiteral("turns"), turns}});
    }
    const QJsonObject root{{QStringLiteral("version"), 1}, {QStringLiteral("sessions"), list}};

    QString keptAs;
    if (!AtomicJsonFile::keepAsideIfDamaged(path, &keptAs, kMaxFileBytes)) {
        qWarning().noquote() << QStringLiteral("[AiChatStore] 无法保留损坏的会话文件, 不覆盖:") << path;
        return;
    }
    if (!keptAs.isEmpty())
        qWarning().noquote() << QStringLiteral("[AiChatStore] 损坏的会话文件已另存为:") << keptAs;
    QString error;
    if (AtomicJsonFile::write(path, QJsonDocument(root).toJson(QJsonDocument::Indented), &error) !=
        AtomicJsonFile::Failure::None)
        qWarning().noquote() << QStringLiteral("[AiChatStore] 保存会话失败:") << error;
}

} // namespace kelvoranth
