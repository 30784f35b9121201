#pragma once
// What the AI page shows of the conversations, kept apart from the page: a theme change
// deletes every page and builds it again, and the conversation the user has open (with its
// question still awaiting a reply, and the prompt kept for later) stays open in the new page.
// One per program, on the GUI thread.
#include <QList>
#include <QPointer>
#include <QString>

#include <utility>

#include "ai/chatsession.h"
#include "base/singleton.h"

namespace kelvoranth {

class AiChatPanel;

class AiChatConversation : public Singleton<AiChatConversation>
{
public:
    // The conversations, newest first: those read from the store and those begun since.
    QList<ChatSession> sessions;
    // The one shown (-1: a new one, not yet asked anything), and the id the next one gets.
    int currentSessionId = -1;
    int nextSessionId = 1;
    // The shown conversation's turns: (role, text sent to the model) and (role, text shown).
    QList<std::pair<QString, QString>> history;
    QList<std::pair<QString, QString>> view;
    QString lastReply;
    // A prompt kept while a reply is awaited or no model is set up.
    QString pendingDisplay;
    QString pendingPrompt;
    // The shown conversation was deleted while its reply was awaited: that reply has no
    // conversation left to join and is dropped.
    bool replyOrphaned = false;
    // The stored conversations have been read and joined: until then nothing is saved, since a
    // save would replace the file with the conversations begun meanwhile alone.
    bool sessionsIn = false;
    // The size of a stored sessions file too large to read (0: none): its notice stays on the
    // pages built after the one that found it.
    qint64 sessionsTooLargeBytes = 0;
    // The page that shows it: the newest one built. A page built before it (waiting to be
    // deleted after a theme change) no longer answers the AI client's signals.
    QPointer<AiChatPanel> page;

    // As at the program's start: nothing read, nothing open (each test case starts so).
    void forget() { *this = AiChatConversation(); }
};

} // namespace kelvoranth
