// The AI page offscreen against the fake chat-model API: the two views and the model menu,
// sending by keyboard, the one pending prompt, failures, the stored sessions (limit, rename,
// delete), the clipboard copies, the monitor while the page is shown, the inspection and the
// explain route from another page.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QThreadPool>
#include <QToolButton>

#include <atomic>
#include <memory>
#include <windows.h>
#include <wintrust.h>

#include "accessibledriver.h"
#include "ai/aichatstore.h"
#include "ai/aiprofileservice.h"
#include "ai/aiservice.h"
#include "appcore/settingsservice.h"
#include "base/appfolders.h"
#include "base/appidentity.h"
#include "fakechatserver.h"
#include "inventory/signatureservice.h"
#include "pagedriver.h"
#include "services/monitorservice.h"
#include "standin.h"
#include "testenv.h"
#include "ui/panels/aichat/aichatpanel.h"
#include "ui/panels/aichat/aichattexts.h"
#include "ui/panels/processes/processexplorerpanel.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/pageregistry.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

AiProfileService &profiles()
{
    return Singleton<AiProfileService>::instance();
}

AiService &client()
{
    return Singleton<AiService>::instance();
}

QJsonObject reply(const QString &text)
{
    return fakechat::messagesReply(text);
}

// The messages of one request as "role:content" lines.
QStringList turnsOf(const fakechat::Request &request)
{
    QStringList turns;
    const QJsonArray messages = request.json().value(QStringLiteral("messages")).toArray();
    for (const QJsonValue &message : messages)
        turns << message[QStringLiteral("role")].toString() + QLatin1Char(':') +
                     message[QStringLiteral("content")].toString();
    return turns;
}

} // namespace

class TestAiChatPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void viewsFollowTheProfile();
    void modelMenuSwitchesProfile();
    void keyboardSendsAndBreaksLines();
    void tabLeavesTheQuestionBox();
    void onlyTheNewestPendingPromptIsSent();
    void promptWithoutProfileWaitsForOne();
    void failureKeepsTheQuestion();
    void sessionsAreLimitedAndRestored();
    void renameAndDelete();
    void replyOfDeletedSessionIsDropped();
    void rebuiltPageKeepsTheStoredSessions();
    void rebuiltPageKeepsTheOpenConversation();
    void sentWhileSessionsAreReadJoinsThem();
    void tooLargeSessionsFileIsToldAbout();
    void clipboardCopies();
    void quickActionFillsInput();
    void monitorRunsWhileShown();
    void inspectionRunsOnceAndEndsAtItsLimit();
    void inspectionCountsTheMachine();
    void everyAskAboutEntryTakesItsRecord();
    void explainRouteReachesThePage();
    void longReplyRendersAsText();
    void hugeReplyIsLaidOutInSlices();
    void conversationFollowsTheNewestRow();
    void sessionRowsShowCurrentAndHover_data();
    void sessionRowsShowCurrentAndHover();
    void pageIsWholeInTheWindow_data();
    void pageIsWholeInTheWindow();
    // Pictures to look at, not a check: KR_AICHAT_SHOTS=<folder> renders the chat view empty
    // and with a conversation, in both looks.
    void renderShots();

private:
    AiChatPanel *makePage();
    void useServer(const QString &name = QStringLiteral("测试"), const QString &model = QStringLiteral("fake-model"));
    template <typename T> T *child(const char *name) const
    {
        T *widget = m_page->findChild<T *>(QLatin1String(name));
        if (!widget)
            qWarning("missing widget %s", name);
        return widget;
    }
    // Rows of the conversation (removed rows leave the layout at once and are deleted later).
    int rows(const char *name) const;
    QStringList rowTexts(const char *name) const;
    void send(const QString &text);

    std::unique_ptr<fakechat::Server> m_server;
    std::unique_ptr<AiChatPanel> m_page;
};

void TestAiChatPanel::initTestCase()
{
    applyApplicationIdentity();
    QVERIFY(QDir().mkpath(appDataPath()));
}

void TestAiChatPanel::init()
{
    QFile::remove(AiProfileService::jsonPath());
    // A save of the last test still due would bring its sessions back.
    Singleton<AiChatStore>::instance().waitForIdle();
    QFile::remove(Singleton<AiChatStore>::instance().filePath());
    // Each case starts as the program does, with no conversation open or read.
    Singleton<AiChatConversation>::instance().forget();
    m_server = std::make_unique<fakechat::Server>();
    QVERIFY(m_server->listen());
    AiChatPanel::setInspectionCollector({});
}

void TestAiChatPanel::cleanup()
{
    client().cancel();
    m_page.reset();
    m_server.reset();
    QFile::remove(AiProfileService::jsonPath());
}

AiChatPanel *TestAiChatPanel::makePage()
{
    m_page = std::make_unique<AiChatPanel>();
    m_page->resize(1100, 700);
    m_page->show();
    return m_page.get();
}

void TestAiChatPanel::useServer(const QString &name, const QString &model)
{
    AiProfile profile;
    profile.name = name;
    profile.apiStyle = static_cast<int>(AiApiStyle::Anthropic);
    profile.baseUrl = m_server->baseUrl();
    profile.apiKey = QStringLiteral("sk-test-1");
    profile.model = model;
    const QString id = profiles().upsertProfile(profile);
    QVERIFY(!id.isEmpty());
    QVERIFY(profiles().setActiveProfile(id));
}

int TestAiChatPanel::rows(const char *name) const
{
    return int(rowTexts(name).size());
}

QStringList TestAiChatPanel::rowTexts(const char *name) const
{
    QStringList texts;
    const auto container = m_page->findChild<QWidget *>(QStringLiteral("ai-messages"));
    for (QWidget *row : container->findChildren<QWidget *>(QLatin1String(name), Qt::FindDirectChildrenOnly)) {
        if (container->layout()->indexOf(row) < 0)
            continue;
        const auto label = qobject_cast<QLabel *>(row);
        const auto inner = row->findChild<QLabel *>(QStringLiteral("ai-user-text"));
        texts << (label ? label->text() : inner ? inner->text() : QString());
    }
    return texts;
}

void TestAiChatPanel::send(const QString &text)
{
    auto *input = child<QTextEdit>("ai-input");
    input->setPlainText(text);
    QTest::keyClick(input, Qt::Key_Return);
}

void TestAiChatPanel::viewsFollowTheProfile()
{
    makePage();
    auto *stack = child<QStackedWidget>("ai-stack");
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("ai-unconfigured"));

    QSignalSpy settings(m_page.get(), &AiChatPanel::openAiSettingsRequested);
    QTest::mouseClick(child<QPushButton>("ai-open-settings"), Qt::LeftButton);
    QCOMPARE(settings.count(), 1);

    m_page->hide();
    useServer();
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("ai-chat-view"));
    QCOMPARE(child<QToolButton>("ai-model-button")->text(), QStringLiteral("fake-model  \u25BE"));
    QVERIFY(child<QToolButton>("ai-model-button")->toolTip().contains(m_server->baseUrl()));

    QVERIFY(profiles().clearActiveProfile());
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("ai-unconfigured"));
}

void TestAiChatPanel::modelMenuSwitchesProfile()
{
    useServer(QStringLiteral("A"), QStringLiteral("model-a"));
    useServer(QString(), QStringLiteral("model-b"));
    makePage();
    QMenu *menu = child<QToolButton>("ai-model-button")->menu();
    QStringList texts;
    QAction *first = nullptr;
    for (QAction *action : menu->actions()) {
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
        if (!first && action->isCheckable())
            first = action;
    }
    QCOMPARE(texts, (QStringList{QStringLiteral("A  ·  model-a"), QStringLiteral("anthropic  ·  model-b"),
                                 QStringLiteral("|"), QStringLiteral("AI 设置…")}));
    QVERIFY(!first->isChecked());
    QCOMPARE(child<QToolButton>("ai-model-button")->text(), QStringLiteral("model-b  \u25BE"));

    first->trigger();
    QCOMPARE(profiles().activeProfile()->model, QStringLiteral("model-a"));
    QCOMPARE(child<QToolButton>("ai-model-button")->text(), QStringLiteral("model-a  \u25BE"));
    QVERIFY(menu->actions().constFirst()->isChecked());

    QSignalSpy settings(m_page.get(), &AiChatPanel::openAiSettingsRequested);
    menu->actions().constLast()->trigger();
    QCOMPARE(settings.count(), 1);
}

// Tab goes on from the question box to the next control and types nothing into it; Shift+Tab
// comes back.
void TestAiChatPanel::tabLeavesTheQuestionBox()
{
    useServer();
    makePage();
    m_page->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_page.get()));
    auto *input = child<QTextEdit>("ai-input");
    input->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(input->hasFocus());
    QTest::keyClicks(input, QStringLiteral("why"));
    QTest::keyClick(input, Qt::Key_Tab);
    QCOMPARE(input->toPlainText(), QStringLiteral("why"));
    QVERIFY(!input->hasFocus());
    QWidget *next = QApplication::focusWidget();
    QVERIFY(next && next != input);
    QVERIFY(krtest::accessibleOf(next)->state().focused);
    QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY(input->hasFocus());
    QCOMPARE(input->toPlainText(), QStringLiteral("why"));
}

void TestAiChatPanel::keyboardSendsAndBreaksLines()
{
    useServer();
    makePage();
    auto *input = child<QTextEdit>("ai-input");
    auto *sendButton = child<QPushButton>("ai-send");

    QTest::keyClick(input, Qt::Key_Return);
    QCOMPARE(input->toPlainText(), QString());
    QCOMPARE(m_server->requestCount(), 0);

    QTest::keyClicks(input, QStringLiteral("line1"));
    QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(input, QStringLiteral("line2"));
    QCOMPARE(input->toPlainText(), QStringLiteral("line1\nline2"));

    m_server->enqueue(fakechat::Answer::json(200, reply(QStringLiteral("first answer"))).held());
    QTest::keyClick(input, Qt::Key_Enter);
    QTRY_COMPARE(m_server->requestCount(), 1);
    QCOMPARE(input->toPlainText(), QString());
    QVERIFY(!sendButton->isEnabled());
    QCOMPARE(sendButton->text(), QStringLiteral("思考中…"));
    QCOMPARE(rows("ai-thinking"), 1);
    QVERIFY(!child<QPushButton>("ai-copy-conversation")->isEnabled());

    // Busy: Enter keeps the text and sends nothing.
    QTest::keyClicks(input, QStringLiteral("next"));
    QTest::keyClick(input, Qt::Key_Return);
    QCOMPARE(input->toPlainText(), QStringLiteral("next"));

    m_server->release(0);
    QTRY_COMPARE(rows("ai-assistant-row"), 1);
    QTRY_VERIFY(sendButton->isEnabled());
    QCOMPARE(sendButton->text(), QStringLiteral("发送"));
    QCOMPARE(rows("ai-thinking"), 0);
    QCOMPARE(rowTexts("ai-user-row"), QStringList{QStringLiteral("line1\nline2")});
    QCOMPARE(m_server->requestCount(), 1);
    QCOMPARE(turnsOf(m_server->requests().at(0)), QStringList{QStringLiteral("user:line1\nline2")});
    QVERIFY(child<QPushButton>("ai-copy-reply")->isEnabled());
    QVERIFY(child<QPushButton>("ai-copy-conversation")->isEnabled());
}

void TestAiChatPanel::onlyTheNewestPendingPromptIsSent()
{
    useServer();
    makePage();
    m_server->enqueue(fakechat::Answer::json(200, reply(QStringLiteral("a1"))).held());
    send(QStringLiteral("q1"));
    QTRY_COMPARE(m_server->requestCount(), 1);
    m_page->sendOrQueuePrompt(QStringLiteral("first ask"), QStringLiteral("first prompt"));
    m_page->sendOrQueuePrompt(QString(),
                              QStringLiteral("  second prompt that is rather long, longer than forty-eight "));
    QCOMPARE(rows("ai-user-row"), 1);

    m_server->release(0);
    QTRY_COMPARE(m_server->requestCount(), 2);
    QTRY_COMPARE(rows("ai-assistant-row"), 2);
    QCOMPARE(m_server->requestCount(), 2);
    QCOMPARE(turnsOf(m_server->requests().at(1)),
             (QStringList{QStringLiteral("user:q1"), QStringLiteral("assistant:a1"),
                          QStringLiteral("user:second prompt that is rather long, longer than forty-eight")}));
    QCOMPARE(rowTexts("ai-user-row"),
             (QStringList{QStringLiteral("q1"), QStringLiteral("second prompt that is rather long, longer than f")}));
}

void TestAiChatPanel::promptWithoutProfileWaitsForOne()
{
    makePage();
    QSignalSpy settings(m_page.get(), &AiChatPanel::openAiSettingsRequested);
    m_page->sendOrQueuePrompt(QStringLiteral("shown"), QStringLiteral("asked"));
    QCOMPARE(settings.count(), 1);
    QCOMPARE(m_server->requestCount(), 0);
    useServer();
    QTRY_COMPARE(m_server->requestCount(), 1);
    QCOMPARE(turnsOf(m_server->requests().at(0)), QStringList{QStringLiteral("user:asked")});
    QCOMPARE(rowTexts("ai-user-row"), QStringList{QStringLiteral("shown")});
}

void TestAiChatPanel::failureKeepsTheQuestion()
{
    useServer();
    makePage();
    m_server->enqueue(fakechat::Answer::json(
        500, fakechat::messagesError(QStringLiteral("api_error"), QStringLiteral("<b>down</b>"))));
    send(QStringLiteral("q1"));
    QTRY_COMPARE(rows("ai-error"), 1);
    QTRY_VERIFY(child<QPushButton>("ai-send")->isEnabled());
    const auto error = m_page->findChild<QLabel *>(QStringLiteral("ai-error"));
    QVERIFY(error->text().startsWith(QStringLiteral("⚠ ")));
    QCOMPARE(error->textFormat(), Qt::PlainText);
    QCOMPARE(rows("ai-thinking"), 0);

    send(QStringLiteral("q2"));
    QTRY_COMPARE(rows("ai-assistant-row"), 1);
    // The failed question travels with the next one, merged into one user turn.
    QCOMPARE(turnsOf(m_server->requests().at(1)), QStringList{QStringLiteral("user:q1\n\nq2")});

    int next = 0;
    const QList<ChatSessionRecord> stored = Singleton<AiChatStore>::instance().loadAll(next);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.at(0).turns.size(), 3);
    QCOMPARE(stored.at(0).title, QStringLiteral("q1"));
}

void TestAiChatPanel::sessionsAreLimitedAndRestored()
{
    QList<ChatSessionRecord> fifty;
    for (int id = 50; id >= 1; --id) {
        ChatSessionRecord record;
        record.id = id;
        record.title = QStringLiteral("s%1").arg(id);
        record.updatedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4));
        record.turns = {{QStringLiteral("user"), QStringLiteral("q%1").arg(id), QStringLiteral("q%1").arg(id)},
                        {QStringLiteral("assistant"), QStringLiteral("a%1").arg(id), QStringLiteral("a%1").arg(id)}};
        fifty << record;
    }
    Singleton<AiChatStore>::instance().saveAll(fifty);
    useServer();
    makePage();
    auto *list = child<QListWidget>("ai-session-list");
    QTRY_COMPARE(list->count(), 50);
    QCOMPARE(rows("ai-empty-state"), 1);

    // Switching restores the conversation and the last reply.
    QListWidgetItem *third = list->item(2);
    QCOMPARE(third->data(Qt::UserRole).toInt(), 48);
    emit list->itemClicked(third);
    QCOMPARE(rowTexts("ai-user-row"), QStringList{QStringLiteral("q48")});
    QCOMPARE(rows("ai-assistant-row"), 1);
    QVERIFY(child<QPushButton>("ai-copy-reply")->isEnabled());
    QCOMPARE(list->currentItem()->data(Qt::UserRole).toInt(), 48);

    // A reply in an older session keeps its place.
    send(QStringLiteral("more"));
    QTRY_COMPARE(rows("ai-assistant-row"), 2);
    QCOMPARE(list->item(2)->data(Qt::UserRole).toInt(), 48);

    // A new conversation is the 51st session: the oldest goes.
    QTest::mouseClick(child<QPushButton>("ai-new-session"), Qt::LeftButton);
    QCOMPARE(rows("ai-empty-state"), 1);
    send(QStringLiteral("  brand\n new  "));
    QTRY_COMPARE(rows("ai-assistant-row"), 1);
    QCOMPARE(list->count(), 50);
    QCOMPARE(list->item(0)->data(Qt::UserRole).toInt(), 51);
    QCOMPARE(list->item(0)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("brand new"));
    QCOMPARE(list->item(49)->data(Qt::UserRole).toInt(), 2);
    int next = 0;
    const QList<ChatSessionRecord> stored = Singleton<AiChatStore>::instance().loadAll(next);
    QCOMPARE(stored.size(), 50);
    QCOMPARE(stored.first().id, 51);
    QCOMPARE(stored.last().id, 2);
    QCOMPARE(next, 52);

    // The program started anew lists them without showing one. (A page built again in the same
    // run keeps the conversation open.)
    m_page.reset();
    Singleton<AiChatConversation>::instance().forget();
    makePage();
    QTRY_COMPARE(child<QListWidget>("ai-session-list")->count(), 50);
    QCOMPARE(rows("ai-user-row"), 0);
}

// A sessions file larger than any the store writes is not read; the page says so beside the
// empty list, and the first save sets the file aside whole instead of replacing it. Rendered in
// both looks at both window sizes when KR_AICHAT_SHOTS names a folder.
void TestAiChatPanel::tooLargeSessionsFileIsToldAbout()
{
    const QString path = Singleton<AiChatStore>::instance().filePath();
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{\"version\":1,\"sessions\":[{\"id\":7,\"title\":\"t\",\"updatedAt\":\"\",\"turns\":[{"
                   "\"role\":\"user\",\"content\":\"");
        file.write(QByteArray(AiChatStore::kMaxFileBytes, 'x'));
        file.write("\",\"view\":\"v\"}]}]}");
    }
    const qint64 size = QFileInfo(path).size();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[AiChatStore\\] 会话文件过大")));
    useServer();
    makePage();
    auto *notice = child<QLabel>("ai-sessions-notice");
    QTRY_VERIFY(notice->isVisible());
    const QString text =
        QStringLiteral("历史会话文件过大 (64.1 MB, 上限 64 MB), 未读取。下次保存会话前会把它原样另存一份, 不会覆盖。");
    QCOMPARE(notice->text(), text);
    QCOMPARE(notice->textFormat(), Qt::PlainText);
    QCOMPARE(notice->accessibleName(), text);
    auto *list = child<QListWidget>("ai-session-list");
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QStringLiteral("历史会话会显示在这里"));

    // A page built again, as a theme change builds every page, still says so (the file is not
    // read again: the conversations are in).
    makePage();
    QTRY_VERIFY(child<QLabel>("ai-sessions-notice")->isVisible());
    QCOMPARE(child<QLabel>("ai-sessions-notice")->text(), text);

    const QString folder = qEnvironmentVariable("KR_AICHAT_SHOTS");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        for (const QString &mode : {QStringLiteral("light"), QStringLiteral("dark")}) {
            Singleton<SettingsService>::instance().setThemeMode(mode);
            theme::applyToApplication();
            makePage();
            QTRY_VERIFY(child<QLabel>("ai-sessions-notice")->isVisible());
            for (const QSize shot : {QSize(1120, 760), QSize(1920, 1080)}) {
                m_page->resize(shot);
                QTest::qWait(50);
                m_page->grab().save(
                    folder + QStringLiteral("/ai-chat-sessions-too-large-%1-%2.png").arg(mode).arg(shot.width()));
            }
        }
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
        theme::applyToApplication();
        makePage();
        notice = child<QLabel>("ai-sessions-notice");
        list = child<QListWidget>("ai-session-list");
    }

    // The first conversation is saved; the large file went aside whole, unread.
    m_server->enqueue(fakechat::Answer::json(200, reply(QStringLiteral("好"))));
    send(QStringLiteral("你好"));
    QTRY_COMPARE(rows("ai-assistant-row"), 1);
    QTRY_VERIFY(!client().isBusy());
    Singleton<AiChatStore>::instance().waitForIdle();
    const QStringList aside =
        QFileInfo(path).dir().entryList({QStringLiteral("ai_sessions.json.corrupt-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(QFileInfo(QFileInfo(path).dir().filePath(aside.first())).size(), size);
    int next = 0;
    QCOMPARE(Singleton<AiChatStore>::instance().loadAll(next).size(), 1);
    QVERIFY(QFile::remove(QFileInfo(path).dir().filePath(aside.first())));
}

void TestAiChatPanel::sessionRowsShowCurrentAndHover_data()
{
    QTest::addColumn<QString>("look");
    QTest::newRow("light") << QStringLiteral("light");
    QTest::newRow("dark") << QStringLiteral("dark");
}

// The shown conversation is the selected row, chosen here as a screen reader chooses it; the
// list paints it highlighted, and the row under the mouse in the hover colour, in both looks.
void TestAiChatPanel::sessionRowsShowCurrentAndHover()
{
    QFETCH(QString, look);
    Singleton<SettingsService>::instance().setThemeMode(look);
    theme::applyToApplication();
    QList<ChatSessionRecord> three;
    for (int id = 3; id >= 1; --id) {
        ChatSessionRecord record;
        record.id = id;
        record.title = QStringLiteral("s%1").arg(id);
        record.updatedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4));
        record.turns = {{QStringLiteral("user"), QStringLiteral("q%1").arg(id), QStringLiteral("q%1").arg(id)},
                        {QStringLiteral("assistant"), QStringLiteral("a%1").arg(id), QStringLiteral("a%1").arg(id)}};
        three << record;
    }
    Singleton<AiChatStore>::instance().saveAll(three);
    useServer();
    makePage();
    auto *list = child<QListWidget>("ai-session-list");
    QTRY_COMPARE(list->count(), 3);
    QVERIFY(list->focusPolicy() & Qt::TabFocus);

    QVERIFY(krtest::selectRowAccessibly(list, 1));
    QTRY_COMPARE(rowTexts("ai-user-row"), QStringList{QStringLiteral("q2")});
    QCOMPARE(list->currentItem()->data(Qt::UserRole).toInt(), 2);
    QCOMPARE(list->selectedItems().size(), 1);
    QCOMPARE(list->selectedItems().first()->data(Qt::UserRole).toInt(), 2);

    // A point inside a row, left of its text.
    const auto colourAt = [&](int row) {
        const QRect rect = list->visualItemRect(list->item(row));
        const QPoint point = list->viewport()->mapTo(m_page.get(), QPoint(rect.left() + 4, rect.center().y()));
        return m_page->grab().toImage().pixelColor(point);
    };
    const QColor current = theme::fromHex(theme::accentTint());
    const QColor hover = theme::fromHex(theme::bgHover());
    QCOMPARE(colourAt(1), current);
    // The hover follows the pointer from row to row and leaves the current row highlighted.
    // (A new window under the pointer left by the previous case starts with a stale hover:
    // the first move sets it.)
    QTest::mouseMove(list->viewport(), list->visualItemRect(list->item(0)).center());
    QTRY_COMPARE(colourAt(0), hover);
    QVERIFY(colourAt(2) != hover);
    QCOMPARE(colourAt(1), current);
    const QRect third = list->visualItemRect(list->item(2));
    QTest::mouseMove(list->viewport(), third.center());
    QTRY_COMPARE(colourAt(2), hover);
    QVERIFY(colourAt(0) != hover);
    QVERIFY(colourAt(0) != current);
    QCOMPARE(colourAt(1), current);
    // With KR_AICHAT_SHOTS=<folder>: the list with the keyboard focus, to be looked at.
    const QString folder = qEnvironmentVariable("KR_AICHAT_SHOTS");
    if (!folder.isEmpty()) {
        m_page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_page.get()));
        list->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(list->hasFocus());
        QVERIFY(m_page->grab().save(folder + QStringLiteral("/ai-sessions-%1.png").arg(look)));
    }

    Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
    theme::applyToApplication();
}

void TestAiChatPanel::renameAndDelete()
{
    useServer();
    makePage();
    send(QStringLiteral("first"));
    QTRY_COMPARE(rows("ai-assistant-row"), 1);
    QTest::mouseClick(child<QPushButton>("ai-new-session"), Qt::LeftButton);
    send(QStringLiteral("second"));
    QTRY_COMPARE(rows("ai-assistant-row"), 1);
    auto *list = child<QListWidget>("ai-session-list");
    QCOMPARE(list->count(), 2);

    const auto renameTo = [&](int row, const QString &text) {
        const QPoint at = list->visualItemRect(list->item(row)).center();
        krtest::whenModal<QInputDialog>([text](QInputDialog *dialog) {
            dialog->setTextValue(text);
            dialog->accept();
        });
        const QList<krtest::MenuEntry> entries =
            krtest::pickContextMenu([&] { emit list->customContextMenuRequested(at); }, QStringLiteral("重命名"));
        QCOMPARE(entries.size(), 2);
    };
    renameTo(1, QStringLiteral("   "));
    QCOMPARE(list->item(1)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("first"));
    renameTo(1, QStringLiteral("  renamed  "));
    QCOMPARE(list->item(1)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("renamed"));
    int next = 0;
    QCOMPARE(Singleton<AiChatStore>::instance().loadAll(next).last().title, QStringLiteral("renamed"));

    // Deleting another session leaves the conversation; deleting the shown one clears it.
    const auto remove = [&](int row) {
        const QPoint at = list->visualItemRect(list->item(row)).center();
        krtest::pickContextMenu([&] { emit list->customContextMenuRequested(at); }, QStringLiteral("删除"));
    };
    remove(1);
    QCOMPARE(list->count(), 1);
    QCOMPARE(rowTexts("ai-user-row"), QStringList{QStringLiteral("second")});
    remove(0);
    QCOMPARE(list->count(), 1);
    QVERIFY(!(list->item(0)->flags() & Qt::ItemIsEnabled));
    QCOMPARE(rows("ai-user-row"), 0);
    QCOMPARE(rows("ai-empty-state"), 1);
    QVERIFY(!child<QPushButton>("ai-copy-conversation")->isEnabled());
    QCOMPARE(Singleton<AiChatStore>::instance().loadAll(next).size(), 0);
}

void TestAiChatPanel::replyOfDeletedSessionIsDropped()
{
    useServer();
    makePage();
    m_server->enqueue(fakechat::Answer::json(200, reply(QStringLiteral("late"))).held());
    send(QStringLiteral("doomed"));
    QTRY_COMPARE(m_server->requestCount(), 1);
    auto *list = child<QListWidget>("ai-session-list");
    const QPoint at = list->visualItemRect(list->item(0)).center();
    krtest::pickContextMenu([&] { emit list->customContextMenuRequested(at); }, QStringLiteral("删除"));
    m_server->release(0);
    QTRY_VERIFY(child<QPushButton>("ai-send")->isEnabled());
    QCOMPARE(rows("ai-assistant-row"), 0);
    QCOMPARE(rows("ai-thinking"), 0);
    int next = 0;
    QCOMPARE(Singleton<AiChatStore>::instance().loadAll(next).size(), 0);

    // The next conversation is an ordinary one again.
    send(QStringLiteral("again"));
    QTRY_COMPARE(rows("ai-assistant-row"), 1);
}

void TestAiChatPanel::rebuiltPageKeepsTheStoredSessions()
{
    useServer();
    makePage();
    send(QStringLiteral("first"));
    QTRY_COMPARE(rows("ai-assistant-row"), 1);
    QTRY_VERIFY(!client().isBusy());
    QTest::mouseClick(child<QPushButton>("ai-new-session"), Qt::LeftButton);
    m_server->enqueue(fakechat::Answer::json(200, reply(QStringLiteral("late"))).held());
    send(QStringLiteral("second"));
    QTRY_COMPARE(m_server->requestCount(), 2);

    // A theme change builds the page again; the new one is not shown when the reply comes.
    m_page.reset();
    auto rebuilt = std::make_unique<AiChatPanel>();
    m_server->release(1);
    QTRY_VERIFY(!client().isBusy());
    // The rebuilt page reads the stored sessions on the store's thread and saves once they are
    // in: the file holds both once that read has ended, however long it takes; the late reply
    // is part of the conversation that asked for it.
    const auto storedTitles = [] {
        int next = 0;
        QStringList titles;
        for (const ChatSessionRecord &record : Singleton<AiChatStore>::instance().loadAll(next))
            titles << record.title;
        return titles;
    };
    QTRY_COMPARE(storedTitles(), (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
    int next = 0;
    QCOMPARE(Singleton<AiChatStore>::instance().loadAll(next).first().turns.size(), 2);
}

// A theme change builds the page again while the old one waits to be deleted: the new page shows
// the conversation that was open, its place in the list and the reply it awaits, which joins it
// there (and nowhere else); the next question goes on in the same conversation.
void TestAiChatPanel::rebuiltPageKeepsTheOpenConversation()
{
    useServer();
    makePage();
    send(QStringLiteral("first"));
    QTRY_COMPARE(rows("ai-assistant-row"), 1);
    QTRY_VERIFY(!client().isBusy());
    m_server->enqueue(fakechat::Answer::json(200, reply(QStringLiteral("late"))).held());
    send(QStringLiteral("second"));
    QTRY_COMPARE(m_server->requestCount(), 2);

    std::unique_ptr<AiChatPanel> old = std::move(m_page);
    makePage();
    QCOMPARE(rowTexts("ai-user-row"), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    QCOMPARE(rows("ai-assistant-row"), 1);
    QCOMPARE(rows("ai-thinking"), 1);
    QVERIFY(!child<QPushButton>("ai-send")->isEnabled());
    QCOMPARE(child<QListWidget>("ai-session-list")->currentItem()->data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("first"));

    m_server->release(1);
    QTRY_COMPARE(rows("ai-assistant-row"), 2);
    QTRY_VERIFY(child<QPushButton>("ai-send")->isEnabled());
    QCOMPARE(old->findChild<QWidget *>(QStringLiteral("ai-messages"))
                 ->findChildren<QWidget *>(QStringLiteral("ai-assistant-row"), Qt::FindDirectChildrenOnly)
                 .size(),
             1);
    old.reset();

    send(QStringLiteral("third"));
    QTRY_COMPARE(rows("ai-assistant-row"), 3);
    QTRY_VERIFY(!client().isBusy());
    Singleton<AiChatStore>::instance().waitForIdle();
    int next = 0;
    const QList<ChatSessionRecord> stored = Singleton<AiChatStore>::instance().loadAll(next);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().turns.size(), 6);
}

// The stored sessions are read off the GUI thread when the page is first shown; the list says
// so meanwhile. A question sent before they are in starts a conversation that then sits on top
// of them with an id of its own, and the file keeps all of them.
void TestAiChatPanel::sentWhileSessionsAreReadJoinsThem()
{
    QList<ChatSessionRecord> two;
    for (int id = 2; id >= 1; --id) {
        ChatSessionRecord record;
        record.id = id;
        record.title = QStringLiteral("s%1").arg(id);
        record.turns = {{QStringLiteral("user"), QStringLiteral("q%1").arg(id), QStringLiteral("q%1").arg(id)},
                        {QStringLiteral("assistant"), QStringLiteral("a%1").arg(id), QStringLiteral("a%1").arg(id)}};
        two << record;
    }
    Singleton<AiChatStore>::instance().saveAll(two);
    useServer();
    makePage();
    // No event has been handled since the show: the read's result cannot have been taken in.
    auto *list = child<QListWidget>("ai-session-list");
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QStringLiteral("正在读取历史会话…"));
    send(QStringLiteral("fresh"));
    QTRY_COMPARE(list->count(), 3);
    QCOMPARE(list->item(0)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("fresh"));
    QCOMPARE(list->item(0)->data(Qt::UserRole).toInt(), 3);
    QCOMPARE(list->item(1)->data(Qt::UserRole).toInt(), 2);
    QCOMPARE(list->item(2)->data(Qt::UserRole).toInt(), 1);
    QTRY_COMPARE(rows("ai-assistant-row"), 1);
    QTRY_VERIFY(!client().isBusy());
    int next = 0;
    const QList<ChatSessionRecord> stored = Singleton<AiChatStore>::instance().loadAll(next);
    QStringList titles;
    for (const ChatSessionRecord &record : stored)
        titles << QStringLiteral("%1:%2:%3").arg(record.id).arg(record.title).arg(record.turns.size());
    QCOMPARE(titles, (QStringList{QStringLiteral("3:fresh:2"), QStringLiteral("2:s2:2"), QStringLiteral("1:s1:2")}));
    QCOMPARE(next, 4);
}

void TestAiChatPanel::clipboardCopies()
{
    useServer();
    makePage();
    QGuiApplication::clipboard()->clear();
    m_server->enqueue(fakechat::Answer::json(200, reply(QStringLiteral("  the answer \n"))));
    m_page->sendOrQueuePrompt(QStringLiteral("short"), QStringLiteral("the whole prompt"));
    QTRY_VERIFY(child<QPushButton>("ai-copy-reply")->isEnabled());

    QTest::mouseClick(child<QPushButton>("ai-copy-reply"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("the answer"));
    QCOMPARE(rows("ai-notice"), 1);

    QTest::mouseClick(child<QPushButton>("ai-copy-conversation"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("[用户]\nthe whole prompt\n\n[AI]\nthe answer"));
    QCOMPARE(rowTexts("ai-notice"),
             (QStringList{QStringLiteral("已复制最近一条 AI 回复。"), QStringLiteral("已复制当前会话。")}));
}

void TestAiChatPanel::quickActionFillsInput()
{
    useServer();
    makePage();
    auto *input = child<QTextEdit>("ai-input");
    input->setPlainText(QStringLiteral("typed"));
    QTest::mouseClick(child<QPushButton>("ai-quick-1"), Qt::LeftButton);
    const QString text = input->toPlainText();
    QVERIFY(text.startsWith(QStringLiteral("请分析 Windows 开机慢的常见原因")));
    QVERIFY(text.contains(QStringLiteral("\n\n当前系统快照:\n- CPU: ")));
    QVERIFY(!text.contains(QStringLiteral("typed")));
    QCOMPARE(m_server->requestCount(), 0);
}

void TestAiChatPanel::monitorRunsWhileShown()
{
    // The alert thresholds may keep the sampler running on their own; the page's request is
    // what is checked here.
    MonitorService &monitor = Singleton<MonitorService>::instance();
    monitor.start(0);
    monitor.stop();
    const bool withoutPages = monitor.isRunning();
    makePage();
    QVERIFY(monitor.isRunning());
    m_page->hide();
    QCOMPARE(monitor.isRunning(), withoutPages);
    m_page->show();
    QVERIFY(monitor.isRunning());
}

void TestAiChatPanel::inspectionRunsOnceAndEndsAtItsLimit()
{
    useServer();
    std::atomic<int> runs{0};
    auto gate = std::make_shared<QSemaphore>(0);
    AiChatPanel::setInspectionCollector([&runs, gate] {
        ++runs;
        gate->acquire();
        AiChatPanel::InspectionExtras extras;
        extras.startupTotal = 3;
        return extras;
    });
    makePage();
    auto *button = child<QPushButton>("ai-inspect");
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    m_page->runInspection();
    QVERIFY(!button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("采集中…"));
    gate->release();
    QTRY_COMPARE(m_server->requestCount(), 1);
    QCOMPARE(runs.load(), 1);
    QVERIFY(button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("🔍 一键系统巡检"));
    QCOMPARE(rowTexts("ai-user-row").constLast(), QStringLiteral("🔍 一键系统巡检"));
    const QString sent = turnsOf(m_server->requests().at(0)).constLast();
    QVERIFY(sent.contains(QStringLiteral("\n- 注册表启动项: 共 3 项, 启用 0 项\n")));
    QTRY_VERIFY(!client().isBusy());

    // A collection that hangs is given up at the limit; its late result sends nothing.
    m_page->setInspectionTimeLimitMs(100);
    m_page->runInspection();
    QTRY_VERIFY(button->isEnabled());
    QCOMPARE(rows("ai-error"), 1);
    gate->release();
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QCOMPARE(m_server->requestCount(), 1);
    QCOMPARE(runs.load(), 2);
}

void TestAiChatPanel::inspectionCountsTheMachine()
{
    KR_REQUIRE_STANDIN();
    standin::setElevated(true);
    const QString folder = QDir::tempPath() + QStringLiteral("/inspect");
    QDir().mkpath(folder);
    const auto program = [&folder](const char *name) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray("MZ ") + name);
        return path;
    };
    const QString trusted = program("trusted.exe");
    const QString unsignedFile = program("unsigned.exe");
    const QString unchecked = program("unchecked.exe");
    QVERIFY(standin::setSignature(trusted, 0, QStringLiteral("Sample Publisher")));
    QVERIFY(standin::setSignature(unsignedFile, TRUST_E_NOSIGNATURE));
    QCOMPARE(Singleton<SignatureService>::instance().verify(trusted), SignatureStatus::Trusted);
    QCOMPARE(Singleton<SignatureService>::instance().verify(unsignedFile), SignatureStatus::Unsigned);
    const QString services = QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\");
    QVERIFY(standin::importReg(
        QStringLiteral(
            "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
            "\"A\"=\"%1\"\n\"B\"=\"%2\"\n\"C\"=\"%3\"\n"
            "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run]\n"
            "\"C\"=hex:03,00,00,00,00,00,00,00,00,00,00,00\n"
            "[%4KrAuto]\n\"Type\"=dword:00000010\n\"Start\"=dword:00000002\n\"ImagePath\"=\"C:\\\\a.exe\"\n"
            "[%4KrOff]\n\"Type\"=dword:00000010\n\"Start\"=dword:00000004\n\"ImagePath\"=\"C:\\\\b.exe\"\n"
            "[%4KrManual]\n\"Type\"=dword:00000010\n\"Start\"=dword:00000003\n\"ImagePath\"=\"C:\\\\c.exe\"\n")
            .arg(trusted, unsignedFile, unchecked, services)));
    QVERIFY(standin::setServiceState(QStringLiteral("KrAuto"), SERVICE_RUNNING));

    const AiChatPanel::InspectionExtras extras = AiChatPanel::collectInspection();
    QCOMPARE(extras.startupTotal, 3);
    QCOMPARE(extras.startupEnabled, 2);
    QCOMPARE(extras.startupUntrusted, 1);
    QCOMPARE(extras.startupUnverified, 1);
    QCOMPARE(extras.tasksTotal, 0);
    QCOMPARE(extras.shellExtensions, 0);
    QVERIFY(extras.servicesEnumerated);
    QCOMPARE(extras.servicesTotal, 3);
    QCOMPARE(extras.servicesRunning, 1);
    QCOMPARE(extras.servicesAutoStart, 1);
    QCOMPARE(extras.servicesDisabled, 1);
    for (const auto &disk : extras.disks)
        QVERIFY(disk.bytesTotal > 1073741824);
}

void TestAiChatPanel::everyAskAboutEntryTakesItsRecord()
{
    // Other pages reach the entries by name with their record: each must be invokable with
    // exactly that record type.
    const QList<QPair<const char *, QMetaType>> entries = {
        {"askAboutProcess", QMetaType::fromType<ProcessSnapshot>()},
        {"askAboutMemory", QMetaType::fromType<SystemMetrics>()},
        {"askAboutStartupItem", QMetaType::fromType<StartupItem>()},
        {"askAboutConnection", QMetaType::fromType<NetConnection>()},
        {"askAboutSoftware", QMetaType::fromType<UninstallEntry>()},
        {"askAboutLargeFile", QMetaType::fromType<LargeFileItem>()},
        {"askAboutJunk", QMetaType::fromType<JunkItem>()},
        {"askAboutThreat", QMetaType::fromType<VirusThreatItem>()},
        {"askAboutAlert", QMetaType::fromType<AlertEvent>()},
        {"askAboutService", QMetaType::fromType<ServiceItem>()},
    };
    const QMetaObject &meta = AiChatPanel::staticMetaObject;
    for (const auto &entry : entries) {
        const QByteArray signature = QByteArray(entry.first) + '(' + entry.second.name() + ')';
        const int index = meta.indexOfMethod(signature.constData());
        QVERIFY2(index >= 0, signature.constData());
        QCOMPARE(meta.method(index).parameterMetaType(0), entry.second);
    }
}

void TestAiChatPanel::explainRouteReachesThePage()
{
    useServer();
    MainWindow window(defaultPages());
    window.resize(1320, 800);
    window.show();
    auto *processes = qobject_cast<ProcessExplorerPanel *>(window.panel(QStringLiteral("processes")));
    QVERIFY(processes);
    ProcessSnapshot process;
    process.pid = 4242;
    process.name = QStringLiteral("demo.exe");
    emit processes->explainProcessRequested(process);
    QTRY_COMPARE(m_server->requestCount(), 1);
    QCOMPARE(window.currentPanelId(), QStringLiteral("ai-chat"));
    QVERIFY(
        turnsOf(m_server->requests().at(0)).constLast().contains(QStringLiteral("- 进程名: demo.exe\n- PID: 4242\n")));
    QTRY_VERIFY(!client().isBusy());
}

void TestAiChatPanel::longReplyRendersAsText()
{
    useServer();
    makePage();
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("- item <script>%1</script> [x](https://a.test/%1)\n").arg(i);
    m_server->enqueue(fakechat::Answer::json(200, reply(text)));
    send(QStringLiteral("list please"));
    QTRY_COMPARE(rows("ai-assistant-row"), 1);
    const auto label = m_page->findChild<QLabel *>(QStringLiteral("ai-assistant-text"));
    QCOMPARE(label->textFormat(), Qt::RichText);
    QVERIFY(label->text().contains(QStringLiteral("&lt;script&gt;199&lt;/script&gt;")));
    QVERIFY(!label->openExternalLinks());
    QVERIFY(label->width() <= 486);
}

// A reply of megabytes is laid out a piece per turn of the event loop, the bubble shows its
// beginning with a note saying so, and the copy button still copies all of it.
void TestAiChatPanel::hugeReplyIsLaidOutInSlices()
{
    useServer();
    makePage();
    QString text;
    for (int i = 0; text.size() < 1024 * 1024; ++i)
        text += QStringLiteral("## 第 %1 节\n\n说明 **重点** 与 `code`。\n\n```\nint x = %1;\n```\n\n").arg(i);
    m_page->onChatReply(text);
    QCOMPARE(rows("ai-assistant-row"), 1);
    // Only the first piece at once.
    QCOMPARE(m_page->findChildren<QLabel *>(QStringLiteral("ai-assistant-text")).size(), 1);
    const int pieces = static_cast<int>(aichat::splitMarkdown(text.left(256 * 1024), 16 * 1024).size());
    QVERIFY(pieces > 10);
    QTRY_COMPARE(m_page->findChildren<QLabel *>(QStringLiteral("ai-assistant-text")).size(), pieces);
    const auto *note = m_page->findChild<QLabel *>(QStringLiteral("ai-assistant-cut"));
    QVERIFY(note);
    QCOMPARE(note->textFormat(), Qt::PlainText);
    QCOMPARE(note->text(),
             QStringLiteral("回复过长(共 %1 字符),这里只显示前 262144 字符;点「复制回复」可取得全文").arg(text.size()));
    // The note stays last in the bubble.
    const auto *bubble = note->parentWidget();
    QCOMPARE(bubble->layout()->itemAt(bubble->layout()->count() - 1)->widget(), note);

    QTRY_VERIFY(child<QPushButton>("ai-copy-reply")->isEnabled());
    QTest::mouseClick(child<QPushButton>("ai-copy-reply"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), text.trimmed());
}

void TestAiChatPanel::conversationFollowsTheNewestRow()
{
    useServer();
    makePage();
    QScrollBar *bar = child<QScrollArea>("ai-message-area")->verticalScrollBar();
    for (int i = 0; i < 30; ++i)
        m_page->onChatReply(QStringLiteral("reply %1\n- a\n- b").arg(i));
    QTRY_VERIFY(bar->maximum() > 200);
    QTRY_COMPARE(bar->value(), bar->maximum());

    // Scrolled up by more than 4 pixels: a new row keeps the position.
    const int kept = bar->maximum() - 100;
    bar->setValue(kept);
    const int before = bar->maximum();
    m_page->onChatReply(QStringLiteral("while reading"));
    QTRY_VERIFY(bar->maximum() > before);
    QTest::qWait(20);
    QCOMPARE(bar->value(), kept);

    // Back at the end: it follows again.
    bar->setValue(bar->maximum() - 3);
    const int grown = bar->maximum();
    m_page->onChatReply(QStringLiteral("follow"));
    QTRY_VERIFY(bar->maximum() > grown);
    QTRY_COMPARE(bar->value(), bar->maximum());
}

void TestAiChatPanel::pageIsWholeInTheWindow_data()
{
    QTest::addColumn<QSize>("first");
    QTest::addColumn<QSize>("then");
    QTest::newRow("smallest window, then a large screen") << QSize(1120, 760) << QSize(1920, 1080);
    QTest::newRow("large screen, then the smallest window") << QSize(1920, 1080) << QSize(1120, 760);
}

// The page in the window beside the sidebar, with a long model name, stored conversations and
// one under way, at one size and then at the other: nothing of it is wider than the room the
// window gives it, no control is pushed past the edge of what holds it, the bubbles and avatars
// stay inside the conversation's area, and no line of text is squeezed below its width. In the
// smallest window a long model name is elided with the whole name in the tip; on a large screen
// it is whole and the bubbles have their full width.
void TestAiChatPanel::pageIsWholeInTheWindow()
{
    QFETCH(QSize, first);
    QFETCH(QSize, then);
    const QString model = QStringLiteral("claude-3-5-sonnet-20241022-extended-thinking-preview");
    ChatSessionRecord stored;
    stored.id = 1;
    stored.title = QStringLiteral("为什么开机以后风扇一直狂转而且任务管理器里看不出是哪个进程");
    stored.updatedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4));
    stored.turns = {{QStringLiteral("user"), QStringLiteral("q"), QStringLiteral("q")},
                    {QStringLiteral("assistant"), QStringLiteral("a"), QStringLiteral("a")}};
    Singleton<AiChatStore>::instance().saveAll({stored});
    useServer(QStringLiteral("测试"), model);
    MainWindow main({pageOf<AiChatPanel>({QStringLiteral("ai-chat")}, QStringLiteral("AI 诊断"))});
    main.resize(first);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    main.activatePanel(QStringLiteral("ai-chat"));
    auto *page = qobject_cast<AiChatPanel *>(main.currentPanel());
    QVERIFY(page);
    auto *list = page->findChild<QListWidget *>(QStringLiteral("ai-session-list"));
    QTRY_COMPARE(list->count(), 1);

    const QString question = QStringLiteral("请 AI 解释这个进程: svchost.exe (PID 1234), 它为什么一直占用这么多 CPU, "
                                            "以及我应该先检查哪些服务和计划任务?");
    const QString answer = QStringLiteral(
        "# 诊断结论\n\n当前 **CPU 占用偏高**, 主要来自 `svchost.exe`, 其中承载的服务可能包括 Windows "
        "Update、传递优化与搜索索引, 它们在开机后的几分钟里常常一起工作。\n\n```powershell\n"
        "Get-Process | Sort-Object CPU -Descending | Select-Object -First 5 | Format-Table -AutoSize\n```"
        "\n\n参考: [微软文档](https://learn.microsoft.com/windows)");
    m_server->enqueue(fakechat::Answer::json(200, reply(answer)));
    page->sendOrQueuePrompt(question, question);
    QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("ai-assistant-row")));
    QTRY_VERIFY(!client().isBusy());
    m_server->enqueue(fakechat::Answer::json(
        401, fakechat::messagesError(QStringLiteral("authentication_error"), QStringLiteral("invalid x-api-key"))));
    auto *input = page->findChild<QTextEdit *>(QStringLiteral("ai-input"));
    input->setPlainText(QStringLiteral("再详细一点?"));
    QTest::keyClick(input, Qt::Key_Return);
    QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("ai-error")));
    QTRY_VERIFY(!client().isBusy());

    // What is cut or squeezed, as the page is laid out now.
    const auto faults = [page] {
        QStringList found;
        if (page->minimumSizeHint().width() > page->width())
            found << QStringLiteral("the page needs %1 px in a slot of %2 px")
                         .arg(page->minimumSizeHint().width())
                         .arg(page->width());
        for (QWidget *widget : page->findChildren<QWidget *>()) {
            if (widget->isWindow() || !widget->isVisibleTo(page))
                continue;
            const QString name =
                QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
            const QRect at = widget->geometry();
            if (at.left() < 0 || at.right() >= widget->parentWidget()->width())
                found << QStringLiteral("%1 (x %2, width %3 in %4)")
                             .arg(name)
                             .arg(at.x())
                             .arg(at.width())
                             .arg(widget->parentWidget()->width());
            const auto *label = qobject_cast<QLabel *>(widget);
            const bool oneLine = (label && !label->wordWrap()) || qobject_cast<QAbstractButton *>(widget);
            if (oneLine && widget->width() < widget->minimumSizeHint().width())
                found << QStringLiteral("%1 squeezed (%2 < %3)")
                             .arg(name)
                             .arg(widget->width())
                             .arg(widget->minimumSizeHint().width());
        }
        return found;
    };
    auto *modelButton = page->findChild<QToolButton *>(QStringLiteral("ai-model-button"));
    auto *area = page->findChild<QScrollArea *>(QStringLiteral("ai-message-area"));
    for (const QSize window : {first, then}) {
        main.resize(window);
        QTRY_COMPARE(main.size(), window);
        QTRY_VERIFY2(faults().isEmpty(), qPrintable(faults().join(QStringLiteral("; "))));
        auto *userText = page->findChild<QLabel *>(QStringLiteral("ai-user-text"));
        auto *assistantText = page->findChild<QLabel *>(QStringLiteral("ai-assistant-text"));
        if (window.width() < 1320) {
            QTRY_VERIFY(modelButton->text() != model + QStringLiteral("  \u25BE"));
            QVERIFY(modelButton->text().endsWith(QStringLiteral("\u2026  \u25BE")));
            QVERIFY(modelButton->toolTip().contains(model));
            QVERIFY(userText->width() < 404);
            QVERIFY(assistantText->width() < 486);
        } else {
            QTRY_COMPARE(modelButton->text(), model + QStringLiteral("  \u25BE"));
            QVERIFY(!modelButton->toolTip().contains(model));
            // The conversation takes what the side columns leave, and the bubbles are as wide as
            // they are meant to be.
            QVERIFY(area->width() > page->width() / 2);
            QCOMPARE(userText->width(), 404);
            QCOMPARE(assistantText->width(), 486);
        }
        QCOMPARE(krtest::accessibleName(modelButton), QStringLiteral("切换模型"));
    }
}

void TestAiChatPanel::renderShots()
{
    const QString folder = qEnvironmentVariable("KR_AICHAT_SHOTS");
    if (folder.isEmpty())
        QSKIP("set KR_AICHAT_SHOTS to a folder to render the pictures");
    QDir().mkpath(folder);
    const QString answer =
        QStringLiteral("# 诊断结论\n\n当前 **CPU 占用偏高**, 主要来自 `svchost.exe`。\n\n## 建议\n"
                       "- 打开任务管理器查看 **进程** 页\n- 检查启动项\n\n1. 先备份\n2. 再禁用可疑启动项\n\n"
                       "```powershell\nGet-Process | Sort-Object CPU -Descending | Select-Object -First 5\n```\n\n"
                       "参考: [微软文档](https://learn.microsoft.com/windows) 与 <img src=x> 原样显示。");
    // The page as large as it is in the smallest window (1120x760) and on a large screen
    // (1920x1080): beside the sidebar and above the status bar; named by the window's width.
    const auto shoot = [&](const QString &name, const QString &mode) {
        for (const QSize window : {QSize(1120, 760), QSize(1920, 1080)}) {
            m_page->resize(window - QSize(200, 24));
            QTRY_COMPARE(m_page->size(), window - QSize(200, 24));
            // The bubbles follow the area's width a few layout passes later.
            QTRY_VERIFY(m_page->findChild<QWidget *>(QStringLiteral("ai-messages"))->width() <=
                        child<QScrollArea>("ai-message-area")->viewport()->width());
            QVERIFY(m_page->grab().save(folder +
                                        QStringLiteral("/ai-chat-%1-%2-%3.png").arg(name, mode).arg(window.width())));
        }
        m_page->resize(1120, 776);
    };
    for (const QString &mode : {QStringLiteral("light"), QStringLiteral("dark")}) {
        Singleton<SettingsService>::instance().setThemeMode(mode);
        theme::applyToApplication();
        useServer();
        // Conversations of before, one with a title longer than its row.
        QList<ChatSessionRecord> stored;
        for (const QString &title : {QStringLiteral("开机以后风扇一直狂转, 任务管理器里却看不出是哪个进程在占用"),
                                     QStringLiteral("网络异常排查")}) {
            ChatSessionRecord record;
            record.id = int(stored.size()) + 1;
            record.title = title;
            record.updatedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4));
            record.turns = {{QStringLiteral("user"), title, title},
                            {QStringLiteral("assistant"), QStringLiteral("…"), QStringLiteral("…")}};
            stored << record;
        }
        Singleton<AiChatStore>::instance().saveAll(stored);
        makePage();
        QTRY_COMPARE(child<QListWidget>("ai-session-list")->count(), 2);
        shoot(QStringLiteral("empty"), mode);
        m_server->enqueue(fakechat::Answer::json(200, reply(answer)));
        m_page->sendOrQueuePrompt(
            QStringLiteral("请 AI 解释这个进程: svchost.exe (PID 1234), 它为什么一直占用这么多 CPU?"),
            QStringLiteral("prompt"));
        QTRY_COMPARE(rows("ai-assistant-row"), 1);
        QTRY_VERIFY(!client().isBusy());
        m_server->enqueue(fakechat::Answer::json(
            401, fakechat::messagesError(QStringLiteral("authentication_error"), QStringLiteral("invalid x-api-key"))));
        send(QStringLiteral("再详细一点?"));
        QTRY_COMPARE(rows("ai-error"), 1);
        QTRY_VERIFY(!client().isBusy());
        shoot(QStringLiteral("conversation"), mode);
        // The conversation's area with the keyboard focus.
        m_page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_page.get()));
        child<QWidget>("ai-message-area")->setFocus(Qt::TabFocusReason);
        shoot(QStringLiteral("focus"), mode);
        // A model whose name is longer than the top bar has room for in the smallest window.
        useServer(QStringLiteral("长名字"), QStringLiteral("claude-3-5-sonnet-20241022-extended-thinking-preview"));
        shoot(QStringLiteral("long-model"), mode);
        m_page->resize(1120, 776);

        // The one-click inspection and its report.
        QTest::mouseClick(child<QPushButton>("ai-new-session"), Qt::LeftButton);
        AiChatPanel::setInspectionCollector([] {
            AiChatPanel::InspectionExtras extras;
            extras.startupTotal = 12;
            extras.startupEnabled = 9;
            extras.startupUntrusted = 3;
            extras.startupUnverified = 2;
            extras.servicesEnumerated = true;
            extras.servicesTotal = 120;
            extras.servicesRunning = 60;
            extras.servicesAutoStart = 40;
            extras.servicesDisabled = 5;
            return extras;
        });
        m_server->enqueue(fakechat::Answer::json(
            200, reply(QStringLiteral("## CPU 🟢良好\n占用 **12%**, 无需处理。\n\n## 启动项 🟡注意\n"
                                      "- 12 项中 **3 项未签名**, 值得核实\n- 2 项本次未验签\n\n"
                                      "## 建议优先处理\n1. 在启动项页核实 3 个未签名项\n2. 验签其余 2 项"))));
        QTest::mouseClick(child<QPushButton>("ai-inspect"), Qt::LeftButton);
        QTRY_COMPARE(rows("ai-assistant-row"), 1);
        QTRY_VERIFY(!client().isBusy());
        QTest::qWait(100);
        m_page->grab().save(folder + QStringLiteral("/ai-chat-inspection-%1.png").arg(mode));

        // A reply too long for one bubble: its beginning and the note.
        QString longReply;
        for (int i = 0; longReply.size() < 300 * 1024; ++i)
            longReply += QStringLiteral("第 %1 段:说明 **重点** 与 `code`。\n\n").arg(i);
        m_page->onChatReply(longReply);
        QTRY_VERIFY(m_page->findChildren<QLabel *>(QStringLiteral("ai-assistant-text")).size() > 10);
        QTest::qWait(300);
        m_page->grab().save(folder + QStringLiteral("/ai-chat-long-reply-%1.png").arg(mode));
        AiChatPanel::setInspectionCollector({});
        m_page.reset();
        Singleton<AiChatStore>::instance().waitForIdle();
        QFile::remove(Singleton<AiChatStore>::instance().filePath());
        // The next look starts from an empty page, as the program does.
        Singleton<AiChatConversation>::instance().forget();
    }
    Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
    theme::applyToApplication();
}

QTEST_MAIN(TestAiChatPanel)
#include "tst_aichatpanel.moc"
