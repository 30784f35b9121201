#include "ai/aichatstore.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>

#include "ai/atomicjsonfile.h"
#include "base/appfolders.h"

namespace kelvoranth {

QString AiChatStore::filePath() const
{
    const QString folder = appDataPath();
    QDir().mkpath(folder);
    return folder + QStringLiteral("/ai_sessions.json");
}

QList<ChatSessionRecord> AiChatStore::loadAll(int &nextId) const
{
    nextId = 1;
    QList<ChatSessionRecord> sessions;
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return sessions;
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return sessions;

    int maxId = 0;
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
        if (session.turns.isEmpty())
            continue;
        maxId = std::max(maxId, session.id);
        sessions.append(session);
    }
    nextId = maxId + 1;
    return sessions;
}

void AiChatStore::saveAll(const QList<ChatSessionRecord> &sessions) const
{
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

    const QString path = filePath();
    QString keptAs;
    if (!AtomicJsonFile::keepAsideIfDamaged(path, &keptAs)) {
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
