// The Codex TOML edit: this build's table is dropped and appended afresh, every other
// line survives byte for byte, and the check reads the table's command line.
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "mcp/codextoml.h"
#include "mcp/mcpsetup.h"
#include "mcp/mcpsetupinternal.h"
#include "mcpsetuptestsupport.h"

using namespace kelvoranth::mcpsetup;
using namespace mcpsetuptest;

namespace {

// "$E" is this build's entry name, "$P" the configured sidecar path, "$N" a line ending.
QByteArray expand(const char *text, const char *lineEnding = "\n")
{
    // Only the three marks are replaced. A plain "\n" in `text` stays a line feed whatever
    // `lineEnding` says, so a text meant for CRLF has to write $N at every line end, as ourTable
    // does.
    QString s = QString::fromUtf8(text);
    s.replace(QStringLiteral("$E"), serverEntryName());
    s.replace(QStringLiteral("$P"), configuredSidecarPath());
    s.replace(QStringLiteral("$N"), QString::fromLatin1(lineEnding));
    return s.toUtf8();
}

// The exact three lines an install appends, each closed with the given ending. The tests use them
// both as expected output and as input for removal and check, so a change in what the installer
// writes has to be made here too.
QByteArray ourTable(const char *lineEnding = "\n")
{
    return expand("[mcp_servers.$E]$Ncommand = \"$P\"$Nargs = []$N", lineEnding);
}

// The path comes in by value because QString::replace changes the string in place; the caller's
// copy keeps its forward slashes.
QString backslashed(QString path)
{
    return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

} // namespace

// Tests of the reader, the install, the removal and the check. The last three write a
// configuration file into a fresh temporary folder, make the call and compare the bytes left
// behind. Where python3 is installed its TOML parser gives a second opinion on the result; without
// it the byte comparisons still run. One interpreter, held in `m_python`, serves the whole class.
// The slots do not depend on each other's files, so they may run alone or in any order.
class TestCodexToml : public QObject
{
    Q_OBJECT
    PythonParser m_python;

    // Reads a file with Python and hands a failure back as data: an object with the single key
    // "<error>". A comparison with the expected content then fails and prints the reason, and
    // removal can look for that key. The macro MCPSETUP_PARSE_WITH_PYTHON does not fit here, since
    // QVERIFY2 leaves by a bare return and this function has a value to return.
    QJsonObject pythonToml(const QString &path)
    {
        QJsonObject parsed;
        QString error;
        parsed = m_python.parse(path, QStringLiteral("toml"), &error);
        if (!error.isEmpty())
            qWarning("%s", qPrintable(error));
        return error.isEmpty() ? parsed : QJsonObject{{"<error>", error}};
    }

    // Takes our server out of a parsed file so that the states before and after an install can be
    // compared. `mcp_servers` goes as well once nothing else is in it: a file holding only model =
    // "o3" has no such key before the install and has one with our entry after it, and both must
    // reduce to the same object.
    static QJsonObject withoutOurs(QJsonObject root)
    {
        QJsonObject servers = root.value("mcp_servers").toObject();
        servers.remove(serverEntryName());
        if (servers.isEmpty())
            root.remove("mcp_servers");
        else
            root.insert("mcp_servers", servers);
        return root;
    }

private slots:
    // Qt Test runs no test function after a failed initTestCase, so a missing sidecar shows up as
    // this one message and not as a row of wrong states.
    void initTestCase() { QVERIFY2(QFileInfo(sidecarExePath()).isFile(), "the test folder carries a sidecar"); }

    // Qt Test runs this before readerCutsHeaders and then calls that once per row. Each QFETCH
    // there must use the column name and the type declared here.
    void readerCutsHeaders_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<bool>("arrayTable");
        QTest::newRow("plain") << "[mcp_servers.kelvoranth]" << QStringList{"mcp_servers", "kelvoranth"} << false;
        QTest::newRow("indented, spaced")
            << "  [ mcp_servers . kelvoranth ]  " << QStringList{"mcp_servers", "kelvoranth"} << false;
        // A dot inside quotes belongs to the name: 'kelvo.ranth' is one part, while the dot
        // between the two quoted strings separates them. Either kind of quote is stripped.
        QTest::newRow("quoted parts") << "[\"mcp_servers\".'kelvo.ranth']" << QStringList{"mcp_servers", "kelvo.ranth"}
                                      << false;
        // The header text is [a."b\"]. The backslash does not protect the quote after it, so the
        // string closes there and the second part is b followed by one backslash.
        QTest::newRow("no escapes in quotes") << "[a.\"b\\\"]" << QStringList{"a", "b\\"} << false;
        QTest::newRow("array table") << "[[mcp_servers.kelvoranth]]" << QStringList{"mcp_servers", "kelvoranth"}
                                     << true;
        // Empty parts are kept and counted: the two dots give three parts. A path therefore
        // matches ours only when its parts line up one by one.
        QTest::newRow("empty parts") << "[a..]" << QStringList{"a", "", ""} << false;
        // An empty name gives a list with one empty string. The empty list is what a header
        // without its closing bracket gives, as in the next two rows.
        QTest::newRow("empty name") << "[]" << QStringList{""} << false;
        // The line still opens a section of its own, since the test asks for exactly one, but its
        // path is empty and so cannot match our entry.
        QTest::newRow("no closing bracket") << "[mcp_servers.kelvoranth" << QStringList() << false;
        // The two opening brackets alone decide the array flag; the missing second closing bracket
        // only empties the path.
        QTest::newRow("array without closing") << "[[a]" << QStringList() << true;
        // The name runs to the last closing bracket of the line, here the one inside the comment,
        // so the second part becomes "b] # see [x".
        QTest::newRow("comment with a bracket") << "[a.b] # see [x]" << QStringList{"a", "b] # see [x"} << false;
    }
    void readerCutsHeaders()
    {
        QFETCH(QString, header);
        QFETCH(QStringList, path);
        QFETCH(bool, arrayTable);
        // The header stands between an ordinary line before it and one after it, which shows that
        // the text before the first header goes to the preamble and that the header opens the
        // section.
        const TomlDoc doc = tomlParse("x = 1\n" + header + "\nk = 2\n");
        QCOMPARE(doc.lineEnding, QStringLiteral("\n"));
        QCOMPARE(doc.preamble, QStringList{"x = 1"});
        QCOMPARE(doc.sections.size(), 1);
        QCOMPARE(doc.sections.at(0).path, path);
        QCOMPARE(doc.sections.at(0).isArrayTable, arrayTable);
        // A section keeps its header as its first line, exactly as written. The empty last string
        // is what follows the final line feed; thanks to it, joining the lines with the line
        // ending gives back the same text, including whether it ended in a line feed.
        QCOMPARE(doc.sections.at(0).lines, QStringList({header, "k = 2", ""}));
    }

    void readerKeepsLinesAndEndings()
    {
        // This text has both kinds of ending. It counts as CRLF and is cut only at CRLF pairs, so
        // the value with the lone line feed stays one element of the list.
        const TomlDoc crlf = tomlParse("a = 1\r\nb = \"x\ny\"\r\n[t]\r\n");
        QCOMPARE(crlf.lineEnding, QStringLiteral("\r\n"));
        QCOMPARE(crlf.preamble, QStringList({"a = 1", "b = \"x\ny\""})); // a lone line feed stays inside its line
        QCOMPARE(crlf.sections.at(0).lines, QStringList({"[t]", ""}));
        // Empty text is one empty line, not zero lines, so code that joins or trims the preamble
        // meets a list with one element here.
        const TomlDoc empty = tomlParse(QString());
        QCOMPARE(empty.preamble, QStringList{QString()});
        QVERIFY(empty.sections.isEmpty());
    }

    // Each row gives a whole file before and after. The expected file has our table last with
    // exactly one blank line above it, or no blank line when nothing else is left in the file.
    void install_data()
    {
        QTest::addColumn<QByteArray>("initial");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<bool>("validToml"); // false where the input defines our server outside a header

        QTest::newRow("missing file") << kAbsent << ourTable() << false << true;
        QTest::newRow("empty file") << QByteArray() << ourTable() << false << true;
        // The blank lines at the end, the one made of two spaces included, shrink to a single one
        // before our table. The Chinese comment shows that text outside ASCII comes through as the
        // same UTF-8 bytes.
        QTest::newRow("settings, trailing blank lines")
            << QByteArray("# 中文注释\nmodel = \"o3\"\n\n\n  \n") << "# 中文注释\nmodel = \"o3\"\n\n" + ourTable()
            << false << true;
        // Two line endings are added here: one to finish the last line, one for the blank line.
        // Without the first, our header would land on the same line as the model setting.
        QTest::newRow("no final line ending")
            << QByteArray("model = \"o3\"") << "model = \"o3\"\n\n" + ourTable() << false << true;
        // A section reaches from its header to the next one. The blank line and the comment after
        // our args line therefore go with our table, while the note just above our header belongs
        // to the table before it and stays.
        QTest::newRow("ours in the middle")
            << expand("# top\nmodel = \"o3\"\n\n[mcp_servers.other]\ncommand = \"npx\"\n# note above our header\n"
                      "[mcp_servers.$E]\ncommand = \"C:/Old/kelvoranth-mcp.exe\"\nargs = []\n\n# ours until the next "
                      "header\n"
                      "[profiles.fast]\nmodel = \"mini\"   # kept as written\n")
            << "# top\nmodel = \"o3\"\n\n[mcp_servers.other]\ncommand = \"npx\"\n# note above our header\n"
               "[profiles.fast]\nmodel = \"mini\"   # kept as written\n\n" +
                   ourTable()
            << true << true;
        // Every table whose path begins with our two parts is dropped, so the env table goes along
        // with its parent. Left behind, it would attach the old variables to the newly written
        // entry.
        QTest::newRow("sub-table dropped too")
            << expand("[mcp_servers.$E]\ncommand = \"x\"\n[mcp_servers.$E.env]\nKEY = \"v\"\n[other]\na = 1\n")
            << "[other]\na = 1\n\n" + ourTable() << true << true;
        // Our table is recognised by its parsed path, not by its text, so quotes and blanks in the
        // header make no difference.
        QTest::newRow("quoted, spaced header")
            << expand("[ \"mcp_servers\" . '$E' ]\ncommand = \"x\"\n[z]\n") << "[z]\n\n" + ourTable() << true << true;
        // The same path in double brackets is an array table and does not count as ours: it stays,
        // `replaced` is false and our table is appended after it. TOML does not allow one name to
        // be both, hence no Python check for this row.
        QTest::newRow("array of tables stays")
            << expand("[[mcp_servers.$E]]\nname = \"x\"\n")
            << expand("[[mcp_servers.$E]]\nname = \"x\"\n\n") + ourTable() << false << false;
        // The inner line begins with a bracket like a header does. Wherever the reader cuts the
        // text, the pieces are written back in their order and unchanged, so the array comes out
        // whole.
        QTest::newRow("inner array line")
            << QByteArray("[tools]\nlist = [\n  [\"a\", \"b\"],\n]\n")
            << "[tools]\nlist = [\n  [\"a\", \"b\"],\n]\n\n" + ourTable() << false << true;
        QTest::newRow("header comment with bracket")
            << expand("[mcp_servers.$E] # see [docs]\ncommand = \"x\"\n")
            << expand("[mcp_servers.$E] # see [docs]\ncommand = \"x\"\n\n") + ourTable() << false << false;
        // Only headers are looked at. This key line belongs to the preamble and is kept like any
        // other setting.
        QTest::newRow("dotted keys are not recognised")
            << expand("mcp_servers.$E.command = \"x\"\n") << expand("mcp_servers.$E.command = \"x\"\n\n") + ourTable()
            << false << false;
        // The appended table takes over the file's CRLF. The file already ends in one blank line,
        // so no second one is added.
        QTest::newRow("crlf stays crlf")
            << QByteArray("model = \"o3\"\r\n\r\n[mcp_servers.other]\r\ncommand = \"npx\"\r\n\r\n")
            << "model = \"o3\"\r\n\r\n[mcp_servers.other]\r\ncommand = \"npx\"\r\n\r\n" + ourTable("\r\n") << false
            << true;
        QTest::newRow("crlf with ours replaced") << expand("[mcp_servers.$E]$Ncommand = \"x\"$N[a]$Nb = 1$N", "\r\n")
                                                 << "[a]\r\nb = 1\r\n\r\n" + ourTable("\r\n") << true << true;
    }
    void install()
    {
        QFETCH(QByteArray, initial);
        QFETCH(QByteArray, expected);
        QFETCH(bool, replaced);
        QFETCH(bool, validToml);
        QTemporaryDir dir(QDir::homePath() + QStringLiteral("/caseXXXXXX"));
        // In the "missing file" row nothing has created the .codex folder, so the install has to
        // make it. The separators are native because the path is compared with the result and with
        // the log line.
        const QString path = QDir::toNativeSeparators(dir.path() + QStringLiteral("/.codex/config.toml"));
        if (initial != kAbsent)
            QVERIFY(writeBytes(path, initial));
        // An existing but empty file is treated like a missing one: there is nothing to save, so
        // no backup is made and the log says "(new file)".
        const bool backupExpected = initial != kAbsent && !initial.isEmpty();
        // This is also a check: Qt Test fails the row when no such message arrives. It has to be
        // registered before the call that logs. The entry name and the path are escaped because
        // dots and backslashes have a meaning in a regular expression.
        QTest::ignoreMessage(
            QtInfoMsg,
            QRegularExpression(
                QStringLiteral("^\\[mcpsetup\\] install OK \\(toml\\) · entry=%1 · path=%2 · replaced=%3 · backup=%4$")
                    .arg(QRegularExpression::escape(serverEntryName()), QRegularExpression::escape(path),
                         replaced ? "yes" : "no",
                         backupExpected ? backupPattern(path) : QStringLiteral("\\(new file\\)"))));

        const InstallResult result = installToFile(path, ClientFormat::CodexToml);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.path, path);
        QCOMPARE(result.replaced, replaced);
        QCOMPARE(readBytes(path), expected);
        if (backupExpected)
            QCOMPARE(readBytes(result.backupPath), initial);
        else
            QCOMPARE(result.backupPath, QString());
        // The check must recognise what the installer has just written, also in the rows where an
        // older definition of our server is still in the file.
        QCOMPARE(checkIntegration(path, ClientFormat::CodexToml).status, 1);

        // A plain return and not QSKIP: the byte comparisons above have already passed, and
        // skipping would hide that in the report.
        if (!validToml || python().isEmpty())
            return;
        const QJsonObject after = pythonToml(path);
        // The whole entry is compared, so a key left over from the old table would fail as well.
        // The outer parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(after.value("mcp_servers").toObject().value(serverEntryName()).toObject(),
                 (QJsonObject{{"command", configuredSidecarPath()}, {"args", QJsonArray()}}));
        // The backup holds the file as it was before the install, so it serves as the earlier
        // state here.
        if (backupExpected) // everything but our table reads as before
            QCOMPARE(withoutOurs(after), withoutOurs(pythonToml(result.backupPath)));
    }

    void removal_data()
    {
        QTest::addColumn<QByteArray>("initial");
        QTest::addColumn<QByteArray>("expected"); // equal to initial when nothing is removed
        QTest::addColumn<bool>("removed");
        QTest::newRow("missing file") << kAbsent << kAbsent << false;
        QTest::newRow("empty file") << QByteArray() << QByteArray() << false;
        // With nothing of ours in the file, not even the blank lines at its end are tidied; the
        // bytes stay as they were.
        QTest::newRow("no tables") << QByteArray("model = \"o3\"\n\n\n") << QByteArray("model = \"o3\"\n\n\n") << false;
        QTest::newRow("other tables only") << QByteArray("[mcp_servers.other]\ncommand = \"x\"")
                                           << QByteArray("[mcp_servers.other]\ncommand = \"x\"") << false;
        // The file is emptied but not deleted, even when our table was all it held.
        QTest::newRow("ours alone") << ourTable() << QByteArray() << true;
        // Both of our tables go, together with the blank line that closed the second. The blank
        // line above our header belongs to the other server's table and stays. The blank lines at
        // the end of the file are cut, so "q = 2" keeps one line ending.
        QTest::newRow("ours between others")
            << expand("a = 1\n\n[mcp_servers.other]\ncommand = \"x\"\n\n[mcp_servers.$E]\ncommand = \"$P\"\n"
                      "[mcp_servers.$E.env]\nK = \"v\"\n\n[z]\nq = 2\n\n\n")
            << QByteArray("a = 1\n\n[mcp_servers.other]\ncommand = \"x\"\n\n[z]\nq = 2\n") << true;
        // The blank line an install puts above our table goes too, because it now stands at the
        // end of the file.
        QTest::newRow("ours last") << "a = 1\n\n" + ourTable() << QByteArray("a = 1\n") << true;
        QTest::newRow("crlf") << "a = 1\r\n\r\n" + ourTable("\r\n") + "[z]\r\n"
                              << QByteArray("a = 1\r\n\r\n[z]\r\n") << true;
    }
    void removal()
    {
        QFETCH(QByteArray, initial);
        QFETCH(QByteArray, expected);
        QFETCH(bool, removed);
        QTemporaryDir dir(QDir::homePath() + QStringLiteral("/caseXXXXXX"));
        const QString path = dir.path() + QStringLiteral("/config.toml");
        if (initial != kAbsent)
            QVERIFY(writeBytes(path, initial));
        if (removed)
            QTest::ignoreMessage(QtInfoMsg,
                                 QRegularExpression(QStringLiteral("^\\[mcpsetup\\] remove OK \\(toml\\) · entry=%1 · "
                                                                   "path=%2 · backup=%3$")
                                                        .arg(QRegularExpression::escape(serverEntryName()),
                                                             QRegularExpression::escape(path), backupPattern(path))));
        const InstallResult result = removeFromFile(path, ClientFormat::CodexToml);
        // Finding nothing to remove, or no file at all, still counts as success; `replaced` tells
        // whether a table was really taken out.
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.replaced, removed);
        // A removal must not create the file when it was missing.
        QCOMPARE(QFileInfo::exists(path), expected != kAbsent);
        if (expected != kAbsent)
            QCOMPARE(readBytes(path), expected);
        if (removed) {
            QCOMPARE(readBytes(result.backupPath), initial);
            QCOMPARE(checkIntegration(path, ClientFormat::CodexToml).status, 0);
            if (!python().isEmpty() && !expected.isEmpty())
                QVERIFY(!pythonToml(path).contains("<error>"));
        } else {
            // The folder is listed as well as the result read, so a backup made but not reported
            // would also fail.
            QCOMPARE(result.backupPath, QString());
            QCOMPARE(backupsOf(path), QStringList());
        }
    }

    // The status is 0 when the file or our table is missing, 1 when the table's command is this
    // build's sidecar, and 2 when the table is there but its command is absent, unreadable or
    // another path. `command` is what was read, also when it does not match.
    void check_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("command");
        const QString p = configuredSidecarPath();
        const QString b = backslashed(p);
        QString doubled = b;
        doubled.replace(QLatin1String("\\"), QLatin1String("\\\\"));
        // What the escape rule makes of single backslashes: "\t" and "\n" turn into control
        // characters, every other pair loses its backslash.
        QString mangled;
        // Works out the expected text by the rule above. For C:\Tools\new the pair \T becomes T
        // and \n becomes a line feed, giving "C:Tools", a line feed and "ew".
        for (int i = 0; i < b.size(); ++i) {
            // A backslash at the very end has no partner and is copied as it is; the test also
            // keeps the ++i below inside the string.
            if (b.at(i) != QLatin1Char('\\') || i + 1 == b.size()) {
                mangled += b.at(i);
                continue;
            }
            // The increment uses up the second character of the pair, so of two backslashes in a
            // row one is left.
            const QChar next = b.at(++i);
            mangled += next == QLatin1Char('t') ? QChar('\t') : next == QLatin1Char('n') ? QChar('\n') : next;
        }

        QTest::newRow("missing") << kAbsent << 0 << QString();
        QTest::newRow("empty") << QByteArray() << 0 << QString();
        QTest::newRow("no table of ours") << QByteArray("[mcp_servers.other]\ncommand = \"x\"\n") << 0 << QString();
        // An install drops our sub-tables, but the check wants the table itself: a command under
        // env does not count, even with the right path.
        QTest::newRow("sub-table only") << expand("[mcp_servers.$E.env]\ncommand = \"$P\"\n") << 0 << QString();
        QTest::newRow("array table only") << expand("[[mcp_servers.$E]]\ncommand = \"$P\"\n") << 0 << QString();
        QTest::newRow("ours") << ourTable() << 1 << p;
        // Between single quotes backslashes are plain text. The path is reported with them, yet
        // still counts as the same file as the configured one with forward slashes.
        QTest::newRow("literal string with backslashes") << expand("[mcp_servers.$E]\ncommand = '") + b.toUtf8() + "'\n"
                                                         << 1 << b;
        QTest::newRow("basic string with doubled backslashes")
            << expand("[mcp_servers.$E]\ncommand = \"") + doubled.toUtf8() + "\"\n"
            << 1 << b;
        // Here the separators are lost to the escape rule, so the path no longer names the
        // sidecar.
        QTest::newRow("basic string with single backslashes")
            << expand("[mcp_servers.$E]\ncommand = \"") + b.toUtf8() + "\"\n"
            << 2 << mangled;
        QTest::newRow("comment after the value")
            << expand("[mcp_servers.$E]\ncommand = \"$P\"   # the sidecar\n") << 1 << p;
        QTest::newRow("commented-out line skipped")
            << expand("[mcp_servers.$E]\n# command = \"C:/Old/x.exe\"\n  command=\"$P\"\n") << 1 << p;
        QTest::newRow("quoted key") << expand("[mcp_servers.$E]\n\"command\" = '$P'\n") << 1 << p;
        // The second line would match, but reading stops at the first command.
        QTest::newRow("first command wins")
            << expand("[mcp_servers.$E]\ncommand = \"C:/Old/x.exe\"\ncommand = \"$P\"\n") << 2 << "C:/Old/x.exe";
        QTest::newRow("no command line") << expand("[mcp_servers.$E]\nargs = []\n") << 2 << QString();
        QTest::newRow("command of the next table ignored")
            << expand("[mcp_servers.$E]\nargs = []\n[mcp_servers.other]\ncommand = \"$P\"\n") << 2 << QString();
        QTest::newRow("array value") << expand("[mcp_servers.$E]\ncommand = [\"$P\"]\n") << 2 << QString();
        // One quote character cannot both open and close a string, so no value is read.
        QTest::newRow("lone quote") << expand("[mcp_servers.$E]\ncommand = '\n") << 2 << QString();
        QTest::newRow("unclosed literal") << expand("[mcp_servers.$E]\ncommand = '$P\n") << 2 << QString();
        // Unlike the literal string in the row above, a double-quoted value without its end is
        // taken up to the end of the line.
        QTest::newRow("unclosed basic runs to the end") << expand("[mcp_servers.$E]\ncommand = \"$P\n") << 1 << p;
        QTest::newRow("escapes") << expand("[mcp_servers.$E]\ncommand = \"a\\tb\\nc\\\"d\\\\\"\n") << 2
                                 << "a\tb\nc\"d\\";
        QTest::newRow("trailing backslash kept") << expand("[mcp_servers.$E]\ncommand = \"ab\\\n") << 2 << "ab\\";
        QTest::newRow("empty value") << expand("[mcp_servers.$E]\ncommand =\n") << 2 << QString();
        QTest::newRow("moved copy") << expand("[mcp_servers.$E]\ncommand = \"C:/Old/kelvoranth-mcp.exe\"\n") << 2
                                    << "C:/Old/kelvoranth-mcp.exe";
        // The carriage return must not stick to the value, or the path would not match.
        QTest::newRow("crlf") << ourTable("\r\n") << 1 << p;
    }
    void check()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, status);
        QFETCH(QString, command);
        QTemporaryDir dir(QDir::homePath() + QStringLiteral("/caseXXXXXX"));
        const QString path = dir.path() + QStringLiteral("/config.toml");
        if (content != kAbsent)
            QVERIFY(writeBytes(path, content));
        const IntegrationState state = checkIntegration(path, ClientFormat::CodexToml);
        QCOMPARE(state.status, status);
        QCOMPARE(state.command, command);
        // The check only reads: the file must hold the same bytes afterwards.
        if (content != kAbsent)
            QCOMPARE(readBytes(path), content);
    }

    // Installs twice, then removes. The original comes back exactly because it ends in a single
    // line ending; blank lines at the end would have been cut on the way.
    void installThenRemoveRestoresTheFile()
    {
        QTemporaryDir dir(QDir::homePath() + QStringLiteral("/caseXXXXXX"));
        const QString path = dir.path() + QStringLiteral("/config.toml");
        const QByteArray original(
            "# Codex settings\r\nmodel = \"o3\"\r\n\r\n[mcp_servers.other]\r\ncommand = \"npx\"\r\n");
        QVERIFY(writeBytes(path, original));
        QVERIFY(installToFile(path, ClientFormat::CodexToml).ok);
        const InstallResult again = installToFile(path, ClientFormat::CodexToml);
        QVERIFY(again.ok);
        QVERIFY(again.replaced);
        // The second install replaces the table of the first, so there is still one table and one
        // blank line above it.
        QCOMPARE(readBytes(path), original + "\r\n" + ourTable("\r\n"));
        QVERIFY(removeFromFile(path, ClientFormat::CodexToml).replaced);
        QCOMPARE(readBytes(path), original);
        // Each of the three calls found a file with content and saved a copy. They can fall within
        // the same second, so the names need the extra number that backupPattern allows for.
        QCOMPARE(backupsOf(path).size(), 3);
    }
};

// The tests need no window, so this main creates only a QCoreApplication. The .moc include must
// follow because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestCodexToml)
#include "tst_codextoml.moc"
