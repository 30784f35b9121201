#pragma once
// The chat page's in-memory session and its exact conversion to and from the stored record.
#include <QDateTime>
#include <QList>
#include <QString>

#include <utility>

#include "ai/chatsessionrecord.h"

namespace kelvoranth {

struct ChatSession {
    int id = 0;
    QString title;
    QDateTime updatedAt;
    // (role, text sent to the model) per turn: the history handed to the AI client.
    QList<std::pair<QString, QString>> history;
    // (role, text shown) per turn; appended together with `history`.
    QList<std::pair<QString, QString>> view;

    // One turn per index that both lists have; the roles come from `history`.
    ChatSessionRecord toRecord() const;
    static ChatSession fromRecord(const ChatSessionRecord &record);
};

} // namespace kelvoranth
