// The stores the program loads from its data folder (the operation journal, the clipboard
// history, the AI chat sessions, the AI profiles), each loaded while another user's program
// swaps the store's folder for a link to a folder holding a decoy store in a loop: the decoy
// never shows up, and a load that was refused is no empty store that the next save would write
// over the real one. And the plain loads: no swap, and the store file held open by another
// program.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

#include <functional>
#include <memory>

#include "ai/aichatstore.h"
#include "ai/aiprofileservice.h"
#include "appcore/operationlogservice.h"
#include "base/appfolders.h"
#include "base/appidentity.h"
#include "folderswapper.h"
#include "services/clipboardservice.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;

namespace {

// One store as the test drives it.
struct Store {
    // The store's file, and its content: the real one with the word "real" in it, the decoy
    // with "decoy".
    QString path;
    QByteArray real;
    QByteArray decoy;
    // Loads the store afresh, as at program start, and says the texts it holds (titles, targets,
    // clips, names); when it holds none, tries a save (one that would replace the whole store)
    // before it ends.
    std::function<QStringList()> loadThenSaveWhenEmpty;
    // How the store tags its log lines.
    QString tag;
    // A save after a refused load reads the file again and writes what it read with the change
    // (the journal, the AI profiles): it may find the real store and write it, changed.
    bool readsAgainToSave = false;
};

// Whether `bytes` is the store's real file, or with readsAgainToSave the real store changed by
// a save: the real entry kept, and never the decoy's.
bool holdsTheRealStore(const Store &store, const QByteArray &bytes)
{
    if (!store.readsAgainToSave)
        return bytes == store.real;
    return bytes.contains("\"real\"") && !bytes.contains("decoy");
}

Store storeNamed(const QString &name)
{
    Store store;
    if (name == QLatin1String("journal")) {
        store.path = OperationLogService::filePath();
        const char *text = R"([{"category":"c","action":"a","target":"%1","success":true}])";
        store.real = QByteArray(text).replace("%1", "real");
        store.decoy = QByteArray(text).replace("%1", "decoy");
        store.tag = QStringLiteral("[OperationLog]");
        store.readsAgainToSave = true;
        store.loadThenSaveWhenEmpty = [] {
            OperationLogService journal;
            journal.waitForIdle();
            QStringList texts;
            for (const OperationRecord &record : journal.records())
                texts << record.target;
            if (texts.isEmpty()) {
                journal.record(QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("new"), true, QString(),
                               QString());
                journal.waitForIdle();
            }
            return texts;
        };
    } else if (name == QLatin1String("clipboard")) {
        store.path = ClipboardService::filePath();
        const char *text = R"([{"time":"2026-03-04T05:06:07","text":"%1"}])";
        store.real = QByteArray(text).replace("%1", "real");
        store.decoy = QByteArray(text).replace("%1", "decoy");
        store.tag = QStringLiteral("[Clipboard]");
        store.loadThenSaveWhenEmpty = [] {
            ClipboardService history;
            history.waitForIdle();
            QStringList texts;
            for (const ClipboardItem &item : history.all())
                texts << item.text;
            if (texts.isEmpty()) {
                history.clear();
                history.waitForIdle();
            }
            return texts;
        };
    } else if (name == QLatin1String("chat sessions")) {
        store.path = appDataPath() + QStringLiteral("/ai_sessions.json");
        const char *text =
            R"({"version":1,"sessions":[{"id":1,"title":"%1","updatedAt":"","turns":[{"role":"user","content":"%1","view":""}]}]})";
        store.real = QByteArray(text).replace("%1", "real");
        store.decoy = QByteArray(text).replace("%1", "decoy");
        store.tag = QStringLiteral("[AiChatStore]");
        store.loadThenSaveWhenEmpty = [] {
            AiChatStore sessions;
            int nextId = 0;
            QStringList texts;
            for (const ChatSessionRecord &session : sessions.loadAll(nextId))
                texts << session.title;
            if (texts.isEmpty())
                sessions.saveAll({});
            return texts;
        };
    } else {
        store.path = AiProfileService::jsonPath();
        const char *text =
            R"({"version":2,"activeId":"p1","profiles":[{"id":"p1","name":"%1","provider":"anthropic","baseUrl":"https://example.invalid","apiKeyEnc":"","model":"m"}]})";
        store.real = QByteArray(text).replace("%1", "real");
        store.decoy = QByteArray(text).replace("%1", "decoy");
        store.tag = QStringLiteral("[AiProfileService]");
        store.readsAgainToSave = true;
        store.loadThenSaveWhenEmpty = [] {
            AiProfileService profiles;
            QStringList texts;
            for (const AiProfile &profile : profiles.allProfiles())
                texts << profile.name;
            if (texts.isEmpty()) {
                AiProfile added;
                added.name = QStringLiteral("new");
                added.baseUrl = QStringLiteral("https://example.invalid");
                added.model = QStringLiteral("m");
                added.apiKey = QStringLiteral("k");
                profiles.upsertProfile(added);
            }
            return texts;
        };
    }
    return store;
}

bool putFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The warnings said while a store loads, kept instead of printed: a refused load says so in
// the log, and a loop of loads would fill the test's output with it.
QMutex saidMutex;
QStringList said;
QtMessageHandler earlier = nullptr;

void keepWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg) {
        QMutexLocker lock(&saidMutex);
        said << message;
        return;
    }
    earlier(type, context, message);
}

// Another program holding a file open (kr-standin hold) until the test lets it go.
class OtherProgramHold
{
public:
    explicit OtherProgramHold(const QString &path)
    {
        m_process.start(krtest::standin::toolProgram(), {QStringLiteral("hold"), path});
        if (m_process.waitForStarted(30000)) {
            while (!m_process.canReadLine() && m_process.waitForReadyRead(30000)) {
            }
        }
        m_held = m_process.readLine().startsWith("holding ");
    }
    ~OtherProgramHold()
    {
        m_process.write("\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }
    bool isHeld() const { return m_held; }

private:
    QProcess m_process;
    bool m_held = false;
};

} // namespace

class TestStoreLoads : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Each row starts with the data folder and the shared folder beside it, and nothing in
        // them.
        QDir(QFileInfo(appDataPath()).absolutePath()).removeRecursively();
        QVERIFY(QDir().mkpath(appDataPath()));
        QVERIFY(QDir().mkpath(QFileInfo(AiProfileService::jsonPath()).absolutePath()));
    }

    void plainLoad_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<bool>("held");
        for (const char *store : {"journal", "clipboard", "chat sessions", "AI profiles"}) {
            QTest::addRow("%s", store) << store << false;
            QTest::addRow("%s, held open by another program", store) << store << true;
        }
    }
    // Without a swap every store loads its file, also while another program holds it open (as
    // an editor or a backup program does, without letting it be deleted or moved).
    void plainLoad()
    {
        QFETCH(QString, store);
        QFETCH(bool, held);
        const Store tested = storeNamed(store);
        QVERIFY(putFile(tested.path, tested.real));
        std::unique_ptr<OtherProgramHold> hold;
        if (held) {
            KR_REQUIRE_STANDIN();
            hold = std::make_unique<OtherProgramHold>(tested.path);
            QVERIFY(hold->isHeld());
        }
        QCOMPARE(tested.loadThenSaveWhenEmpty(), QStringList{QStringLiteral("real")});
        QCOMPARE(fileBytes(tested.path), tested.real);
    }

    void aSwappedFolderIsNeverLoadedFrom_data()
    {
        QTest::addColumn<QString>("store");
        for (const char *store : {"journal", "clipboard", "chat sessions", "AI profiles"})
            QTest::addRow("%s", store) << store;
    }
    // Another user's program swaps the store's folder with a link to a folder holding a decoy
    // store, in a loop, while the store is loaded again and again. A load reads the real store
    // or is refused; the decoy never shows up; after a refused load a save that would replace
    // the whole store leaves the real file as it was; and the refusal is said in the log.
    void aSwappedFolderIsNeverLoadedFrom()
    {
        KR_REQUIRE_STANDIN();
#ifndef Q_OS_WIN
        QFETCH(QString, store);
        const Store tested = storeNamed(store);
        QVERIFY(putFile(tested.path, tested.real));
        const QString folder = QFileInfo(tested.path).absolutePath();
        const QString name = QFileInfo(tested.path).fileName();
        QTemporaryDir decoyFolder;
        QVERIFY(decoyFolder.isValid());
        const QString decoy = decoyFolder.filePath(name);
        QVERIFY(putFile(decoy, tested.decoy));

        // The test's own look at the real store goes through a descriptor taken before the
        // swapping begins, so it sees the folder itself wherever its name points.
        const int held = ::open(QFile::encodeName(folder).constData(), O_DIRECTORY | O_CLOEXEC);
        QVERIFY(held >= 0);
        const auto closeHeld = qScopeGuard([held] { ::close(held); });
        const QString real = QStringLiteral("/proc/self/fd/%1/").arg(held) + name;

        krtest::FolderSwapper swapper;
        QString skip;
        if (!swapper.start({{folder, decoyFolder.path()}}, krtest::standin::root(), &skip))
            QSKIP(qPrintable(skip));
        {
            QMutexLocker lock(&saidMutex);
            said.clear();
        }
        earlier = qInstallMessageHandler(keepWarnings);
        const auto restore = qScopeGuard([] { qInstallMessageHandler(earlier); });
        constexpr int kEnough = 30;
        constexpr int kMostLoads = 20000;
        int loaded = 0;
        int refused = 0;
        for (int i = 0; i < kMostLoads && (loaded < kEnough || refused < kEnough); ++i) {
            const QStringList texts = tested.loadThenSaveWhenEmpty();
            const QString context = QStringLiteral("load %1: [%2]").arg(i).arg(texts.join(QLatin1Char(',')));
            QVERIFY2(!texts.contains(QStringLiteral("decoy")), qPrintable(context));
            QVERIFY2(texts.isEmpty() || texts.first() == QLatin1String("real"), qPrintable(context));
            (texts.isEmpty() ? refused : loaded) += 1;
            QVERIFY2(holdsTheRealStore(tested, fileBytes(real)), qPrintable(context));
            QVERIFY2(fileBytes(decoy) == tested.decoy, qPrintable(context));
        }
        const qint64 swaps = swapper.stop();
        qInstallMessageHandler(earlier);
        qInfo("%lld swaps; %d loads read the store, %d were refused", static_cast<long long>(swaps), loaded, refused);
        QVERIFY(swaps > 0);
        QVERIFY(loaded > 0);
        QVERIFY(refused > 0);
        QVERIFY2(holdsTheRealStore(tested, fileBytes(tested.path)), fileBytes(tested.path).constData());
        // Nothing a refused save began is left beside the store.
        QCOMPARE(QDir(folder).entryList({name + QStringLiteral("*")}, QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{name});

        // What was refused is said, in the store's words, with the reason and that the file
        // stays as it was.
        QMutexLocker lock(&saidMutex);
        const QString refusal = tested.tag + QStringLiteral(" 拒绝读取 ");
        const QStringList refusals = said.filter(refusal);
        QVERIFY2(!refusals.isEmpty(), qPrintable(said.mid(0, 5).join(QLatin1Char('\n'))));
        for (const QString &line : refusals)
            QVERIFY2(line.startsWith(refusal) && line.contains(QStringLiteral("原文件未改动")), qPrintable(line));
#endif
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    applyApplicationIdentity();
    TestStoreLoads test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storeloads.moc"
