#pragma once
// The AI chat page's conversations across runs, in "ai_sessions.json" in the per-user
// application data folder. Nothing is kept in memory: a load reads the whole file and a save
// rewrites it whole.
#include <QList>
#include <QString>

#include "ai/chatsessionrecord.h"
#include "base/singleton.h"

namespace kelvoranth {

class AiChatStore : public Singleton<AiChatStore>
{
public:
    // Creates the application data folder when it is missing.
    QString filePath() const;
    // Every stored session with at least one turn, in file order; `nextId` becomes one more
    // than the largest id kept (1 when none is positive). Any problem gives no sessions.
    QList<ChatSessionRecord> loadAll(int &nextId) const;
    // Replaces the file with exactly these sessions. A failure leaves the previous file; a
    // file that could not be parsed is first kept aside as "<file>.corrupt-<time>".
    void saveAll(const QList<ChatSessionRecord> &sessions) const;
};

} // namespace kelvoranth
