#include "ui/panels/services/servicetexts.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace kelvoranth::servicepage {

namespace {

QString normalised(QString text)
{
    const QString systemRoot = qEnvironmentVariable("SystemRoot");
    QString windir = qEnvironmentVariable("windir");
    if (windir.isEmpty())
        windir = systemRoot;
    if (!systemRoot.isEmpty()) {
        text.replace(QStringLiteral("%SystemRoot%"), systemRoot, Qt::CaseInsensitive);
        text.replace(QStringLiteral("\\SystemRoot"), systemRoot, Qt::CaseInsensitive);
    }
    if (!windir.isEmpty())
        text.replace(QStringLiteral("%windir%"), windir, Qt::CaseInsensitive);
    if (text.startsWith(QLatin1String("\\??\\")))
        text.remove(0, 4);
    return text.trimmed().replace(QLatin1Char('\\'), QLatin1Char('/'));
}

} // namespace

QString binaryFilePath(const QString &binaryPath)
{
    const QString trimmed = binaryPath.trimmed();
    if (trimmed.isEmpty())
        return QString();
    if (trimmed.startsWith(QLatin1Char('"')) && trimmed.size() > 1) {
        const qsizetype close = trimmed.indexOf(QLatin1Char('"'), 1);
        if (close > 1)
            return normalised(trimmed.mid(1, close - 1));
    }
    const QString text = normalised(trimmed);
    static const QRegularExpression executablePattern(QStringLiteral("^(.+?\\.(?:exe|dll|sys))(?:\\s|$)"),
                                                      QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = executablePattern.match(text);
    if (match.hasMatch())
        return match.captured(1).trimmed();
    const QFileInfo info(text);
    return info.exists() ? info.absoluteFilePath() : QString();
}

QString locationFolder(const QString &filePath)
{
    if (filePath.isEmpty())
        return QString();
    QString path = filePath;
    if (QDir::isRelativePath(path)) {
        const QString windows = QDir::fromNativeSeparators(qEnvironmentVariable("SystemRoot"));
        if (!windows.isEmpty())
            path = windows + QLatin1Char('/') + path;
    }
    const QFileInfo info(path);
    return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

} // namespace kelvoranth::servicepage
