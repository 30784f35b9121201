#include "ai/chatsession.h"

#include <algorithm>

namespace kelvoranth {

ChatSessionRecord ChatSession::toRecord() const
{
    ChatSessionRecord record;
    record.id = id;
    record.title = title;
    record.updatedAt = updatedAt;
    const qsizetype turns = std::min(history.size(), view.size());
    for (qsizetype i = 0; i < turns; ++i)
        record.turns.append(ChatTurnRecord{history.at(i).first, history.at(i).second, view.at(i).second});
    return record;
}

ChatSession ChatSession::fromRecord(const ChatSessionRecord &record)
{
    ChatSession session;
    session.id = record.id;
    session.title = record.title;
    session.updatedAt = record.updatedAt;
    for (const ChatTurnRecord &turn : record.turns) {
        session.history.append({turn.role, turn.content});
        session.view.append({turn.role, turn.view});
    }
    return session;
}

} // namespace kelvoranth
