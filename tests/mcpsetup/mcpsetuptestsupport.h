#pragma once
// Small helpers of the installer's tests: files, backups and the independent parsers.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

namespace mcpsetuptest {

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

// Marks a case whose configuration file does not exist at all (unlike an empty one).
inline const QByteArray kAbsent = QByteArrayLiteral("<absent>");

// A regular expression for the name of a backup made of the file at `path`.
inline QString backupPattern(const QString &path)
{
    return QRegularExpression::escape(path) + QStringLiteral(R"(\.bak\.\d{8}_\d{6}(_\d+)?)");
}

// The backup copies beside a file, sorted by name.
inline QStringList backupsOf(const QString &path)
{
    const QFileInfo info(path);
    return QDir(info.absolutePath())
        .entryList({info.fileName() + QStringLiteral(".bak.*")}, QDir::Files | QDir::Hidden, QDir::Name);
}

// Everything under a folder (relative paths), to prove that nothing else was touched.
inline QStringList treeOf(const QString &folder)
{
    QStringList entries;
    const QDir root(folder);
    const QFileInfoList infos =
        root.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &info : infos) {
        entries.append(info.fileName());
        if (info.isDir() && !info.isSymLink())
            for (const QString &inner : treeOf(info.absoluteFilePath()))
                entries.append(info.fileName() + QLatin1Char('/') + inner);
    }
    return entries;
}

// A real symbolic link (QFile::link makes a shortcut file on Windows, which is no link).
inline bool makeSymbolicLink(const QString &target, const QString &link)
{
    if (!QFile::link(target, link))
        return false;
    if (QFileInfo(link).isSymbolicLink())
        return true;
    QFile::remove(link);
    return false;
}

inline QString python()
{
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

// Python's own parsers ("json" or "toml"), started once per test program since starting
// the interpreter costs far more than parsing: one request line in, one answer line out.
class PythonParser
{
public:
    ~PythonParser()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(1000);
            }
        }
    }

    // What Python read from the file, re-encoded as JSON; `error` tells why it could not.
    QJsonObject parse(const QString &path, const QString &kind, QString *error)
    {
        static const char script[] = "import json,sys,tomllib\n"
                                     "for line in sys.stdin:\n"
                                     "    kind, path = line.rstrip('\\n').split('\\t', 1)\n"
                                     "    try:\n"
                                     "        if kind == 'toml':\n"
                                     "            with open(path, 'rb') as f: data = tomllib.load(f)\n"
                                     "        else:\n"
                                     "            with open(path, encoding='utf-8') as f: data = json.load(f)\n"
                                     "        print(json.dumps({'ok': True, 'root': data}), flush=True)\n"
                                     "    except Exception as e:\n"
                                     "        print(json.dumps({'ok': False, 'error': repr(e)}), flush=True)\n";
        if (m_process.state() == QProcess::NotRunning) {
            m_process.start(python(), {QStringLiteral("-X"), QStringLiteral("utf8"), QStringLiteral("-c"),
                                       QString::fromLatin1(script)});
            if (!m_process.waitForStarted(10000)) {
                *error = QStringLiteral("python3 did not start");
                return QJsonObject();
            }
        }
        m_process.write((kind + QLatin1Char('\t') + path + QLatin1Char('\n')).toUtf8());
        // Bounded generously (a loaded machine starts the interpreter slowly). Without an
        // answer the interpreter is ended, so a late answer is never taken for the next file's.
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(60000)) {
                *error =
                    QStringLiteral("python3 gave no answer: ") + QString::fromUtf8(m_process.readAllStandardError());
                m_process.kill();
                m_process.waitForFinished(5000);
                return QJsonObject();
            }
        }
        const QJsonObject answer = QJsonDocument::fromJson(m_process.readLine()).object();
        if (!answer.value(QStringLiteral("ok")).toBool()) {
            *error = answer.value(QStringLiteral("error")).toString(QStringLiteral("unreadable answer"));
            return QJsonObject();
        }
        error->clear();
        return answer.value(QStringLiteral("root")).toObject();
    }

private:
    QProcess m_process;
};

} // namespace mcpsetuptest

#define MCPSETUP_REQUIRE_PYTHON()                                                                                      \
    do {                                                                                                               \
        if (mcpsetuptest::python().isEmpty())                                                                          \
            QSKIP("python3 is not installed: the independent JSON/TOML parsers are unavailable");                      \
    } while (false)

// Parses the file with the test's PythonParser `m_python` into `target` (a QJsonObject),
// failing the test when Python refuses the file.
#define MCPSETUP_PARSE_WITH_PYTHON(target, path, kind)                                                                 \
    do {                                                                                                               \
        QString parseError_;                                                                                           \
        target = m_python.parse(path, QString(kind), &parseError_);                                                    \
        QVERIFY2(parseError_.isEmpty(),                                                                                \
                 qPrintable(QStringLiteral("%1 rejected by Python: %2").arg(path, parseError_)));                      \
    } while (false)
