// The AI section of the settings page and its profile editor, offscreen against the fake
// chat-model API: the cards of a three-profile store, connection tests that store nothing and
// leave the conversation alone, share and paste import with their questions, delete, the
// editor's presets, its preset choice for stored profiles, save and the key's visibility.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>

#include <memory>

#include "ai/aiprofileservice.h"
#include "ai/aiservice.h"
#include "appcore/settingsservice.h"
#include "base/appfolders.h"
#include "base/appidentity.h"
#include "fakechatserver.h"
#include "pagedriver.h"
#include "ui/panels/aichat/aichatpanel.h"
#include "ui/panels/settings/aiprofilepanel.h"
#include "ui/panels/settings/aiprofiletexts.h"
#include "ui/panels/settings/profileeditdialog.h"
#include "ui/panels/settings/settingspanel.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;

namespace {

// The single store instance that the panel, the editor and the tests share: what a test writes
// here turns up in the cards, and what the editor saves is read back from here. It outlives each
// test, so init() has to overwrite its contents.
AiProfileService &store()
{
    return Singleton<AiProfileService>::instance();
}

// Leaves the id unset: init() assigns fixed ids afterwards, and a profile passed to
// upsertProfile() goes in without one. The key defaults to a non-blank text, so a profile built
// here is incomplete only if the model is empty or a blank key is passed on purpose.
AiProfile profile(const QString &name, int style, const QString &base, const QString &model,
                  const QString &key = QStringLiteral("sk-test-1"))
{
    AiProfile p;
    p.name = name;
    p.apiStyle = style;
    p.baseUrl = base;
    p.model = model;
    p.apiKey = key;
    return p;
}

// Raw bytes of the profiles file, compared before and after an action to show that nothing was
// stored. A file that cannot be opened gives an empty array, so a missing file and an empty one
// look the same here.
QByteArray storeFile()
{
    QFile file(AiProfileService::jsonPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the private slots in order, with init() before and cleanup() after each test and
// each data row. Every test therefore starts with a new server, a new panel and the same three
// profiles, and may change the store freely.
class TestAiProfilePanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cardsOfTheStore();
    void testsStoreNothing();
    void destroyedDuringATest();
    void shareAsksAndMarksTheClip();
    void importAsksWithWhatItStores();
    void deleteMovesTheBadge();
    void tooLargeFileIsExplained();
    void presetsTable();
    void newProfileEditor();
    void presetChoiceForStoredProfiles_data();
    void presetChoiceForStoredProfiles();
    void saveValidatesAndStores();
    void editorTestStoresNothing();
    void configureThenAsk();
    // Pictures to look at, not a check: KR_AICHAT_SHOTS=<folder> renders the settings page
    // at its AI section and the editor, in both looks.
    void renderShots();

private:
    QList<QFrame *> cards() const;
    QLabel *shownLabel(const char *name) const;
    QFrame *cardNamed(const QString &name) const;
    // Declared before the panel so that it is destroyed after it, because members go in reverse
    // order; cleanup() keeps the same order explicitly.
    std::unique_ptr<fakechat::Server> m_server;
    std::unique_ptr<AiProfilePanel> m_panel;
    // Ids in the order of the stored profiles: index 0 is the complete one without a base address,
    // 1 the one without name and model, 2 the active one with markup in its name.
    QStringList m_ids;
};

// The application identity is applied before the first path is asked for. mkpath() also succeeds
// when the folder already exists, so repeated runs pass.
void TestAiProfilePanel::initTestCase()
{
    applyApplicationIdentity();
    QVERIFY(QDir().mkpath(appDataPath()));
}

// The order matters: the server listens before the profiles are built, since two of them store its
// address, and the store is written before the panel is created, so the first cards already show
// these three profiles.
void TestAiProfilePanel::init()
{
    QFile::remove(AiProfileService::jsonPath());
    m_server = std::make_unique<fakechat::Server>();
    QVERIFY(m_server->listen());
    // An incomplete profile (no model) can only come from the file, so the store is written whole.
    m_ids = QStringList{QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")};
    // Each profile covers a case of its own: style 0 with no base address; style 1 with neither
    // name nor model, which makes it incomplete; and style 1, complete, with a name that would
    // turn bold if it were read as markup.
    QList<AiProfile> stored = {profile(QStringLiteral("主力"), 0, QString(), QStringLiteral("claude-x")),
                               profile(QString(), 1, m_server->baseUrl(), QString()),
                               profile(QStringLiteral("<b>本地</b>"), 1, m_server->baseUrl(), QStringLiteral("m"))};
    for (int i = 0; i < stored.size(); ++i)
        stored[i].id = m_ids.at(i);
    // The third profile is the active one, so the tests can tell an active mark that stayed put
    // from one that merely fell on the first entry.
    QVERIFY(store().writeAll(stored, m_ids.at(2)));
    m_panel = std::make_unique<AiProfilePanel>();
    m_panel->resize(800, 600);
    m_panel->show();
}

// Runs after a failed test too. The panel goes first, while the server it may still be calling is
// alive, and the file last, so nothing stored here reaches the next test.
void TestAiProfilePanel::cleanup()
{
    m_panel.reset();
    m_server.reset();
    QFile::remove(AiProfileService::jsonPath());
}

QList<QFrame *> TestAiProfilePanel::cards() const
{
    // A rebuild hides the old cards before they are deleted later.
    QList<QFrame *> shown;
    // isHidden() alone is not enough: it is also true of a child widget that has not been shown
    // yet. Together with the explicit show/hide attribute it drops only the cards that code has
    // hidden, and keeps new ones still waiting for their first show.
    for (QFrame *card : m_panel->findChildren<QFrame *>(QStringLiteral("profile-card")))
        if (!(card->testAttribute(Qt::WA_WState_ExplicitShowHide) && card->isHidden()))
            shown << card;
    return shown;
}

// Applies the same test as cards() and returns the first match, or null when there is none, so a
// test can also assert that a label is absent. Only the label's own state counts: one inside a
// hidden parent is still returned.
QLabel *TestAiProfilePanel::shownLabel(const char *name) const
{
    for (QLabel *label : m_panel->findChildren<QLabel *>(QLatin1String(name)))
        if (!(label->testAttribute(Qt::WA_WState_ExplicitShowHide) && label->isHidden()))
            return label;
    return nullptr;
}

// Matches the text the card displays, not the stored name, which is why the unnamed profile is
// looked up as "openai_compatible". A rebuild replaces the cards, so tests call this again after a
// change instead of keeping the old pointer.
QFrame *TestAiProfilePanel::cardNamed(const QString &name) const
{
    for (QFrame *card : cards())
        if (card->findChild<QLabel *>(QStringLiteral("profile-name"))->text() == name)
            return card;
    return nullptr;
}

void TestAiProfilePanel::cardsOfTheStore()
{
    // QTRY_COMPARE keeps the event loop running and checks again until the count fits or its
    // timeout ends, so the test does not depend on when exactly the cards are built.
    QTRY_COMPARE(cards().size(), 3);
    QFrame *active = cardNamed(QStringLiteral("<b>本地</b>"));
    QVERIFY(active);
    // The name comes from the user, so the label must be plain text; with automatic detection the
    // tags in this name would vanish and the text would turn bold.
    QCOMPARE(active->findChild<QLabel *>(QStringLiteral("profile-name"))->textFormat(), Qt::PlainText);
    QVERIFY(active->findChild<QLabel *>(QStringLiteral("profile-active")));
    // The badge and the activate button exclude each other: the active card has the first and
    // lacks the second.
    QVERIFY(!active->findChild<QPushButton *>(QStringLiteral("profile-activate")));
    QCOMPARE(active->findChild<QLabel *>(QStringLiteral("profile-detail"))->text(),
             QStringLiteral("model: m  ·  base: %1").arg(m_server->baseUrl()));

    // A blank name falls back to the name of the API style, here style 1. The missing model is
    // spelled out in the detail line instead of leaving a gap.
    QFrame *unnamed = cardNamed(QStringLiteral("openai_compatible"));
    QVERIFY(unnamed);
    QVERIFY(!unnamed->findChild<QLabel *>(QStringLiteral("profile-active")));
    QCOMPARE(unnamed->findChild<QLabel *>(QStringLiteral("profile-detail"))->text(),
             QStringLiteral("model: (未设)  ·  base: %1").arg(m_server->baseUrl()));
    // Without a base address the detail line ends after the model, with no separator and no empty
    // base part.
    QCOMPARE(cardNamed(QStringLiteral("主力"))->findChild<QLabel *>(QStringLiteral("profile-detail"))->text(),
             QStringLiteral("model: claude-x"));

    // Activating moves the badge through the store.
    QTest::mouseClick(cardNamed(QStringLiteral("主力"))->findChild<QPushButton *>(QStringLiteral("profile-activate")),
                      Qt::LeftButton);
    // Checked without waiting: the store has changed by the time the click returns, and only the
    // cards may follow later.
    QCOMPARE(store().activeProfileId(), m_ids.at(0));
    // The card is tested for null before it is searched, because a poll can fall into the middle
    // of a rebuild, when no card of that name is shown.
    QTRY_VERIFY(cardNamed(QStringLiteral("主力")) &&
                cardNamed(QStringLiteral("主力"))->findChild<QLabel *>(QStringLiteral("profile-active")));
}

// Runs three connection tests from the cards, one refused, one answered and one failed, and
// compares signals, file and active id only at the end, so that a late side effect of any of them
// is caught as well.
void TestAiProfilePanel::testsStoreNothing()
{
    QTRY_COMPARE(cards().size(), 3);
    QSignalSpy started(&Singleton<AiService>::instance(), &AiService::requestStarted);
    QSignalSpy changed(&store(), &AiProfileService::profileChanged);
    // Taken after the cards are up, so anything written while the panel was being built does not
    // count as a change.
    const QByteArray before = storeFile();

    // Incomplete: said at once, nothing sent.
    QFrame *unnamed = cardNamed(QStringLiteral("openai_compatible"));
    QTest::mouseClick(unnamed->findChild<QPushButton *>(QStringLiteral("profile-test")), Qt::LeftButton);
    auto *status = unnamed->findChild<QLabel *>(QStringLiteral("profile-status"));
    // isVisibleTo() asks only whether the label would show within its card, so the result does not
    // depend on the window really being on screen.
    QVERIFY(status->isVisibleTo(unnamed));
    QVERIFY(status->text().contains(QStringLiteral("配置不完整 (缺 API Key 或 Model)")));
    QCOMPARE(m_server->requestCount(), 0);

    // A reply with markup shows literally; a second test meanwhile is ignored.
    m_server->enqueue(
        fakechat::Answer::json(200, fakechat::completionReply(QStringLiteral("<img src=x>我在听"))).held());
    QFrame *local = cardNamed(QStringLiteral("<b>本地</b>"));
    auto *button = local->findChild<QPushButton *>(QStringLiteral("profile-test"));
    status = local->findChild<QLabel *>(QStringLiteral("profile-status"));
    QTest::mouseClick(button, Qt::LeftButton);
    // The answer is held back, so once the request has arrived the card stays in its running state
    // and the next checks cannot race with the reply.
    QTRY_COMPARE(m_server->requestCount(), 1);
    QVERIFY(status->text().contains(QStringLiteral("正在调用 %1 …").arg(m_server->baseUrl())));
    QVERIFY(!button->isEnabled());
    QTest::mouseClick(cardNamed(QStringLiteral("主力"))->findChild<QPushButton *>(QStringLiteral("profile-test")),
                      Qt::LeftButton);
    // Requests are released by their index in order of arrival: 0 is this first one, 1 the failing
    // one further down.
    m_server->release(0);
    QTRY_VERIFY(status->text().contains(QStringLiteral("✓ 连通成功:")));
    // The outcome line is rich text, so the reply must be escaped before it goes in: the label
    // holds &lt;img instead of a tag that would be rendered.
    QVERIFY(status->text().contains(QStringLiteral("&lt;img src=x&gt;我在听")));
    QVERIFY(button->isEnabled());
    // Still one request. The incomplete profile points at this same server, so this also shows
    // that its refused test did not send anything later.
    QCOMPARE(m_server->requestCount(), 1);

    // A failure, by the keyboard: its text escaped. While the call ran the focus waited on the
    // card's outcome line (not on "分享" after the button); it is back on the button.
    m_panel->activateWindow();
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // focus checks below need the window active first.
    QVERIFY(QTest::qWaitForWindowActive(m_panel.get()));
    button->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(button->hasFocus());
    m_server->enqueue(
        fakechat::Answer::json(401, fakechat::completionError(QStringLiteral("auth"), QStringLiteral("<i>no</i>")))
            .held());
    // Space presses a focused button, which makes this the keyboard route to the same test as the
    // click above.
    QTest::keyClick(button, Qt::Key_Space);
    QTRY_COMPARE(m_server->requestCount(), 2);
    // Qt moves the focus along when the focused widget is disabled, so the card has to put it on
    // the outcome line itself; the released answer then brings it back to the button.
    QCOMPARE(QApplication::focusWidget(), status);
    m_server->release(1);
    QTRY_VERIFY(status->text().contains(QStringLiteral("✗ 失败:")));
    QCOMPARE(QApplication::focusWidget(), button);
    QVERIFY(!status->text().contains(QStringLiteral("<i>")));

    QCOMPARE(started.count(), 0); // the chat page's conversation never saw a request
    QCOMPARE(changed.count(), 0);
    QCOMPARE(storeFile(), before);
    QCOMPARE(store().activeProfileId(), m_ids.at(2));
}

// Takes away first the card and then the whole panel while an answer is still due. For the late
// answers there is little to compare: the check is that their arrival does not touch deleted
// widgets and crash the run.
void TestAiProfilePanel::destroyedDuringATest()
{
    QTRY_COMPARE(cards().size(), 3);
    m_server->enqueue(fakechat::Answer::json(200, fakechat::completionReply(QStringLiteral("late"))).held());
    QFrame *local = cardNamed(QStringLiteral("<b>本地</b>"));
    QTest::mouseClick(local->findChild<QPushButton *>(QStringLiteral("profile-test")), Qt::LeftButton);
    QTRY_COMPARE(m_server->requestCount(), 1);
    // A rebuild while the answer is awaited deletes the card the test writes to.
    QVERIFY(store().setActiveProfile(m_ids.at(0)));
    // One turn of the event loop for queued work; the next line then carries out the pending
    // deleteLater() calls at once, for all objects, so the old card is really gone before its
    // answer is released.
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_server->enqueue(fakechat::Answer::json(200, fakechat::completionReply(QStringLiteral("later"))).held());
    // The section itself goes while a second test waits.
    QTRY_COMPARE(cards().size(), 3);
    // The first answer now arrives with its card deleted. The panel must still notice that the
    // test has ended, otherwise it would go on ignoring clicks and the second test could never
    // start.
    m_server->release(0);
    // Clicks are ignored until the first answer has come; then one starts the second test.
    const auto startSecond = [this] {
        QTest::mouseClick(
            cardNamed(QStringLiteral("<b>本地</b>"))->findChild<QPushButton *>(QStringLiteral("profile-test")),
            Qt::LeftButton);
        // QTRY_VERIFY calls this again on each poll, so it clicks until the server has seen a
        // second request. Repeated clicks do no harm, since a click during a running test is
        // ignored.
        return m_server->requestCount() == 2;
    };
    QTRY_VERIFY(startSecond());
    // Destroys the panel before its answer is released. cleanup() resets the same pointer again,
    // which does nothing on an empty unique_ptr.
    m_panel.reset();
    m_server->release(1);
    // Gives the late answer time to arrive in the event loop while the test is still running, so
    // that a crash would be reported against this test.
    QTest::qWait(50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Covers the three ways sharing can end: refused at the question, confirmed, and turned down
// because the profile is incomplete. The clipboard is filled with a known text beforehand, so
// "left alone" can be told from "emptied".
void TestAiProfilePanel::shareAsksAndMarksTheClip()
{
    QTRY_COMPARE(cards().size(), 3);
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    QFrame *main = cardNamed(QStringLiteral("主力"));
    auto *share = main->findChild<QPushButton *>(QStringLiteral("profile-share"));

    // The answer is prepared before the click, because the message box opens inside the click and
    // the click does not return until the box is closed.
    krtest::answerMessageBox(QMessageBox::No);
    QTest::mouseClick(share, Qt::LeftButton);
    QCOMPARE(clipboard->text(), QStringLiteral("before"));

    QString question;
    krtest::answerMessageBox(QMessageBox::Yes, &question);
    // Confirming leads to a second box. The zero timer fires once an event loop runs, which is
    // while the question is open, so this OK is prepared for the box that follows it.
    QTimer::singleShot(0, [] { krtest::answerMessageBox(QMessageBox::Ok); });
    QTest::mouseClick(share, Qt::LeftButton);
    QVERIFY(question.contains(QStringLiteral("<b>明文 API Key</b>")));
    const QString text = clipboard->text();
    QVERIFY(text.contains(QStringLiteral("\"kind\": \"ai.profile\"")));
    QVERIFY(text.contains(QStringLiteral("sk-test-1")));
    const QMimeData *data = clipboard->mimeData();
    // The shared text holds a readable key, so the clip carries two marks besides it: this format
    // asks clipboard monitors on Windows to skip the content, and the hint below does the same for
    // KDE's clipboard manager.
    QVERIFY(data->hasFormat(QStringLiteral("ExcludeClipboardContentFromMonitorProcessing")));
    QCOMPARE(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));

    // Incomplete profiles are not shared.
    clipboard->setText(QStringLiteral("kept"));
    QString info;
    krtest::answerMessageBox(QMessageBox::Ok, &info);
    QTest::mouseClick(
        cardNamed(QStringLiteral("openai_compatible"))->findChild<QPushButton *>(QStringLiteral("profile-share")),
        Qt::LeftButton);
    // A single box appears here: the refusal comes in place of the question about the key, and the
    // clipboard keeps what it had.
    QCOMPARE(info, QStringLiteral("该配置不完整 (缺 Model 或 API Key), 无法分享。"));
    QCOMPARE(clipboard->text(), QStringLiteral("kept"));
}

// Walks the import from empty through unreadable to valid text. Every step prepares its answer
// first and then clicks, and the same variable collects the text of the box that appeared last.
void TestAiProfilePanel::importAsksWithWhatItStores()
{
    QTRY_COMPARE(cards().size(), 3);
    QClipboard *clipboard = QGuiApplication::clipboard();
    const auto import = [this] {
        QTest::mouseClick(m_panel->findChild<QPushButton *>(QStringLiteral("ai-profile-import")), Qt::LeftButton);
    };
    QString text;
    // Spaces and line breaks alone count as an empty clipboard, so the user is told to copy
    // something instead of getting a parse error.
    clipboard->setText(QStringLiteral("  \n "));
    krtest::answerMessageBox(QMessageBox::Ok, &text);
    import();
    QCOMPARE(text, QStringLiteral("剪贴板为空, 请先复制 ai.profile 分享文本。"));

    clipboard->setText(QStringLiteral("{not json"));
    Qt::TextFormat format = Qt::AutoText;
    krtest::answerMessageBox(QMessageBox::Ok, &text, &format);
    import();
    QVERIFY(text.startsWith(QStringLiteral("导入失败: ")));
    // Plain text is required here so that nothing in the error message can be taken for markup.
    QCOMPARE(format, Qt::PlainText);

    // Built with the service's own export, so the test follows the format from sharing to
    // importing without a copy of it written out here.
    const QString envelope = QString::fromUtf8(AiProfileService::exportEnvelope(
        profile(QStringLiteral("分享的"), 1, QStringLiteral("https://llm.example/v1"), QStringLiteral("gpt-x"))));
    clipboard->setText(envelope);
    krtest::answerMessageBox(QMessageBox::No, &text);
    import();
    // The question has to show name, host and model of what would be stored, so the user can judge
    // where requests would go before agreeing.
    QVERIFY(text.contains(QStringLiteral("分享的")));
    QVERIFY(text.contains(QStringLiteral("llm.example")));
    QVERIFY(text.contains(QStringLiteral("gpt-x")));
    // Saying no leaves everything as it was: three profiles, and the clipboard still holding the
    // shared text for another try.
    QCOMPARE(store().allProfiles().size(), 3);
    QCOMPARE(clipboard->text(), envelope);

    krtest::answerMessageBox(QMessageBox::Yes);
    QTimer::singleShot(0, [&text] { krtest::answerMessageBox(QMessageBox::Ok, &text); });
    import();
    QCOMPARE(text, QStringLiteral("已导入并设为使用中, 可在卡片上核对后再测试连通。"));
    QCOMPARE(store().allProfiles().size(), 4);
    QCOMPARE(store().activeProfile()->model, QStringLiteral("gpt-x"));
    // After a successful import the clipboard is emptied, because the envelope carried the API key
    // in readable form.
    QVERIFY(clipboard->text().isEmpty());
    QTRY_COMPARE(cards().size(), 4);
}

// Deletes the active profile first and then the rest. Refusing keeps all three; agreeing leaves
// two and hands the active mark to the first remaining profile; with none left, the hint for an
// empty store appears.
void TestAiProfilePanel::deleteMovesTheBadge()
{
    QTRY_COMPARE(cards().size(), 3);
    const auto remove = [this](const QString &name, QMessageBox::StandardButton answer) {
        krtest::answerMessageBox(answer);
        QTest::mouseClick(cardNamed(name)->findChild<QPushButton *>(QStringLiteral("profile-delete")), Qt::LeftButton);
    };
    remove(QStringLiteral("<b>本地</b>"), QMessageBox::No);
    QCOMPARE(store().allProfiles().size(), 3);
    remove(QStringLiteral("<b>本地</b>"), QMessageBox::Yes);
    QTRY_COMPARE(cards().size(), 2);
    QTRY_VERIFY(cardNamed(QStringLiteral("主力"))->findChild<QLabel *>(QStringLiteral("profile-active")));
    remove(QStringLiteral("主力"), QMessageBox::Yes);
    remove(QStringLiteral("openai_compatible"), QMessageBox::Yes);
    QTRY_COMPARE(cards().size(), 0);
    QTRY_VERIFY(m_panel->findChild<QLabel *>(QStringLiteral("ai-profile-empty")));
}

// A profiles file too large to read (planted by another program of the user) lists nothing, and
// the section says why instead of inviting a first profile; storing a profile sets the file
// aside whole, and the section lists what is stored then.
void TestAiProfilePanel::tooLargeFileIsExplained()
{
    QTRY_COMPARE(cards().size(), 3);
    {
        QFile file(AiProfileService::jsonPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The planted file is well-formed JSON, and its padding alone is as long as the limit, so
        // with the text around it the file is over. It is turned away for its size, not for a
        // syntax error.
        file.write(R"({"version": 2, "activeId": "big", "profiles": [], "padding": ")");
        file.write(QByteArray(AiProfileService::kMaxFileBytes, 'x'));
        file.write(R"("})");
    }
    // Read after the block above has closed the file; before that, part of the text could still
    // sit in the write buffer.
    const QByteArray planted = storeFile();
    // The file was changed behind the service's back, so no signal announces it and the cards have
    // to be rebuilt by hand.
    m_panel->rebuildCards();
    QCOMPARE(cards().size(), 0);
    QVERIFY(!shownLabel("ai-profile-empty"));
    QLabel *notice = shownLabel("ai-profile-too-large");
    QVERIFY(notice);
    const QString text = QStringLiteral("AI 配置文件超过 4 MB 上限, 未读取, 其中的配置没有列出。"
                                        "新建或导入配置时会先把它原样另存一份, 不会覆盖。");
    QCOMPARE(notice->text(), text);
    QCOMPARE(notice->textFormat(), Qt::PlainText);
    QCOMPARE(notice->accessibleName(), text);

    // A non-empty return value, the id of the stored profile, means success. The three profiles of
    // init() were overwritten by the planted file, so exactly one card is expected next.
    QVERIFY(!store().upsertProfile(profile(QStringLiteral("新"), 0, QString(), QStringLiteral("m"))).isEmpty());
    QTRY_COMPARE(cards().size(), 1);
    QVERIFY(!shownLabel("ai-profile-too-large"));
    const QDir folder = QFileInfo(AiProfileService::jsonPath()).absoluteDir();
    const QStringList aside = folder.entryList({QStringLiteral("ai-profiles.json.corrupt-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QFile kept(folder.filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // Compared byte for byte: the oversized file must have been moved aside whole, neither cut off
    // nor written anew.
    QCOMPARE(kept.readAll(), planted);
    kept.close();
    // cleanup() removes only the profiles file itself. A copy left behind would make the count of
    // exactly one fail on the next run.
    QVERIFY(kept.remove());
}

// Pins the order of the presets, not just their presence: the editor's list and the other tests
// address them by position, for instance 0 for anthropic, 3 for groq and 7 for custom. Inserting
// one in the middle shifts all of these numbers.
void TestAiProfilePanel::presetsTable()
{
    const QList<aiprofiles::ProviderTemplate> presets = aiprofiles::providerTemplates();
    QStringList keys;
    for (const auto &preset : presets)
        keys << preset.key;
    QCOMPARE(keys, (QStringList{QStringLiteral("anthropic"), QStringLiteral("claude_code"), QStringLiteral("deepseek"),
                                QStringLiteral("groq"), QStringLiteral("moonshot"), QStringLiteral("zhipu"),
                                QStringLiteral("openai"), QStringLiteral("custom")}));
    QVERIFY(presets.at(3).baseUrl.endsWith(QStringLiteral("/openai")));
    QCOMPARE(presets.at(6).baseUrl, AiService::defaultBaseUrl(1));
    // Every preset's request reaches its documented route: a base with its own version gets
    // only the endpoint.
    AiProfile zhipu = profile(QString(), 1, presets.at(5).baseUrl, QStringLiteral("glm-4.6"));
    // The expected address goes from v4 straight to chat/completions: the base brings its own
    // version, and no second version segment may slip in between.
    QVERIFY(AiService::requestUrl(zhipu).endsWith(QStringLiteral("/api/paas/v4/chat/completions")));
}

void TestAiProfilePanel::newProfileEditor()
{
    // An empty id opens the editor for a new profile. The braces are needed, since with round
    // brackets C++ would read this line as the declaration of a function.
    ProfileEditDialog dialog{QString()};
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("新建 AI 配置"));
    auto *provider = dialog.findChild<QComboBox *>(QStringLiteral("profile-provider"));
    auto *base = dialog.findChild<QLineEdit *>(QStringLiteral("profile-base"));
    auto *model = dialog.findChild<QComboBox *>(QStringLiteral("profile-model"));
    auto *key = dialog.findChild<QLineEdit *>(QStringLiteral("profile-key"));
    QCOMPARE(provider->currentIndex(), 0);
    QVERIFY(!base->isVisible());
    QCOMPARE(model->count(), 5);
    QCOMPARE(model->currentText(), QStringLiteral("claude-opus-4-8"));
    // The dialog's own focusWidget() is asked rather than the application's, so this works even if
    // the window has not become active.
    QVERIFY(dialog.focusWidget());
    QCOMPARE(dialog.focusWidget()->objectName(), QStringLiteral("profile-name"));

    provider->setCurrentIndex(3);
    QVERIFY(base->isVisible());
    QVERIFY(base->text().endsWith(QStringLiteral("/openai")));
    QCOMPARE(model->currentText(), QStringLiteral("llama-3.3-70b-versatile"));
    // Custom has nothing to suggest, so it must clear what groq filled in; a leftover address or
    // model would look like the user's own input.
    provider->setCurrentIndex(7);
    QCOMPARE(base->text(), QString());
    QCOMPARE(model->currentText(), QString());
    QCOMPARE(model->count(), 0);
    // Going back to the first preset hides the address field and also leaves it blank, so no
    // address lingers where the user cannot see it.
    provider->setCurrentIndex(0);
    QVERIFY(!base->isVisible());
    QCOMPARE(base->text(), QString());

    auto *toggle = dialog.findChild<QPushButton *>(QStringLiteral("profile-key-toggle"));
    QCOMPARE(key->echoMode(), QLineEdit::Password);
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(key->echoMode(), QLineEdit::Normal);
    // The button names what the next click will do, so it offers to hide while the key is readable
    // and to show while it is masked.
    QCOMPARE(toggle->text(), QStringLiteral("隐藏"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(key->echoMode(), QLineEdit::Password);
    QCOMPARE(toggle->text(), QStringLiteral("显示"));
}

void TestAiProfilePanel::presetChoiceForStoredProfiles_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("base");
    QTest::addColumn<int>("preset");
    // Taken from the preset table, so the rows keep testing the matching rule even if the address
    // itself changes.
    const QString groq = aiprofiles::providerTemplates().at(3).baseUrl;
    QTest::newRow("anthropic, no base") << 0 << QString() << 0;
    QTest::newRow("anthropic with base") << 0 << QStringLiteral("https://gw.example") << 1;
    QTest::newRow("groq") << 1 << groq << 3;
    QTest::newRow("groq in capitals") << 1 << groq.toUpper() << 3;
    // Letter case is ignored but the rest must match exactly: groq in capitals still gives 3,
    // while one extra slash at the end gives 7, custom.
    QTest::newRow("groq with slash") << 1 << groq + QLatin1Char('/') << 7;
    // A blank address is not taken for the openai preset at 6; it falls to custom, where the
    // address field is shown and the gap can be seen.
    QTest::newRow("openai blank base") << 1 << QString() << 7;
    QTest::newRow("unknown base") << 1 << QStringLiteral("https://llm.example") << 7;
}

void TestAiProfilePanel::presetChoiceForStoredProfiles()
{
    QFETCH(int, style);
    QFETCH(QString, base);
    QFETCH(int, preset);
    QCOMPARE(aiprofiles::presetIndexFor(profile(QString(), style, base, QStringLiteral("m"))), preset);
}

void TestAiProfilePanel::saveValidatesAndStores()
{
    // Editing a stored profile shows its fields; a model outside the suggestions is added.
    {
        // In a scope of its own, so this editor is gone, unsaved, before the one for a new profile
        // opens.
        ProfileEditDialog dialog(m_ids.at(2));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("编辑 AI 配置"));
        auto *model = dialog.findChild<QComboBox *>(QStringLiteral("profile-model"));
        QCOMPARE(model->currentText(), QStringLiteral("m"));
        QCOMPARE(model->itemText(model->count() - 1), QStringLiteral("m"));
        QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("profile-key"))->text(), QStringLiteral("sk-test-1"));
    }

    ProfileEditDialog dialog{QString()};
    dialog.show();
    auto *key = dialog.findChild<QLineEdit *>(QStringLiteral("profile-key"));
    auto *save = dialog.findChild<QPushButton *>(QStringLiteral("profile-save"));
    // Spaces alone count as blank. The model is already filled in by the first preset, so the key
    // is the only thing missing when the warning comes up.
    key->setText(QStringLiteral("   "));
    QString warning;
    krtest::answerMessageBox(QMessageBox::Ok, &warning);
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(warning, QStringLiteral("API Key 和 Model 是必填字段。"));
    QCOMPARE(store().allProfiles().size(), 3);

    // Writes into a field the first preset keeps hidden. The value must not be saved, which the
    // empty baseUrl further down confirms.
    dialog.findChild<QLineEdit *>(QStringLiteral("profile-base"))->setText(QStringLiteral("https://hidden.example"));
    key->setText(QStringLiteral(" sk-new "));
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The new profile is expected at the end of the list. Its blank name was stored as
    // "anthropic", and " sk-new " lost the spaces at both ends.
    const QList<AiProfile> stored = store().allProfiles();
    QCOMPARE(stored.size(), 4);
    QCOMPARE(stored.last().name, QStringLiteral("anthropic"));
    QCOMPARE(stored.last().baseUrl, QString());
    QCOMPARE(stored.last().apiKey, QStringLiteral("sk-new"));
    QCOMPARE(stored.last().model, QStringLiteral("claude-opus-4-8"));
    QCOMPARE(store().activeProfileId(), m_ids.at(2)); // saving takes no active mark
}

void TestAiProfilePanel::editorTestStoresNothing()
{
    QSignalSpy started(&Singleton<AiService>::instance(), &AiService::requestStarted);
    const QByteArray before = storeFile();
    // Held by pointer so that the dialog can be destroyed in the middle of a test run.
    auto dialog = std::make_unique<ProfileEditDialog>(QString());
    dialog->show();
    auto *provider = dialog->findChild<QComboBox *>(QStringLiteral("profile-provider"));
    // The preset is chosen before the fields are filled, because switching presets replaces
    // address and model. Custom is the one that takes a free address, here that of the fake
    // server.
    provider->setCurrentIndex(7);
    dialog->findChild<QLineEdit *>(QStringLiteral("profile-base"))->setText(m_server->baseUrl());
    dialog->findChild<QComboBox *>(QStringLiteral("profile-model"))->setCurrentText(QStringLiteral("tm"));
    auto *test = dialog->findChild<QPushButton *>(QStringLiteral("profile-test"));
    auto *status = dialog->findChild<QLabel *>(QStringLiteral("profile-test-status"));
    QTest::mouseClick(test, Qt::LeftButton);
    // The key is still blank at this point, so the test is refused on the outcome line, with no
    // message box to answer.
    QVERIFY(status->text().contains(QStringLiteral("API Key 和 Model 不能为空")));

    dialog->findChild<QLineEdit *>(QStringLiteral("profile-key"))->setText(QStringLiteral("sk-typed"));
    // By the keyboard: while the call runs the button is off and the focus waits on its outcome
    // line, not on "取消" after it; with the answer it comes back to the button.
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    test->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(test->hasFocus());
    m_server->enqueue(fakechat::Answer::json(200, fakechat::completionReply(QStringLiteral("在"))).held());
    QTest::keyClick(test, Qt::Key_Space);
    QTRY_COMPARE(m_server->requestCount(), 1);
    QVERIFY(!test->isEnabled());
    QCOMPARE(QApplication::focusWidget(), status);
    m_server->release(0);
    QTRY_VERIFY(status->text().contains(QStringLiteral("✓ 连通成功:")));
    QCOMPARE(QApplication::focusWidget(), test);
    // The request carries the model typed into the form, so the test uses the fields as they
    // stand, although nothing has been saved.
    QCOMPARE(m_server->requests().at(0).json().value(QStringLiteral("model")).toString(), QStringLiteral("tm"));
    QVERIFY(test->isEnabled());

    // Closing while a test waits is clean; its late answer finds no dialog.
    m_server->enqueue(fakechat::Answer::json(200, fakechat::completionReply(QStringLiteral("late"))).held());
    QTest::mouseClick(test, Qt::LeftButton);
    QTRY_COMPARE(m_server->requestCount(), 2);
    // The dialog goes before the answer is released; the short wait below then lets that answer
    // arrive with no dialog left to show it.
    dialog.reset();
    m_server->release(1);
    QTest::qWait(50);

    // Neither test went through the signal the chat page follows, and the file still has the bytes
    // it had before the editor opened.
    QCOMPARE(started.count(), 0);
    QCOMPARE(storeFile(), before);
}

// Follows a first-time user through the whole path: no profile, editor, test, save, question,
// answer. The chat page stays open throughout and must switch by itself once a profile is stored.
void TestAiProfilePanel::configureThenAsk()
{
    m_panel.reset();
    // An empty list with no active id puts the store into the state before any configuration.
    QVERIFY(store().writeAll({}, QString()));
    AiChatPanel chat;
    chat.resize(1100, 700);
    chat.show();
    auto *stack = chat.findChild<QStackedWidget *>(QStringLiteral("ai-stack"));
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("ai-unconfigured"));

    ProfileEditDialog dialog{QString()};
    dialog.show();
    dialog.findChild<QComboBox *>(QStringLiteral("profile-provider"))->setCurrentIndex(7);
    dialog.findChild<QLineEdit *>(QStringLiteral("profile-base"))->setText(m_server->baseUrl());
    dialog.findChild<QLineEdit *>(QStringLiteral("profile-key"))->setText(QStringLiteral("sk-e2e"));
    dialog.findChild<QComboBox *>(QStringLiteral("profile-model"))->setCurrentText(QStringLiteral("e2e-model"));
    m_server->enqueue(fakechat::Answer::json(200, fakechat::completionReply(QStringLiteral("在听"))));
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("profile-test")), Qt::LeftButton);
    QTRY_VERIFY(
        dialog.findChild<QLabel *>(QStringLiteral("profile-test-status"))->text().contains(QStringLiteral("✓")));
    // A successful test alone changes nothing on the chat page; only saving makes the profile
    // available to it.
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("ai-unconfigured"));
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("profile-save")), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Checked without waiting, so the page has to switch while the save click is still being
    // handled.
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("ai-chat-view"));

    m_server->enqueue(fakechat::Answer::json(200, fakechat::completionReply(QStringLiteral("答案"))));
    auto *input = chat.findChild<QTextEdit *>(QStringLiteral("ai-input"));
    input->setPlainText(QStringLiteral("电脑为什么慢?"));
    QTest::keyClick(input, Qt::Key_Return);
    QTRY_VERIFY(chat.findChild<QLabel *>(QStringLiteral("ai-assistant-text")));
    QVERIFY(chat.findChild<QLabel *>(QStringLiteral("ai-assistant-text"))->text().contains(QStringLiteral("答案")));
    // One request from the connection test and one from the question: the chat used the saved
    // address, and neither was sent twice.
    QCOMPARE(m_server->requestCount(), 2);
    // The chat service is a singleton that outlives this test; waiting until it is idle keeps a
    // running request from leaking into the next one.
    QTRY_VERIFY(!Singleton<AiService>::instance().isBusy());
}

void TestAiProfilePanel::renderShots()
{
    const QString folder = qEnvironmentVariable("KR_AICHAT_SHOTS");
    if (folder.isEmpty())
        QSKIP("set KR_AICHAT_SHOTS to a folder to render the pictures");
    QDir().mkpath(folder);
    // The pictures come from complete settings pages with their own section, so the panel made by
    // init() is not needed.
    m_panel.reset();
    for (const QString &mode : {QStringLiteral("light"), QStringLiteral("dark")}) {
        Singleton<SettingsService>::instance().setThemeMode(mode);
        // The look is applied before the page is built, so the page is drawn in it from the start.
        theme::applyToApplication();
        SettingsPanel page;
        page.resize(1120, 776);
        page.show();
        auto *scroll = page.findChild<QScrollArea *>(QStringLiteral("settingsScroll"));
        auto *section = page.findChild<AiProfilePanel *>(QStringLiteral("aiProfilePanel"));
        QTRY_COMPARE(section->findChildren<QFrame *>(QStringLiteral("profile-card")).size(), 3);
        m_server->enqueue(fakechat::Answer::json(200, fakechat::completionReply(QStringLiteral("我在听, 一切正常。"))));
        // The cards follow the order of the store, so the last one is the profile that points at
        // the fake server and can be tested without a real service.
        auto *local = section->findChildren<QFrame *>(QStringLiteral("profile-card")).constLast();
        QTest::mouseClick(local->findChild<QPushButton *>(QStringLiteral("profile-test")), Qt::LeftButton);
        QTRY_VERIFY(local->findChild<QLabel *>(QStringLiteral("profile-status"))->text().contains(QStringLiteral("✓")));
        QTest::qWait(50);
        scroll->ensureWidgetVisible(section, 0, 0);
        // Scrolls to the very end after bringing the section into view, so each picture shows the
        // same part of the page.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QTest::qWait(50);
        page.grab().save(folder + QStringLiteral("/settings-ai-%1.png").arg(mode));

        ProfileEditDialog dialog{QStringLiteral("p3")};
        dialog.show();
        dialog.findChild<QLineEdit *>(QStringLiteral("profile-key"))->setText(QStringLiteral("sk-shown-here"));
        QTest::qWait(50);
        dialog.grab().save(folder + QStringLiteral("/profile-editor-%1.png").arg(mode));
    }
    // The section over a profiles file too large to read, at the smallest window and a large one.
    const QByteArray stored = storeFile();
    for (const QString &mode : {QStringLiteral("light"), QStringLiteral("dark")}) {
        Singleton<SettingsService>::instance().setThemeMode(mode);
        theme::applyToApplication();
        for (const QSize size : {QSize(1120, 760), QSize(1920, 1080)}) {
            QFile file(AiProfileService::jsonPath());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // One byte over the limit is enough. Blanks will do, since the size alone decides that
            // the file is not read.
            file.write(QByteArray(AiProfileService::kMaxFileBytes + 1, ' '));
            // Closed before the page is created, so the full size is on disk when the section
            // looks at the file.
            file.close();
            SettingsPanel page;
            page.resize(size);
            page.show();
            auto *scroll = page.findChild<QScrollArea *>(QStringLiteral("settingsScroll"));
            auto *section = page.findChild<AiProfilePanel *>(QStringLiteral("aiProfilePanel"));
            QTRY_VERIFY(section->findChild<QLabel *>(QStringLiteral("ai-profile-too-large")));
            QTest::qWait(50);
            scroll->ensureWidgetVisible(section, 0, 0);
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            QTest::qWait(50);
            // Look and width go into the name, which gives four separate pictures: light and dark,
            // each at 1120 and 1920.
            page.grab().save(folder + QStringLiteral("/settings-ai-too-large-%1-%2.png").arg(mode).arg(size.width()));
        }
    }
    QVERIFY(QFile::remove(AiProfileService::jsonPath()));
    QFile restored(AiProfileService::jsonPath());
    QVERIFY(restored.open(QIODevice::WriteOnly));
    restored.write(stored);
    // The look is held by shared services, not by the pages, so it has to be set back or it would
    // outlast this function.
    Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
    theme::applyToApplication();
}

// Supplies main() with an application object and runs the slots. The moc file is included below
// because the class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_MAIN(TestAiProfilePanel)
#include "tst_aiprofilepanel.moc"
