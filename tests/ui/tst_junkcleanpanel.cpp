// The junk cleaning page on the stand-in's drive: a scan of planted junk, the guard check, the
// consent and the move to the user's trash, a failure that leaves some files, a folder swapped
// for a link before the move, cancel, the recycle bin, and the AI second opinion against the
// fake chat server.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>

#include <memory>

#include "accessibledriver.h"
#include "ai/aiprofile.h"
#include "ai/aiprofileservice.h"
#include "ai/aiservice.h"
#include "appcore/settingsservice.h"
#include "fakechatserver.h"
#include "inventory/junkscanner.h"
#include "pagedriver.h"
#include "platform/systemfolders.h"
#include "standin.h"
#include "testenv.h"
#include "ui/panels/junkclean/junkcleanpanel.h"
#include "ui/panels/junkclean/junkmodel.h"
#include "ui/panels/junkclean/junktexts.h"
#include "ui/shell/mainwindow.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consentdialog.h"

using namespace kelvoranth;
namespace standin = krtest::standin;
using junkpage::AiReviewState;

namespace {

constexpr qint64 MiB = 1048576;

// The colour a button is filled with: a pixel of its left padding, clear of the text.
QColor buttonFill(QWidget *button)
{
    const QImage image = button->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(int(8 * ratio), int(button->height() / 2 * ratio));
}

bool writeFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

QString localAppData()
{
    return platform::knownFolder(platform::KnownFolder::LocalAppData);
}

QString trashFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

// The sample junk: two safe system categories, a cautious one with a file in a subfolder, and
// a browser cache whose program is chrome.exe.
struct Junk {
    QString dumps = localAppData() + QStringLiteral("/CrashDumps");
    QString shaders = localAppData() + QStringLiteral("/D3DSCache");
    QString thumbs = localAppData() + QStringLiteral("/Microsoft/Windows/Explorer");
    QString chrome = localAppData() + QStringLiteral("/Google/Chrome/User Data/Default/Cache");

    bool plant()
    {
        return writeFile(dumps + QStringLiteral("/app.exe.1.dmp"), 2 * MiB) &&
               writeFile(dumps + QStringLiteral("/app.exe.2.dmp"), MiB) &&
               writeFile(shaders + QStringLiteral("/game/shader.idx"), 3 * MiB) &&
               writeFile(thumbs + QStringLiteral("/sub/thumbcache_256.db"), MiB) &&
               writeFile(chrome + QStringLiteral("/data_0"), MiB / 2);
    }
};

// A child of this test that runs under a guard program's name until it is ended.
struct NamedSleeper {
    QProcess process;
    bool start(const QString &name)
    {
        const QString copy = QDir::homePath() + QStringLiteral("/bin/") + name;
        QDir().mkpath(QFileInfo(copy).absolutePath());
        QFile::remove(copy);
        if (!QFile::copy(krtest::helperProgram(), copy))
            return false;
        process.start(copy, {QStringLiteral("sleep"), QStringLiteral("120000")});
        return process.waitForStarted();
    }
    ~NamedSleeper()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
};

struct Page {
    std::unique_ptr<JunkCleanPanel> panel = std::make_unique<JunkCleanPanel>();
    JunkModel *model = panel->junkModel();

    Page()
    {
        panel->resize(1080, 720);
        panel->show();
    }
    template <typename T> T *find(const char *name) const { return panel->findChild<T *>(QLatin1String(name)); }
    QString status() const { return find<QLabel>("junk-status")->text(); }
    QString summary() const { return find<QLabel>("junk-summary")->text(); }
    QPushButton *button(const char *name) const { return find<QPushButton>(name); }
    void click(const char *name) const { QTest::mouseClick(button(name), Qt::LeftButton); }
    bool scan()
    {
        click("junk-start");
        return QTest::qWaitFor([this] { return !panel->isScanning(); }, 20000) &&
               status().startsWith(QStringLiteral("扫描完成"));
    }
    int row(const char *id) const { return model->rowForId(QLatin1String(id)); }
    void tickOnly(const QStringList &ids)
    {
        model->setAllChecked(false);
        for (const QString &id : ids)
            model->setData(model->index(model->rowForId(id), 0), 2, Qt::CheckStateRole);
    }
    bool clean()
    {
        QSignalSpy done(panel.get(), &JunkCleanPanel::cleanFinished);
        click("junk-clean");
        return done.wait(20000);
    }
};

// The consent dialog's summary and detail, then the answer (once "允许" takes clicks).
QPointer<QTimer> answerConsentReading(bool allow, QString *summary, QString *detail, std::function<void()> before = {})
{
    return krtest::answerConsent(
        allow,
        [=] {
            auto *dialog = qobject_cast<ConsentDialog *>(QApplication::activeModalWidget());
            if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("consentDetail")))
                *detail = label->text();
            if (before)
                before();
        },
        summary);
}

AiProfile profileFor(const QString &baseUrl)
{
    AiProfile profile;
    profile.name = QStringLiteral("测试");
    profile.apiStyle = static_cast<int>(AiApiStyle::OpenAiCompatible);
    profile.baseUrl = baseUrl;
    profile.apiKey = QStringLiteral("sk-test-123");
    profile.model = QStringLiteral("fake-model");
    return profile;
}

QString shotFolder()
{
    return qEnvironmentVariable("KR_JUNK_SHOTS");
}

} // namespace

class TestJunkCleanPanel : public QObject
{
    Q_OBJECT

    Junk junk;

private slots:
    void initTestCase()
    {
        krtest::standInDesktopShellUnderWine();
        // The cases plant junk in the user's folders and move it to the recycle bin.
        KR_REQUIRE_THROWAWAY_MACHINE();
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
    }

    void init()
    {
        standin::clearCalls();
        QDir(localAppData()).removeRecursively();
        QDir(trashFolder()).removeRecursively();
        QVERIFY(junk.plant());
    }

    void scanListsTheJunk()
    {
        Page page;
        QCOMPARE(page.summary(), QStringLiteral("点击「开始扫描」检测可清理的磁盘垃圾"));
        QCOMPARE(page.status(), QStringLiteral("准备就绪"));
        QVERIFY(!page.button("junk-clean")->isEnabled());
        QVERIFY(!page.button("junk-select-all")->isEnabled());
        QVERIFY(page.button("junk-open-recycle-bin")->isEnabled());
        QVERIFY(page.scan());

        for (const char *id : {"crash_dumps", "d3d_shader", "thumbnail_cache", "chrome_cache"})
            QVERIFY2(page.row(id) >= 0, id);
        const JunkItem dumps = page.model->at(page.row("crash_dumps"));
        QCOMPARE(dumps.totalBytes, 3 * MiB);
        QCOMPARE(dumps.fileCount, 2);
        // Safe rows ticked, the cautious one not.
        QVERIFY(page.model->isChecked(page.row("crash_dumps")));
        QVERIFY(page.model->isChecked(page.row("chrome_cache")));
        QVERIFY(!page.model->isChecked(page.row("thumbnail_cache")));
        QCOMPARE(page.button("junk-clean")->text(),
                 QStringLiteral("清理选中 (%1)").arg(junkpage::sizeText(page.model->checkedBytes())));
        QCOMPARE(page.summary(), QStringLiteral("发现 %1 类垃圾 · 共可释放 %2")
                                     .arg(page.model->rowCount())
                                     .arg(junkpage::sizeText(page.model->totalBytes())));
        QCOMPARE(page.status(), QStringLiteral("扫描完成 · 已默认勾选安全项, 确认后点「清理选中」"));
        QTRY_VERIFY(!page.panel->isScanning());
        QVERIFY(page.button("junk-start")->isVisible());
        QVERIFY(!page.button("junk-cancel")->isVisible());
        QCOMPARE(page.button("junk-ai-review")->text(), QStringLiteral("AI 复核谨慎项"));
        page.find<QTableView>("junk-table")->selectRow(0);
        QCOMPARE(page.button("junk-ai-review")->text(), QStringLiteral("AI 复核选中"));

        // Ticking follows the helpers.
        page.click("junk-select-none");
        QVERIFY(!page.button("junk-clean")->isEnabled());
        QCOMPARE(page.button("junk-clean")->text(), QStringLiteral("清理选中"));
        page.click("junk-select-all");
        QCOMPARE(page.model->checkedCount(), page.model->rowCount());
        page.click("junk-select-safe");
        QVERIFY(!page.model->isChecked(page.row("thumbnail_cache")));
    }

    // A screen reader ticks a category with the Toggle action of its tick cell, as Space
    // does, and the clean button follows; Toggle on another cell selects the row.
    void screenReaderTicksACategory()
    {
        Page page;
        QVERIFY(page.scan());
        auto *table = page.find<QTableView>("junk-table");
        const int cautious = page.row("thumbnail_cache");
        QVERIFY(!page.model->isChecked(cautious));
        const qint64 before = page.model->checkedBytes();
        QAccessibleInterface *tick = krtest::accessibleCell(table, cautious, JunkModel::Name);
        QVERIFY(tick && tick->state().checkable && !tick->state().checked);

        QVERIFY(krtest::toggleCellAccessibly(table, cautious, JunkModel::Name));
        QVERIFY(page.model->isChecked(cautious));
        QVERIFY(krtest::accessibleCell(table, cautious, JunkModel::Name)->state().checked);
        QVERIFY(page.model->checkedBytes() > before);
        QCOMPARE(page.button("junk-clean")->text(),
                 QStringLiteral("清理选中 (%1)").arg(junkpage::sizeText(page.model->checkedBytes())));

        QVERIFY(krtest::toggleCellAccessibly(table, cautious, JunkModel::Name));
        QVERIFY(!page.model->isChecked(cautious));
        QCOMPARE(page.model->checkedBytes(), before);

        QVERIFY(krtest::toggleCellAccessibly(table, cautious, JunkModel::Size));
        QCOMPARE(table->selectionModel()->selectedRows().value(0).row(), cautious);
        QVERIFY(!page.model->isChecked(cautious));
    }

    void guardedCategoryIsSkipped()
    {
        NamedSleeper chrome;
        QVERIFY(chrome.start(QStringLiteral("chrome.exe")));
        Page page;
        QVERIFY(page.scan());

        // Only the guarded category ticked: it is named, and no consent is asked.
        page.tickOnly({QStringLiteral("chrome_cache")});
        QString text;
        bool consentAsked = false;
        QPointer<QTimer> consent = krtest::whenModal<ConsentDialog>([&consentAsked](ConsentDialog *dialog) {
            consentAsked = true;
            dialog->reject();
        });
        krtest::answerMessageBox(QMessageBox::Ok, &text);
        page.click("junk-clean");
        QCOMPARE(text, QStringLiteral("选中的项目都需要先关闭对应程序：\n  - Chrome 缓存：chrome.exe 正在运行"));
        QVERIFY(!consentAsked);
        delete consent;

        // With another one ticked the consent names both parts; refused, nothing changes.
        page.tickOnly({QStringLiteral("chrome_cache"), QStringLiteral("crash_dumps")});
        const int rows = page.model->rowCount();
        QString summary;
        QString detail;
        answerConsentReading(false, &summary, &detail);
        page.click("junk-clean");
        QCOMPARE(summary, QStringLiteral("即将把 1 类垃圾 (共 2 个文件, 3.0 MB) 移到回收站, 可从回收站恢复。"));
        // The dialog may break a long path anywhere (zero-width spaces); the text is the same.
        detail.remove(QChar(0x200B));
        QCOMPARE(detail, QStringLiteral("将清理以下分类:\n  - 崩溃转储文件 (3.0 MB, 2 项)\n    位置: %1\n\n"
                                        "已跳过(程序运行中):\n  - Chrome 缓存：chrome.exe 正在运行")
                             .arg(QDir::toNativeSeparators(junk.dumps)));
        QCOMPARE(page.model->rowCount(), rows);
        QVERIFY(QFileInfo::exists(junk.dumps + QStringLiteral("/app.exe.1.dmp")));
        QVERIFY(!QDir(trashFolder()).exists());

        KR_SKIP_UNDER_WINE("the shell's file-operation object is a stub, nothing reaches the recycle bin");
        // Granted: the dumps go to the trash, the skipped row stays ticked.
        answerConsentReading(true, &summary, &detail);
        QVERIFY(page.clean());
        QCOMPARE(page.row("crash_dumps"), -1);
        QVERIFY(page.model->isChecked(page.row("chrome_cache")));
        QVERIFY(!QFileInfo::exists(junk.dumps + QStringLiteral("/app.exe.1.dmp")));
        QVERIFY(QFileInfo::exists(trashFolder() + QStringLiteral("/files/app.exe.1.dmp")));
        QVERIFY(QFileInfo::exists(trashFolder() + QStringLiteral("/info/app.exe.1.dmp.trashinfo")));
        QVERIFY(QFileInfo::exists(trashFolder() + QStringLiteral("/info/app.exe.2.dmp.trashinfo")));
        QCOMPARE(page.summary(), QStringLiteral("已清理 3.0 MB · 释放约 3.0 MB · 剩余 %1 类").arg(rows - 1));
        QCOMPARE(page.status(), QStringLiteral("✓ 已移到回收站, 释放约 3.0 MB (可在回收站恢复)"));
        QVERIFY(page.button("junk-clean")->isEnabled());
    }

    // The trash cannot take a file whose name leaves no room for its info file's: its category
    // keeps its row, the others go.
    void partialFailureKeepsWhatRemains()
    {
        KR_SKIP_UNDER_WINE("the shell's file-operation object is a stub, nothing reaches the recycle bin");
        const QString stuck = junk.shaders + QLatin1Char('/') + QString(250, QLatin1Char('s'));
        QVERIFY(writeFile(stuck, 10));
        Page page;
        QVERIFY(page.scan());
        page.tickOnly({QStringLiteral("crash_dumps"), QStringLiteral("d3d_shader")});
        const qint64 dumpBytes = page.model->at(page.row("crash_dumps")).totalBytes;
        QString summary;
        QString detail;
        answerConsentReading(true, &summary, &detail);
        QString warning;
        Qt::TextFormat format = Qt::AutoText;
        krtest::answerMessageBox(QMessageBox::Ok, &warning, &format);
        QVERIFY(page.clean());
        QCOMPARE(warning, QStringLiteral("操作被中止 — 部分文件可能未被删除"));
        QCOMPARE(format, Qt::PlainText);
        QVERIFY(QFileInfo::exists(stuck));
        QVERIFY(!QFileInfo::exists(junk.shaders + QStringLiteral("/game")));
        QCOMPARE(page.row("crash_dumps"), -1);
        QVERIFY(page.row("d3d_shader") >= 0);
        QCOMPARE(page.summary(), QStringLiteral("已清理 %1 · 释放约 %1 · 剩余 %2 类")
                                     .arg(junkpage::sizeText(dumpBytes))
                                     .arg(page.model->rowCount()));
    }

    // Between the scan and the move a scanned folder becomes a link to another folder: what
    // lies behind the link stays where it is.
    void folderSwappedForLinkStays()
    {
        KR_SKIP_UNDER_WINE("the shell's file-operation object is a stub, nothing reaches the recycle bin");
        Page page;
        QVERIFY(page.scan());
        page.tickOnly({QStringLiteral("thumbnail_cache"), QStringLiteral("crash_dumps")});
        const QString victim = QDir::homePath() + QStringLiteral("/victim");
        QVERIFY(writeFile(victim + QStringLiteral("/thumbcache_256.db"), 5));
        QString summary;
        QString detail;
        answerConsentReading(true, &summary, &detail, [this, victim] {
            QVERIFY(QDir(junk.thumbs + QStringLiteral("/sub")).removeRecursively());
            QVERIFY(QFile::link(victim, junk.thumbs + QStringLiteral("/sub")));
        });
        QString warning;
        krtest::answerMessageBox(QMessageBox::Ok, &warning);
        QVERIFY(page.clean());
        QVERIFY(QFileInfo::exists(victim + QStringLiteral("/thumbcache_256.db")));
        QVERIFY2(warning.contains(QStringLiteral("为安全起见未移动")), qPrintable(warning + page.status()));
        QVERIFY(warning.contains(QStringLiteral("thumbcache_256.db")));
        QVERIFY(page.row("thumbnail_cache") >= 0);
        QCOMPARE(page.row("crash_dumps"), -1);
    }

    // One job at a time: a scan asked for while the granted move runs (the button, the
    // command palette) waits, so the move's end still finds the rows it was started for.
    void noScanWhileMoving()
    {
        KR_SKIP_UNDER_WINE("the shell's file-operation object is a stub, nothing reaches the recycle bin");
        Page page;
        QVERIFY(page.scan());
        page.tickOnly({QStringLiteral("crash_dumps")});
        QString summary;
        QString detail;
        answerConsentReading(true, &summary, &detail);
        QSignalSpy done(page.panel.get(), &JunkCleanPanel::cleanFinished);
        // The click returns once the move is under way; its end is delivered later.
        page.click("junk-clean");
        QCOMPARE(done.size(), 0);
        QVERIFY(page.panel->isCleaning());
        QVERIFY(!page.button("junk-start")->isEnabled());
        // And it looks off: not the accent fill of a start button that can be pressed.
        QVERIFY(buttonFill(page.button("junk-start")) != theme::fromHex(theme::accent()));
        page.panel->onStartScan();
        QVERIFY(!page.panel->isScanning());
        QVERIFY(done.wait(20000));
        QCOMPARE(page.row("crash_dumps"), -1);
        QVERIFY(page.row("d3d_shader") >= 0);
        QVERIFY2(page.status().startsWith(QStringLiteral("✓ 已移到回收站")), qPrintable(page.status()));
        QVERIFY(page.button("junk-start")->isEnabled());
        QCOMPARE(buttonFill(page.button("junk-start")), theme::fromHex(theme::accent()));
    }

    void cancelLeavesAnEmptyTable()
    {
        Page page;
        // The scan may win the race against the click now and then; the next start scans again.
        for (int attempt = 0; attempt < 5; ++attempt) {
            page.click("junk-start");
            page.click("junk-cancel");
            QTRY_VERIFY(!page.panel->isScanning());
            if (page.status() == QStringLiteral("已取消扫描"))
                break;
        }
        QCOMPARE(page.status(), QStringLiteral("已取消扫描"));
        QCOMPARE(page.model->rowCount(), 0);
        QCOMPARE(page.summary(), QStringLiteral("扫描中 · 正在统计各类垃圾占用"));
        QVERIFY(page.button("junk-start")->isVisible());
        QVERIFY(!page.button("junk-select-all")->isEnabled());
        QVERIFY(page.scan());
        QVERIFY(page.model->rowCount() >= 4);
    }

    void pageGoesAwayDuringScan()
    {
        auto page = std::make_unique<Page>();
        page->click("junk-start");
        QVERIFY(page->panel->isScanning());
        page.reset();
    }

    // In the window, a clean-up started from the keyboard ends with the focus still on the
    // page: the clean button and the AI review turn off once the categories are gone, and the
    // focus goes to the control beside them instead of on to the sidebar's search box.
    void cleanUpLeavesTheFocusOnThePage()
    {
        KR_SKIP_UNDER_WINE("the shell's file-operation object is a stub, nothing reaches the recycle bin");
        MainWindow window;
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.activatePanel(QStringLiteral("junk-clean"));
        auto *panel = qobject_cast<JunkCleanPanel *>(window.currentPanel());
        QVERIFY(panel);
        QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("junk-start")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isScanning(), 20000);
        panel->junkModel()->setAllChecked(true);
        auto *clean = panel->findChild<QPushButton *>(QStringLiteral("junk-clean"));
        QVERIFY(clean->isEnabled());
        clean->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(clean->hasFocus());
        QSignalSpy done(panel, &JunkCleanPanel::cleanFinished);
        krtest::answerConsent(true);
        QTest::keyClick(clean, Qt::Key_Space);
        QVERIFY(done.wait(20000));
        QCOMPARE(panel->junkModel()->rowCount(), 0);
        QVERIFY(!clean->isEnabled());
        // The consent dialog has gone: the system makes the window the active one again.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY(QApplication::focusWidget() && panel->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("junk-open-recycle-bin"));
    }

    void recycleBinOpensThroughTheSystemShell()
    {
        KR_REQUIRE_STANDIN();
        const QString explorer = standin::installProgram(QStringLiteral("C:\\Windows\\explorer.exe"));
        QVERIFY(!explorer.isEmpty());
        Page page;
        page.click("junk-open-recycle-bin");
        QTRY_COMPARE(standin::calls(QStringLiteral("program")).size(), 1);
        const QJsonObject call = standin::calls(QStringLiteral("program")).first();
        QCOMPARE(call.value(QStringLiteral("path")).toString(), explorer);
        QCOMPARE(call.value(QStringLiteral("args")).toArray(), QJsonArray({QStringLiteral("shell:RecycleBinFolder")}));
        QCOMPARE(call.value(QStringLiteral("env")).toObject().value(QStringLiteral("KELVORANTH_STANDIN_ELEVATED")),
                 QJsonValue(QStringLiteral("0")));
        QCOMPARE(page.status(), QStringLiteral("准备就绪"));

        // Without the program nothing starts, and the page says so.
        QVERIFY(QFile::remove(explorer));
        page.click("junk-open-recycle-bin");
        QCOMPARE(page.status(), QStringLiteral("打开回收站失败, 可手动从桌面进入回收站"));
    }

    void aiReviewWithoutProfile()
    {
        QFile::remove(AiProfileService::jsonPath());
        Page page;
        QVERIFY(page.scan());
        const int row = page.row("thumbnail_cache");
        QList<int> states;
        connect(page.model, &QAbstractItemModel::dataChanged, page.panel.get(), [&](const QModelIndex &from) {
            if (from.row() == row)
                states.append(page.model->aiReviewAt(row).state);
        });
        page.click("junk-ai-review");
        QCOMPARE(states, QList<int>({int(AiReviewState::Pending), int(AiReviewState::Failed)}));
        QCOMPARE(page.status(), QStringLiteral("AI 复核失败: 请先配置 AI 模型 (打开 AI 设置)"));
        QCOMPARE(page.model->index(row, JunkModel::Review).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("请先配置 AI 模型 (打开 AI 设置)"));
        QVERIFY(!page.panel->isAiBusy());
        QVERIFY(page.button("junk-ai-review")->isEnabled());
    }

    void aiReview()
    {
        fakechat::Server server;
        QVERIFY(server.listen());
        QVERIFY(Singleton<AiProfileService>::instance().saveActiveProfile(profileFor(server.baseUrl())));
        Page page;
        QVERIFY(page.scan());
        const QStringList ticks = [&] {
            QStringList list;
            for (int row = 0; row < page.model->rowCount(); ++row)
                list.append(page.model->isChecked(row) ? "1" : "0");
            return list;
        }();

        // Nothing selected: the cautious rows go, with the page's prompt; the reply answers
        // the sent row and names one that was never sent.
        const JunkItem thumbs = page.model->at(page.row("thumbnail_cache"));
        const QString reply =
            QStringLiteral("```json\n[{\"id\":\"thumbnail_cache\",\"verdict\":\"可删\",\"reason\":\"会自动重建\"},"
                           "{\"id\":\"crash_dumps\",\"verdict\":\"勿删\",\"reason\":\"x\"}]\n```");
        server.enqueue(fakechat::Answer::json(200, fakechat::completionReply(reply)).held());
        QSignalSpy received(&server, &fakechat::Server::requestReceived);
        page.click("junk-ai-review");
        QVERIFY(page.panel->isAiBusy());
        QCOMPARE(page.status(), QStringLiteral("AI 复核中… (1 项)"));
        QCOMPARE(page.button("junk-ai-review")->text(), QStringLiteral("AI 复核中…"));
        QVERIFY(!page.button("junk-ai-review")->isEnabled());
        QCOMPARE(page.model->index(page.row("thumbnail_cache"), JunkModel::Review).data().toString(),
                 QStringLiteral("复核中…"));
        // A second review meanwhile only says to wait.
        page.panel->reviewItems({thumbs});
        QCOMPARE(page.status(), QStringLiteral("AI 复核进行中, 请稍候…"));
        QVERIFY(received.wait(10000));
        QCOMPARE(server.requestCount(), 1);

        const QJsonArray messages = server.requests().first().json().value(QStringLiteral("messages")).toArray();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.at(0).toObject().value(QStringLiteral("content")).toString(), junkpage::reviewSystemPrompt());
        QStringList ids;
        QCOMPARE(messages.at(1).toObject().value(QStringLiteral("content")).toString(),
                 junkpage::reviewRequestText({thumbs}, &ids));
        QVERIFY(messages.at(1)
                    .toObject()
                    .value(QStringLiteral("content"))
                    .toString()
                    .contains(QStringLiteral("\"samples\":[\"") + thumbs.paths.first() + QStringLiteral("\"]")));

        server.release(0);
        QTRY_VERIFY(!page.panel->isAiBusy());
        QCOMPARE(page.status(), QStringLiteral("AI 复核完成 (1/1)"));
        QCOMPARE(page.model->index(page.row("thumbnail_cache"), JunkModel::Review).data().toString(),
                 QStringLiteral("✦ 可删"));
        // The row that was not asked about keeps its empty review.
        QCOMPARE(page.model->aiReviewAt(page.row("crash_dumps")).state, int(AiReviewState::None));

        // A selected row alone, answered with nothing usable; then a failed request.
        page.find<QTableView>("junk-table")->selectRow(page.row("crash_dumps"));
        server.enqueue(fakechat::Answer::json(200, fakechat::completionReply(QStringLiteral("看不出来"))));
        page.click("junk-ai-review");
        QTRY_VERIFY(!page.panel->isAiBusy());
        // A reply that gave no row a verdict is a failure, as on the installed-software page.
        QCOMPARE(page.status(), QStringLiteral("AI 复核失败: AI 响应解析失败"));
        QVERIFY(page.find<QLabel>("junk-status")->styleSheet().contains(QLatin1String(theme::danger())));
        QCOMPARE(page.model->index(page.row("crash_dumps"), JunkModel::Review).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("AI 未返回该项结论"));
        if (!shotFolder().isEmpty())
            QVERIFY(page.panel->grab().save(shotFolder() + QStringLiteral("/junk-review-failed-light.png")));
        // A selected safe category goes alone, with its own rule.
        const QJsonArray second = server.requests().last().json().value(QStringLiteral("messages")).toArray();
        QCOMPARE(second.at(1).toObject().value(QStringLiteral("content")).toString(),
                 junkpage::reviewRequestText({page.model->at(page.row("crash_dumps"))}, nullptr));

        QStringList after;
        for (int row = 0; row < page.model->rowCount(); ++row)
            after.append(page.model->isChecked(row) ? "1" : "0");
        QCOMPARE(after, ticks);

        if (!shotFolder().isEmpty())
            QVERIFY(page.panel->grab().save(shotFolder() + QStringLiteral("/junk-reviewed-light.png")));
    }

    void lateReplyFindsNoPage()
    {
        fakechat::Server server;
        QVERIFY(server.listen());
        QVERIFY(Singleton<AiProfileService>::instance().saveActiveProfile(profileFor(server.baseUrl())));
        server.enqueue(fakechat::Answer::json(200, fakechat::completionReply(QStringLiteral("[]"))).held());
        QSignalSpy received(&server, &fakechat::Server::requestReceived);
        {
            Page page;
            QVERIFY(page.scan());
            page.click("junk-ai-review");
            QVERIFY(received.wait(10000));
        }
        server.release(0);
        // The reply arrives and is dropped; a later request's answer shows the client has read
        // what came before it.
        bool later = false;
        Singleton<AiService>::instance().sendOneShot(
            QStringLiteral("later"), [&later](const QString &) { later = true; },
            [&later](const QString &) { later = true; });
        QTRY_VERIFY(later);
        QCOMPARE(server.requestCount(), 2);
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("look");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }

    // The scanned sample junk with a done and a failed review, for a person to look at.
    void screenshots()
    {
        QFETCH(QString, look);
        if (shotFolder().isEmpty())
            QSKIP("KR_JUNK_SHOTS names no folder for the pictures");
        Singleton<SettingsService>::instance().setThemeMode(look);
        // As the program does for the whole application.
        QApplication::setPalette(look == QStringLiteral("dark") ? theme::darkPalette() : theme::lightPalette());
        {
            Page page;
            page.panel->resize(1076, 800);
            QVERIFY(page.scan());
            page.model->applyAiResult(QStringLiteral("thumbnail_cache"), QStringLiteral("可删"),
                                      QStringLiteral("缩略图缓存会自动重建"));
            page.model->markAiFailed(QStringLiteral("chrome_cache"), junkpage::reviewMissingText());
            page.model->applyAiResult(QStringLiteral("crash_dumps"), QStringLiteral("谨慎"), QString());
            QVERIFY(page.panel->grab().save(shotFolder() + QStringLiteral("/junk-") + look + QStringLiteral(".png")));
            // The consent of a clean-up, naming each category's folders.
            page.tickOnly({QStringLiteral("crash_dumps"), QStringLiteral("d3d_shader")});
            bool pictured = false;
            QPointer<QTimer> consent = krtest::whenModal<ConsentDialog>([&](ConsentDialog *dialog) {
                pictured = dialog->grab().save(shotFolder() + QStringLiteral("/junk-consent-") + look +
                                               QStringLiteral(".png"));
                dialog->reject();
            });
            page.click("junk-clean");
            QVERIFY(pictured);
            delete consent;
        }
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
        QApplication::setPalette(theme::lightPalette());
    }
};

QTEST_MAIN(TestJunkCleanPanel)
#include "tst_junkcleanpanel.moc"
