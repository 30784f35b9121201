#pragma once
// The stored form of the AI chat page's conversations ("ai_sessions.json").
#include <QDateTime>
#include <QList>
#include <QString>

namespace kelvoranth {

struct ChatTurnRecord {
    // "user" or "assistant" as the chat page writes them; any text is kept unchanged.
    QString role;
    // What was sent to the model for this turn (a user turn with any snapshot appended).
    QString content;
    // What the conversation bubble shows for this turn.
    QString view;
};

struct ChatSessionRecord {
    int id = 0;
    QString title;
    QDateTime updatedAt;
    QList<ChatTurnRecord> turns;
};

} // namespace kelvoranth
