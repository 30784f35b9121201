// The MCP setup page on a fixture home folder: the client cards and their rows in every
// state, installing and removing one file or all of them (with backups, and files Python
// parses), copies to the clipboard, the rows following files edited by hand, and the
// sidecar self-test against the real sidecar and stand-ins that fail, run off the GUI thread.
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "../mcpsetup/mcpsetuptestsupport.h"
#include "accessibledriver.h"
#include "appcore/settingsservice.h"
#include "base/singleton.h"
#include "mcp/mcpsetup.h"
#include "mcp/mcpsetupinternal.h"
#include "platform/systemfolders.h"
#include "testenv.h"
#include "ui/panels/mcpsetup/mcpserverpanel.h"
#include "ui/theme/theme.h"
#include "ui/widgets/pathlabel.h"

using namespace kelvoranth;
using namespace mcpsetuptest;

namespace {

// The sidecar's path with forward slashes. This is the form an entry's "command" holds: ourEntry()
// writes it into the fixtures and installAllThenRemoveAll() expects to read it back from the files
// the page wrote.
QString sidecarCommand()
{
    return QDir::fromNativeSeparators(mcpsetup::sidecarExePath());
}

// A small JSON config holding our entry for `command`. The text goes in unescaped, so a command
// with a backslash or a quote would give broken JSON; callers pass paths with forward slashes. The
// "keep" member stands for the user's own settings: removeAllTakesOldEntriesToo() looks for it to
// see that removal took the entry and left the rest.
QString ourEntry(const QString &command)
{
    return QStringLiteral(R"({"mcpServers": {"kelvoranth-dev": {"command": "%1", "args": []}}, "keep": 1})")
        .arg(command);
}

// Puts a program under the sidecar's name beside this test program: the real sidecar, or
// the test helper playing `role` (see the helper's main), or nothing at all.
bool placeSidecar(const QString &program, const QStringList &role = {})
{
    const QString target = mcpsetup::sidecarExePath();
    // QFile::copy() refuses to overwrite, so the program of the case before has to go first. The
    // result is not checked, because a file that was not there is fine too.
    QFile::remove(target);
    // The role file goes even when no new role is given, or a role from an earlier case would
    // still lie beside the next program.
    QFile::remove(target + QStringLiteral(".role"));
    if (program.isEmpty())
        return true;
    if (!QFile::copy(program, target))
        return false;
    // One argument to a line: {"mcp-exit", "3"} becomes "mcp-exit\n3". The file lies beside the
    // copied program, with ".role" added to its full name.
    if (!role.isEmpty() && !writeBytes(target + QStringLiteral(".role"), role.join(QLatin1Char('\n')).toUtf8()))
        return false;
    return true;
}

// The rows inside one card, found by object name at any depth. Row indexes in the cases are
// positions in this list. `card` must not be null.
QList<QFrame *> rowsOf(QWidget *card)
{
    return card->findChildren<QFrame *>(QStringLiteral("mcp-row"));
}

QString textOf(QWidget *parent, const char *name)
{
    auto *label = parent->findChild<QLabel *>(QLatin1String(name));
    // A path as it reads, without the marks that break its lines.
    if (const auto *path = dynamic_cast<const PathLabel *>(label))
        return path->wholeText();
    return label ? label->text() : QStringLiteral("<none>");
}

// Null when there is no such button. Some cases use that to check that a button is absent, such as
// "mcp-cli" outside the Claude Code card; others click the result straight away and so rely on it
// being there.
QPushButton *buttonOf(QWidget *parent, const char *name)
{
    return parent->findChild<QPushButton *>(QLatin1String(name));
}

// What a copy of this program, started with "--badge-report", shows on the build badge.
int badgeReport(int &argc, char **argv)
{
    // QApplication keeps a reference to argc, which is why it is passed down from main() by
    // reference. The page is built but not shown, so the badge must already be filled in by the
    // constructor.
    QApplication app(argc, argv);
    const McpServerPanel page;
    const auto *badge = page.findChild<QLabel *>(QStringLiteral("mcp-build-badge"));
    const QJsonObject report{{QStringLiteral("text"), badge->text()},
                             {QStringLiteral("toolTip"), badge->toolTip()},
                             {QStringLiteral("styleSheet"), badge->styleSheet()}};
    // One compact JSON object on standard output is the whole contract with
    // badgeFollowsTheBuildKind(), which parses everything this process prints there.
    std::fputs(QJsonDocument(report).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}

} // namespace

// Drives the real page by clicks and checks both what it shows and what it writes to disk. Qt Test
// runs initTestCase() once, then init(), the case and cleanup() for each case and each data row,
// so a case starts from the same files and a new page and may change both freely. The helpers
// above the slots look widgets up by object name on each call, which makes those names part of
// what is tested. Since the page fills in its rows after it is shown, the cases poll with QTRY
// macros wherever a discovery has to finish first.
class TestMcpServerPanel : public QObject
{
    Q_OBJECT

    // The user's home folder, which the test environment gives this test alone. The page
    // finds it as the system names it (on Windows the profile of the program's account,
    // whatever the environment says) and writes only below it.
    QString m_home;
    std::unique_ptr<McpServerPanel> m_page;
    PythonParser m_python;

    // Native separators, so that the result can be compared with paths the page shows, as well as
    // used to open the file.
    QString home(const QString &relative) const
    {
        return QDir::toNativeSeparators(m_home + QLatin1Char('/') + relative);
    }

    // Claude Desktop's file, in the desktop user's roaming application-data folder as the
    // system names it: the page never takes that folder from APPDATA.
    static QString desktopConfig()
    {
        return QDir::toNativeSeparators(
            kelvoranth::platform::desktopUserFolder(kelvoranth::platform::KnownFolder::RoamingAppData) +
            QStringLiteral("/Claude/claude_desktop_config.json"));
    }

    // Takes away what a case before put into the home folder: the clients' files and folders.
    void clearHome() const
    {
        // Only known names are taken away, not the whole home folder. The ".claude*" pattern
        // covers the instance folders, matching or not, that init() makes.
        QDir folder(m_home);
        // Names starting with a dot count as hidden on Unix, so without QDir::Hidden this list
        // would be empty there and files of the last case would leak into the next.
        const QStringList owned =
            folder.entryList({QStringLiteral(".claude*"), QStringLiteral(".codex*"), QStringLiteral(".cursor"),
                              QStringLiteral(".cline")},
                             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QStringList paths;
        for (const QString &name : owned)
            paths << folder.filePath(name);
        // For Zed and OpenCode only their own folders below ".config" go. For Claude Desktop it is
        // the folder around the config file, which takes any backups beside it along.
        paths << home(".config/zed") << home(".config/opencode") << QFileInfo(desktopConfig()).absolutePath();
        for (const QString &path : std::as_const(paths)) {
            const QFileInfo info(path);
            // A link to a folder is removed as a link, since going through it would empty the
            // folder it points to. A path may also be a plain file where a folder is usual: two
            // cases put one at ".config/opencode".
            if (info.isDir() && !info.isSymLink())
                QVERIFY2(QDir(path).removeRecursively(), qPrintable(path));
            else if (info.exists() || info.isSymLink())
                QVERIFY2(QFile::remove(path), qPrintable(path));
        }
    }

    // Cards in the order the scroll area holds them.
    QList<QWidget *> cards() const
    {
        // Walks the layout rather than using findChildren(), because the order on screen is what
        // counts. Layout items without a widget, such as stretches, are skipped, and a missing
        // container gives an empty list, so showPage() can poll this before the cards exist.
        QList<QWidget *> found;
        auto *container = m_page->findChild<QWidget *>(QStringLiteral("mcp-cards"));
        for (int i = 0; container && i < container->layout()->count(); ++i)
            if (QWidget *widget = container->layout()->itemAt(i)->widget())
                found.append(widget);
        return found;
    }
    QWidget *card(const QString &id) const { return m_page->findChild<QWidget *>(QStringLiteral("mcp-card-") + id); }
    // Null when the index is past the card's last row, as value() returns a default instead of
    // asserting. The card itself must exist.
    QFrame *row(const QString &id, int index) const { return rowsOf(card(id)).value(index); }
    // The row is looked up anew on each call, so polling with QTRY_COMPARE reads the widget that
    // is there at that moment, not one kept from before a refresh.
    QString stateOf(const QString &id, int index) const { return textOf(row(id, index), "mcp-row-state"); }
    QString status() const { return textOf(m_page.get(), "mcp-status"); }
    // The colour of the status line is checked through its style sheet, which must contain the
    // theme's colour for success, warning, danger or plain text.
    QString statusSheet() const { return m_page->findChild<QLabel *>(QStringLiteral("mcp-status"))->styleSheet(); }

    // Returns once the page is on screen, discovery is done and the rows can be clicked. The
    // checks return from this function alone when they fail; called from init(), such a failure
    // makes Qt Test skip the case itself.
    void showPage()
    {
        // The new page is built before the assignment destroys the old one, so for a moment both
        // exist when screenshots() calls this again.
        m_page = std::make_unique<McpServerPanel>();
        m_page->resize(1320, 800);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        // The seven clients of the catalogue, one card for each. This has to come before the
        // layout check, which is also true when there are no rows yet.
        QTRY_COMPARE(cards().size(), 7);
        // The cards come with the discovery's result, their place a layout pass or two later:
        // the first pass fits them into the scroll area's old, short content, where the rows'
        // buttons have no height and take no click.
        QTRY_VERIFY(rowsLaidOut());
    }

    // True when every row's install button is visible and at least as tall as its minimum size
    // hint. With no rows it is true as well, so callers must first wait for the cards.
    bool rowsLaidOut() const
    {
        for (QFrame *each : m_page->findChildren<QFrame *>(QStringLiteral("mcp-row"))) {
            const QPushButton *install = buttonOf(each, "mcp-row-install");
            if (!install->isVisible() || install->height() < install->minimumSizeHint().height())
                return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        krtest::standInDesktopShellUnderWine();
        // Run from the build folder, the program is a development build anyway; say so openly.
        qputenv("KELVORANTH_DEV", "1");
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
        // The real sidecar is in place for all cases; selfTest() swaps it and puts it back.
        QVERIFY(placeSidecar(QStringLiteral(KR_REAL_SIDECAR)));
    }

    // A home folder holding every state: files missing, empty of our entry, ours, foreign,
    // broken; numbered instance folders 2 and 10 and one that does not match.
    void init()
    {
        // Must come first: clearHome() and home() both build their paths on it.
        m_home = QDir::homePath();
        clearHome();
        // Our entry with another program's path, so the second Claude Code row shows as pointing
        // at an old program.
        QVERIFY(writeBytes(home(".claude-dev-instance-2/.claude.json"),
                           ourEntry(QStringLiteral("C:/Old/kelvoranth-mcp.exe")).toUtf8()));
        // A valid file without our entry: not installed, but there is something to back up when
        // installing.
        QVERIFY(writeBytes(home(".claude-dev-instance-10/.claude.json"), R"({"theme": "dark"})"));
        // Neither this folder, with a letter for its number, nor the next, without "dev" in its
        // name, may become a row. ".claude-dev" is not made at all, yet the default instance still
        // has to be listed.
        QVERIFY(QDir().mkpath(home(".claude-dev-instance-x")));
        QVERIFY(QDir().mkpath(home(".claude-instance-3")));
        // The entry with the current sidecar path, so this client starts out installed and a bulk
        // install has to skip it.
        QVERIFY(writeBytes(desktopConfig(), ourEntry(sidecarCommand()).toUtf8()));
        // The file ends inside a table, so an entry added to it must open a table of its own to be
        // read at the top level. The Python parser checks that in installAllThenRemoveAll().
        QVERIFY(writeBytes(home(".codex-dev/config.toml"), "model = \"o3\"\n\n[profiles.fast]\nmodel = \"o4\"\n"));
        // JSON cut off in the middle of our entry. It can't be parsed, so the page must show it as
        // broken and leave its bytes alone.
        QVERIFY(writeBytes(home(".cursor/mcp.json"), R"({"mcpServers": {"kelvoranth-dev": )"));
        QVERIFY(writeBytes(home(".config/zed/settings.json"), R"({"theme": "One Dark"})"));
        // Last, because the page reads the files when it is shown.
        showPage();
    }

    // Runs after failed cases too, so no page is left looking at the home folder when the next
    // init() clears it.
    void cleanup() { m_page.reset(); }

    void cardsFollowTheCatalogueAndRowsTheDiscovery()
    {
        QStringList ids;
        for (QWidget *each : cards())
            ids << each->objectName();
        QCOMPARE(ids, (QStringList{"mcp-card-claude-code", "mcp-card-claude-desktop", "mcp-card-codex",
                                   "mcp-card-cursor", "mcp-card-cline", "mcp-card-zed", "mcp-card-opencode"}));

        // The default instance comes first, then the numbered ones by number: 2 before 10, where
        // sorting the names as text would put 10 first.
        const QList<QFrame *> claude = rowsOf(card("claude-code"));
        QCOMPARE(claude.size(), 3);
        QCOMPARE(textOf(claude[0], "mcp-row-label"), QStringLiteral("开发环境(默认)"));
        QCOMPARE(textOf(claude[1], "mcp-row-label"), QStringLiteral("开发实例 2"));
        QCOMPARE(textOf(claude[2], "mcp-row-label"), QStringLiteral("开发实例 10"));
        QCOMPARE(textOf(claude[2], "mcp-row-path"),
                 QDir::toNativeSeparators(home(".claude-dev-instance-10/.claude.json")));
        QCOMPARE(textOf(card("claude-code"), "mcp-instances-tag"), QStringLiteral("共 3 个实例"));

        // One line for each of the nine rows. A row can be removed when it holds an entry of ours,
        // current or old; it can be installed, or installed again, unless its file is broken, in
        // which case both buttons are off.
        const struct {
            const char *id;
            int index;
            const char *state;
            const char *install;
            bool installEnabled;
            bool removeEnabled;
        } expected[] = {
            {"claude-code", 0, "○ 未接入", "一键接入", true, false},
            {"claude-code", 1, "▲ 指向旧程序, 请重新接入", "重新接入", true, true},
            {"claude-code", 2, "○ 未接入", "一键接入", true, false},
            {"claude-desktop", 0, "● 已接入", "重新接入", true, true},
            {"codex", 0, "○ 未接入", "一键接入", true, false},
            {"cursor", 0, "⚠ 配置文件异常", "一键接入", false, false},
            {"cline", 0, "○ 未接入", "一键接入", true, false},
            {"zed", 0, "○ 未接入", "一键接入", true, false},
            {"opencode", 0, "○ 未接入", "一键接入", true, false},
        };
        for (const auto &e : expected) {
            const QString where = QStringLiteral("%1 #%2").arg(QLatin1String(e.id)).arg(e.index);
            QFrame *r = row(QLatin1String(e.id), e.index);
            QVERIFY2(r, qPrintable(where));
            QCOMPARE(textOf(r, "mcp-row-state"), QString::fromUtf8(e.state));
            QCOMPARE(buttonOf(r, "mcp-row-install")->text(), QString::fromUtf8(e.install));
            QCOMPARE(buttonOf(r, "mcp-row-install")->isEnabled(), e.installEnabled);
            QCOMPARE(buttonOf(r, "mcp-row-remove")->isEnabled(), e.removeEnabled);
        }

        for (const QString id : {"claude-code", "claude-desktop", "codex", "cursor", "cline", "zed", "opencode"}) {
            QWidget *c = card(id);
            const bool codex = id == QLatin1String("codex");
            QCOMPARE(textOf(c, "mcp-format-tag"), codex ? QStringLiteral("TOML") : QStringLiteral("JSON"));
            QCOMPARE(buttonOf(c, "mcp-snippet")->text(),
                     codex ? QStringLiteral("复制 TOML 片段") : QStringLiteral("复制 JSON 片段"));
            // The tag with the number of instances belongs to the one card with several rows; the
            // other cards must not have the label at all, not just an empty one.
            QCOMPARE(c->findChild<QLabel *>(QStringLiteral("mcp-instances-tag")) != nullptr,
                     id == QLatin1String("claude-code"));
            QCOMPARE(buttonOf(c, "mcp-cli") != nullptr, id == QLatin1String("claude-code"));
        }
        QCOMPARE(buttonOf(card("claude-code"), "mcp-cli")->toolTip(), mcpsetup::claudeCodeCliCommand());
        QCOMPARE(textOf(m_page.get(), "mcp-build-badge"), QStringLiteral("● 开发构建"));
        QVERIFY(m_page->findChild<QLabel *>(QStringLiteral("mcp-build-badge"))
                    ->styleSheet()
                    .contains(QLatin1String(theme::warning())));
        QCOMPARE(textOf(m_page.get(), "mcp-sidecar-path"), mcpsetup::sidecarExePath());
        // The status line stays hidden until an action has something to report.
        QVERIFY(m_page->findChild<QLabel *>(QStringLiteral("mcp-status"))->isHidden());
    }

    // Every page is built at start-up: the home folder is first read when the page is shown.
    // The HTTP note's command stays on one line at every width the note may get (from about
    // half the smallest window on).
    void theCommandIsNeverBroken()
    {
        auto *note = m_page->findChild<QLabel *>(QStringLiteral("mcp-http-note"));
        QVERIFY(note);
        // The note's text is laid out in a document of its own, with the same font, so that many
        // widths can be tried without resizing the page.
        QTextDocument document;
        document.setDefaultFont(note->font());
        document.setHtml(note->text());
        const QString plain = document.toPlainText();
        const qsizetype start = plain.indexOf(QStringLiteral("kelvo"));
        // `end` is the position of the last letter of the command, not one past it: "http" starts
        // at its "h", and 3 more lead to the "p". Hence the + 1 when the length is taken below.
        const qsizetype end = plain.indexOf(QStringLiteral("http"), start) + 3;
        QVERIFY(start >= 0 && end > start);
        // It reads (and is typed) as the command, whatever keeps it whole.
        QString shown = plain.mid(start, end - start + 1);
        // U+2060 is the word joiner, which has no width and forbids a break; U+00A0 is the
        // no-break space. With the first removed and the second made a plain space, what is left
        // must be the command as typed.
        shown.remove(QChar(0x2060));
        shown.replace(QChar(0x00a0), QLatin1Char(' '));
        QCOMPARE(shown, QStringLiteral("kelvo-ranth.exe --mcp-http"));
        // A text layout counts positions from the start of its block, the document from its own
        // start. With a block at 40 and the command at 52, the layout has to be asked for position
        // 12.
        const QTextBlock block = document.findBlock(int(start));
        const int from = int(start) - block.position();
        const int to = int(end) - block.position();
        // From the narrowest note that has room for the command on a line of its own: below
        // that (a wider fallback font) any layout has to break it.
        const int command =
            QFontMetrics(note->font()).horizontalAdvance(shown) + int(2 * document.documentMargin()) + 1;
        // Steps of 3 pixels up to 1000. The sweep starts at 260 or at the command's own width,
        // whichever is larger.
        for (int width = std::max(260, command); width <= 1000; width += 3) {
            document.setTextWidth(width);
            // Laid out now, not when first painted.
            document.documentLayout()->documentSize();
            // The first and the last letter must fall on the same line. As lines run in order,
            // everything between them is then on that line too.
            const QTextLayout *layout = block.layout();
            const QTextLine first = layout->lineForTextPosition(from);
            const QTextLine last = layout->lineForTextPosition(to);
            QVERIFY(first.isValid() && last.isValid());
            QVERIFY2(first.lineNumber() == last.lineNumber(),
                     qPrintable(QStringLiteral("broken at width %1").arg(width)));
        }
    }

    void firstLookWaitsForTheFirstShow()
    {
        // A second page beside the one from init(), not shown yet. It must have no rows, a
        // disabled bulk button and the "检测中…" label.
        McpServerPanel page;
        QVERIFY(page.findChildren<QFrame *>(QStringLiteral("mcp-row")).isEmpty());
        QVERIFY(!buttonOf(&page, "mcp-install-all")->isEnabled());
        QCOMPARE(textOf(&page, "mcp-discovering"), QStringLiteral("检测中…"));
        page.show();
        // Three rows for Claude Code and one for each of the six other clients. By then the
        // waiting label has to be gone from the page, not merely hidden.
        QTRY_COMPARE(page.findChildren<QFrame *>(QStringLiteral("mcp-row")).size(), 9);
        QVERIFY(buttonOf(&page, "mcp-install-all")->isEnabled());
        QVERIFY(!page.findChild<QLabel *>(QStringLiteral("mcp-discovering")));
    }

    void copiesReachTheClipboard()
    {
        QClipboard *clipboard = QGuiApplication::clipboard();
        // The click handler does its work before mouseClick() returns, so clipboard and status are
        // checked at once, without polling.
        QTest::mouseClick(buttonOf(card("codex"), "mcp-snippet"), Qt::LeftButton);
        QCOMPARE(clipboard->text(), mcpsetup::buildMcpServerSnippet(mcpsetup::ClientFormat::CodexToml));
        QCOMPARE(status(), QStringLiteral("TOML 配置片段已复制到剪贴板"));
        QTest::mouseClick(buttonOf(card("zed"), "mcp-snippet"), Qt::LeftButton);
        QCOMPARE(clipboard->text(), mcpsetup::buildMcpServerSnippet(mcpsetup::ClientFormat::Zed));
        QCOMPARE(status(), QStringLiteral("JSON 配置片段已复制到剪贴板"));
        QTest::mouseClick(buttonOf(card("claude-code"), "mcp-cli"), Qt::LeftButton);
        QCOMPARE(clipboard->text(), mcpsetup::claudeCodeCliCommand());
        QCOMPARE(status(), QStringLiteral("CLI 命令已复制: ") + mcpsetup::claudeCodeCliCommand());
        QTest::mouseClick(buttonOf(m_page.get(), "mcp-copy-path"), Qt::LeftButton);
        QCOMPARE(clipboard->text(), mcpsetup::sidecarExePath());
        // The path is copied in the system's own form, with backslashes on Windows, unlike the
        // forward slashes written into the config files.
        QVERIFY(clipboard->text().contains(QDir::separator()));
        QCOMPARE(status(), QStringLiteral("已复制程序路径: ") + mcpsetup::sidecarExePath());
        QVERIFY(statusSheet().contains(QLatin1String(theme::success())));
        // Copies leave the files and rows alone.
        QCOMPARE(stateOf("claude-code", 1), QStringLiteral("▲ 指向旧程序, 请重新接入"));
        QVERIFY(!QFileInfo::exists(home(".config/opencode/opencode.json")));
    }

    // A screen reader tells the copy buttons apart: each names the client whose snippet (or
    // command) it copies, where every card's button reads "复制 JSON 片段" alike.
    void copyButtonsNameTheirClient()
    {
        QStringList names;
        for (const QString id : {"claude-code", "claude-desktop", "codex", "cursor", "cline", "zed", "opencode"}) {
            QWidget *c = card(id);
            const QString client = textOf(c, "mcp-client-name");
            for (const char *copy : {"mcp-snippet", "mcp-cli"}) {
                QPushButton *button = buttonOf(c, copy);
                // Only the Claude Code card has a CLI button; for the others there is nothing to
                // check.
                if (!button)
                    continue;
                const QString name = krtest::accessibleName(button);
                // The accessible name keeps the button's visible text at the front and adds the
                // client's name to it.
                QVERIFY2(name.startsWith(button->text()) && name.contains(client), qPrintable(name));
                names << name;
            }
        }
        // Seven snippet buttons and one CLI button. The set drops duplicates, so equal sizes mean
        // that no two names are the same.
        QCOMPARE(names.size(), 8);
        QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), names.size());
    }

    // Takes three rows through the possible outcomes: a new file, an existing file that is backed
    // up and then cleaned again, and a write that fails. Status and row are checked right after
    // each click, as both are updated within it.
    void singleInstallAndRemove()
    {
        // Into a file that does not exist yet.
        QTest::mouseClick(buttonOf(row("cline", 0), "mcp-row-install"), Qt::LeftButton);
        QCOMPARE(status(), QStringLiteral("已接入 Cline · 新建配置文件 · 重启客户端生效"));
        QCOMPARE(stateOf("cline", 0), QStringLiteral("● 已接入"));
        QVERIFY(backupsOf(home(".cline/mcp.json")).isEmpty());

        // Into an existing file: backed up first.
        QTest::mouseClick(buttonOf(row("zed", 0), "mcp-row-install"), Qt::LeftButton);
        QCOMPARE(status(), QStringLiteral("已接入 Zed Editor · 原配置已备份 · 重启客户端生效"));
        QCOMPARE(stateOf("zed", 0), QStringLiteral("● 已接入"));
        QCOMPARE(buttonOf(row("zed", 0), "mcp-row-install")->text(), QStringLiteral("重新接入"));
        const QStringList backups = backupsOf(home(".config/zed/settings.json"));
        QCOMPARE(backups.size(), 1);
        // The file's full name, ".bak.", eight digits, an underscore and six digits, with room for
        // a further "_" and number at the end.
        QVERIFY(QRegularExpression(QStringLiteral("^settings\\.json\\.bak\\.\\d{8}_\\d{6}(_\\d+)?$"))
                    .match(backups.first())
                    .hasMatch());

        // Removing leaves the row in place: it goes back to not installed, and its remove button
        // is off again because there is nothing left to remove.
        QTest::mouseClick(buttonOf(row("zed", 0), "mcp-row-remove"), Qt::LeftButton);
        QCOMPARE(status(), QStringLiteral("已从 Zed Editor 取消接入"));
        QCOMPARE(stateOf("zed", 0), QStringLiteral("○ 未接入"));
        QVERIFY(!buttonOf(row("zed", 0), "mcp-row-remove")->isEnabled());

        // A folder that cannot be made: the failure is shown and the row stays as it was.
        QVERIFY(writeBytes(home(".config/opencode"), "a file where the folder belongs"));
        QTest::mouseClick(buttonOf(row("opencode", 0), "mcp-row-install"), Qt::LeftButton);
        QVERIFY2(status().startsWith(QStringLiteral("接入失败: ")), qPrintable(status()));
        QVERIFY(statusSheet().contains(QLatin1String(theme::danger())));
        QCOMPARE(stateOf("opencode", 0), QStringLiteral("○ 未接入"));
    }

    // Runs the two bulk buttons over the whole fixture and checks the files themselves, not only
    // the page: written entries are read back by a separate parser, and files that must not change
    // are compared byte for byte.
    void installAllThenRemoveAll()
    {
        MCPSETUP_REQUIRE_PYTHON();
        // Taken before the first click, to compare with afterwards: one file is broken, the other
        // already holds the current entry, and the bulk install has to skip both.
        const QByteArray broken = readBytes(home(".cursor/mcp.json"));
        const QByteArray desktop = readBytes(desktopConfig());
        QVERIFY(writeBytes(home(".config/opencode"), "a file where the folder belongs"));

        QTest::mouseClick(buttonOf(m_page.get(), "mcp-install-all"), Qt::LeftButton);
        // Installed: Claude Code ×3, Codex, Cline, Zed; skipped: ours already and the broken
        // file; failed: OpenCode, whose folder cannot be made.
        const QRegularExpression summary(
            QStringLiteral("^批量接入完成 · 成功 6 · 跳过 2 · 失败 1 \\((.+)\\) · 重启客户端生效$"));
        // The part in parentheses lists the failures and must name the path concerned. One failure
        // among successes shows in the warning colour rather than in the danger colour of a single
        // failed install.
        const QRegularExpressionMatch match = summary.match(status());
        QVERIFY2(match.hasMatch(), qPrintable(status()));
        QVERIFY2(match.captured(1).contains(home(".config/opencode")), qPrintable(match.captured(1)));
        QVERIFY(statusSheet().contains(QLatin1String(theme::warning())));

        QCOMPARE(readBytes(home(".cursor/mcp.json")), broken);
        QCOMPARE(readBytes(desktopConfig()), desktop);
        QCOMPARE(stateOf("cursor", 0), QStringLiteral("⚠ 配置文件异常"));
        QCOMPARE(stateOf("opencode", 0), QStringLiteral("○ 未接入"));

        // The six files the bulk install wrote. Those that init() had already created must each
        // have one backup; the default Claude Code file and Cline's were new, so they have none.
        const struct {
            const char *file;
            const char *kind;
            bool backedUp;
        } written[] = {
            {".claude-dev/.claude.json", "json", false},
            {".claude-dev-instance-2/.claude.json", "json", true},
            {".claude-dev-instance-10/.claude.json", "json", true},
            {".codex-dev/config.toml", "toml", true},
            {".cline/mcp.json", "json", false},
            {".config/zed/settings.json", "json", true},
        };
        for (const auto &w : written) {
            const QString path = home(QLatin1String(w.file));
            QJsonObject root;
            MCPSETUP_PARSE_WITH_PYTHON(root, path, QLatin1String(w.kind));
            QString command;
            // Three shapes of entry: Zed keeps it under "context_servers" with the program in
            // "command.path", Codex under "mcp_servers", and the rest under "mcpServers". If a
            // level is missing, the result is an empty string and the comparison below fails
            // instead of crashing.
            if (QLatin1String(w.file) == QLatin1String(".config/zed/settings.json"))
                command = root[QStringLiteral("context_servers")][QStringLiteral("kelvoranth-dev")]
                              [QStringLiteral("command")][QStringLiteral("path")]
                                  .toString();
            else if (QLatin1String(w.kind) == QLatin1String("toml"))
                command =
                    root[QStringLiteral("mcp_servers")][QStringLiteral("kelvoranth-dev")][QStringLiteral("command")]
                        .toString();
            else
                command =
                    root[QStringLiteral("mcpServers")][QStringLiteral("kelvoranth-dev")][QStringLiteral("command")]
                        .toString();
            QCOMPARE(command, sidecarCommand());
            QCOMPARE(backupsOf(path).size(), w.backedUp ? 1 : 0);
        }
        for (const QString id : {"claude-code", "codex", "cline", "zed"})
            QCOMPARE(stateOf(id, 0), QStringLiteral("● 已接入"));
        // The instance whose entry pointed at the old program now holds the current one: a bulk
        // install replaces old entries and doesn't skip them.
        QCOMPARE(stateOf("claude-code", 1), QStringLiteral("● 已接入"));

        QTest::mouseClick(buttonOf(m_page.get(), "mcp-remove-all"), Qt::LeftButton);
        // Seven: the six installed above and Claude Desktop, which was installed from the start.
        // The broken file and OpenCode hold no entry the page can see, so they count neither as
        // done nor as failed.
        QCOMPARE(status(), QStringLiteral("批量取消完成 · 成功 7 · 失败 0"));
        QVERIFY(statusSheet().contains(QLatin1String(theme::success())));
        for (const auto &w : written)
            QCOMPARE(mcpsetup::checkIntegration(home(QLatin1String(w.file)), w.kind == QByteArray("toml")
                                                                                 ? mcpsetup::ClientFormat::CodexToml
                                                                                 : mcpsetup::ClientFormat::Json)
                         .status,
                     0);
        QCOMPARE(readBytes(home(".cursor/mcp.json")), broken);

        // With nothing left to remove, the page says so in the plain text colour, neither as a
        // success nor as a failure.
        QTest::mouseClick(buttonOf(m_page.get(), "mcp-remove-all"), Qt::LeftButton);
        QCOMPARE(status(), QStringLiteral("没有已接入的目标需要取消"));
        QVERIFY(statusSheet().contains(QLatin1String(theme::textSecondary())));
    }

    // An entry pointing at an old program counts as installed for removal.
    void removeAllTakesOldEntriesToo()
    {
        // The fixture holds two entries of ours: the old one in instance 2 and the current one of
        // Claude Desktop.
        QTest::mouseClick(buttonOf(m_page.get(), "mcp-remove-all"), Qt::LeftButton);
        QCOMPARE(status(), QStringLiteral("批量取消完成 · 成功 2 · 失败 0"));
        QCOMPARE(stateOf("claude-code", 1), QStringLiteral("○ 未接入"));
        QCOMPARE(stateOf("claude-desktop", 0), QStringLiteral("○ 未接入"));
        QVERIFY(readBytes(home(".claude-dev-instance-2/.claude.json")).contains("\"keep\""));
    }

    void rowsFollowFilesEditedWhileAway()
    {
        // The files change while the page is hidden, and showing it again must be enough to bring
        // the rows up to date. Each edit moves a row into another state: not installed to
        // installed, broken to not installed, installed to broken.
        m_page->hide();
        QVERIFY(writeBytes(home(".cline/mcp.json"), ourEntry(sidecarCommand()).toUtf8()));
        QVERIFY(writeBytes(home(".cursor/mcp.json"), R"({"mcpServers": {}})"));
        QVERIFY(writeBytes(desktopConfig(), "{ not json"));
        m_page->show();
        // Polled, since the new look at the files ends some time after show() returns.
        QTRY_COMPARE(stateOf("cline", 0), QStringLiteral("● 已接入"));
        QTRY_COMPARE(stateOf("cursor", 0), QStringLiteral("○ 未接入"));
        QTRY_COMPARE(stateOf("claude-desktop", 0), QStringLiteral("⚠ 配置文件异常"));
        QVERIFY(!buttonOf(row("claude-desktop", 0), "mcp-row-install")->isEnabled());
    }

    // `program` and `role` go to placeSidecar(), `pattern` is matched against the final status
    // line, and `danger` tells whether that line has the danger or the success colour. The
    // patterns are anchored at both ends except for "missing", where the rest is the system's own
    // error text.
    void selfTest_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("role");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("danger");
        QTest::newRow("real sidecar") << QStringLiteral(KR_REAL_SIDECAR) << QStringList()
                                      << QStringLiteral("^✓ 链路正常 — 21 个工具, 协议 2024-11-05, 耗时 \\d+ms$")
                                      << false;
        // An empty program makes placeSidecar() put nothing there, so the process can't even be
        // started.
        QTest::newRow("missing") << QString() << QStringList()
                                 << QStringLiteral("^✗ 无法启动 MCP sidecar 子进程 \\(kelvoranth-mcp\\):.+") << true;
        QTest::newRow("exits at once") << krtest::helperProgram() << QStringList{"mcp-exit", "3"}
                                       << QStringLiteral("^✗ MCP 子进程提前退出或响应异常 \\(initialize=✗ "
                                                         "tools/list=✗\\)$")
                                       << true;
        // The page gives up by itself after 8000 ms, well inside the 30 seconds the case waits for
        // the button.
        QTest::newRow("never answers") << krtest::helperProgram() << QStringList{"mcp-silent"}
                                       << QStringLiteral("^✗ MCP 握手超时\\(8000ms\\)$") << true;
    }
    void selfTest()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, role);
        QFETCH(QString, pattern);
        QFETCH(bool, danger);
        // The page is already on screen, so it has to look for the sidecar when the button is
        // clicked, not when it is built.
        QVERIFY(placeSidecar(program, role));
        // Puts the real sidecar back however the case ends, as a failed check returns early. Other
        // cases, such as screenshots(), run the self-test as well.
        const auto restore = qScopeGuard([] { placeSidecar(QStringLiteral(KR_REAL_SIDECAR)); });

        // A timer on the GUI thread keeps its pace while the self-test waits for the child.
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longestGap = 0;
        QTimer beat;
        beat.setInterval(20);
        // Records the longest time between two beats. Beats at 20, 40 and 340 ms give gaps of 20,
        // 20 and 300, so longestGap is 300. The lambda refers to local variables, which is sound
        // because the timer is declared after them and is destroyed first.
        connect(&beat, &QTimer::timeout, this, [&] {
            const qint64 now = clock.elapsed();
            longestGap = qMax(longestGap, now - last);
            last = now;
        });

        QPushButton *probe = buttonOf(m_page.get(), "mcp-probe");
        clock.start();
        beat.start();
        QTest::mouseClick(probe, Qt::LeftButton);
        // Checked before any events are processed: the click itself must disable the button and
        // set the message, so that no second run can begin.
        QVERIFY(!probe->isEnabled());
        QCOMPARE(status(), QStringLiteral("正在 spawn MCP 子进程握手…"));
        // A second click while it runs starts nothing.
        QTest::mouseClick(probe, Qt::LeftButton);
        // The button coming back is the sign that the self-test is over and its result is in the
        // status line. QTRY keeps the event loop turning, which also lets the timer beat.
        QTRY_VERIFY_WITH_TIMEOUT(probe->isEnabled(), 30000);
        beat.stop();
        QVERIFY2(QRegularExpression(pattern).match(status()).hasMatch(), qPrintable(status()));
        QVERIFY(statusSheet().contains(QLatin1String(danger ? theme::danger() : theme::success())));
        // The window answered throughout: far below the seconds the child was waited for.
        QVERIFY2(longestGap < 1500, qPrintable(QString::number(longestGap)));
    }

#ifndef Q_OS_WIN
    // The badge of a copy of the program outside any build folder: released, unless the
    // development switch is set.
    void badgeFollowsTheBuildKind()
    {
        // Whether a program counts as a development build also depends on the path it runs from. A
        // temporary folder may itself lie below a build-like folder, so the first candidate whose
        // path is not taken for one is used.
        QString place;
        for (const QString &candidate : {QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp")}) {
            if (!mcpsetup::devBuildFromPath(candidate + QStringLiteral("/KelvoRanth/x"))) {
                place = candidate;
                break;
            }
        }
        if (place.isEmpty())
            QSKIP("every temporary folder lies inside a build-like folder");
        QTemporaryDir dir(place + QStringLiteral("/kr-badge-XXXXXX"));
        QVERIFY(dir.isValid());
        const QString program = dir.filePath(QStringLiteral("KelvoRanth/kelvo-ranth"));
        QVERIFY(QDir().mkpath(QFileInfo(program).absolutePath()));
        // The test program copies itself and runs the copy, because the location of the running
        // program is what decides. The temporary folder removes the copy when the case ends.
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
        const auto run = [&](bool devSwitch) {
            QProcess process;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // initTestCase() set this variable for the whole process and a child would inherit it,
            // so it is taken out first and put back only when the switch is to be tested.
            environment.remove(QStringLiteral("KELVORANTH_DEV"));
            if (devSwitch)
                environment.insert(QStringLiteral("KELVORANTH_DEV"), QStringLiteral("1"));
            process.setProcessEnvironment(environment);
            process.start(program, {QStringLiteral("--badge-report")});
            // A child that hangs is killed after 30 seconds. Its output is then empty or
            // incomplete, parsing gives an empty object, and the comparisons below fail.
            if (!process.waitForFinished(30000)) {
                process.kill();
                process.waitForFinished(1000);
            }
            return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
        };
        const QJsonObject released = run(false);
        QCOMPARE(released.value("text").toString(), QStringLiteral("● 生产构建"));
        QCOMPARE(released.value("toolTip").toString(), QStringLiteral("正式版, entry name = \"kelvoranth\"。"));
        QVERIFY(released.value("styleSheet").toString().contains(QLatin1String(theme::success())));
        // Same copy, same place, only the variable differs: the switch alone has to turn the badge
        // into the development one.
        const QJsonObject dev = run(true);
        QCOMPARE(dev.value("text").toString(), QStringLiteral("● 开发构建"));
        QCOMPARE(dev.value("toolTip").toString(),
                 QStringLiteral("本地编译版, entry name = \"kelvoranth-dev\" (与生产版隔离, 可同时挂)。"));
        QVERIFY(dev.value("styleSheet").toString().contains(QLatin1String(theme::warning())));
    }

    // Pictures of the page with rows in all four states and a self-test message, both themes.
    void screenshots()
    {
        const QString folder = QStringLiteral(KR_BINARY_DIR "/screenshots/mcp");
        QVERIFY(QDir().mkpath(folder));
        for (const char *mode : {"light", "dark"}) {
            // The theme is set and applied before showPage() builds a new page, so the page from
            // init(), built in the light theme, is not the one in the pictures.
            Singleton<SettingsService>::instance().setThemeMode(QLatin1String(mode));
            theme::applyToApplication();
            showPage();
            // Run to its end so that the picture shows the result and an enabled button, not the
            // message of a running test.
            QTest::mouseClick(buttonOf(m_page.get(), "mcp-probe"), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(buttonOf(m_page.get(), "mcp-probe")->isEnabled(), 30000);
            QVERIFY(m_page->grab().save(QStringLiteral("%1/mcp-%2.png").arg(folder, QLatin1String(mode))));
            // Further down: the broken file's row.
            m_page->findChild<QScrollArea *>(QStringLiteral("mcp-clients"))->ensureWidgetVisible(card("cline"));
            QVERIFY(m_page->grab().save(QStringLiteral("%1/mcp-%2-rows.png").arg(folder, QLatin1String(mode))));
        }
        // The settings object is shared by the whole program and outlives this case, so the light
        // theme set in initTestCase() is put back.
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
        theme::applyToApplication();
    }
#endif
};

int main(int argc, char *argv[])
{
    // Has to come before the QApplication below, since badgeReport() makes its own and a process
    // can have only one. It also keeps the switch away from Qt Test, which would not know it.
    if (argc > 1 && std::strcmp(argv[1], "--badge-report") == 0)
        return badgeReport(argc, argv);
    QApplication app(argc, argv);
    // Fixes the font resolution at 96 dpi whatever the screen reports, so that text widths and row
    // heights do not vary with the display.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestMcpServerPanel test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mcpserverpanel.moc"
