#include "platform/unelevatedroute.h"

#include <QDir>

#include <atomic>

namespace kelvoranth::platform {

namespace {

std::atomic<bool> g_tokenRefused{false};

QString comparablePath(const QString &path)
{
    return QDir::cleanPath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

} // namespace

UnelevatedRoute unelevatedRoute(bool elevated, ShellTokenCopy copy, bool environmentGiven, bool handsToShell)
{
    if (!elevated)
        return UnelevatedRoute::OwnToken;
    switch (copy) {
    case ShellTokenCopy::Copied:
        return UnelevatedRoute::ShellToken;
    case ShellTokenCopy::Refused:
        return environmentGiven || handsToShell ? UnelevatedRoute::ShellAsParent : UnelevatedRoute::Refused;
    case ShellTokenCopy::Unavailable:
        break;
    }
    return UnelevatedRoute::Refused;
}

bool commandLineStartsImage(const QString &commandLine, const QString &image)
{
    if (image.trimmed().isEmpty())
        return false;
    QString program;
    if (commandLine.startsWith(QLatin1Char('"'))) {
        const int closing = static_cast<int>(commandLine.indexOf(QLatin1Char('"'), 1));
        if (closing < 0)
            return false;
        program = commandLine.mid(1, closing - 1);
    } else {
        int end = 0;
        while (end < commandLine.size() && commandLine.at(end) != QLatin1Char(' ') &&
               commandLine.at(end) != QLatin1Char('\t'))
            ++end;
        program = commandLine.left(end);
    }
    return !program.isEmpty() && comparablePath(program).compare(comparablePath(image), Qt::CaseInsensitive) == 0;
}

void noteDesktopTokenRefused(bool refused)
{
    g_tokenRefused.store(refused);
}

bool desktopTokenRefused()
{
    return g_tokenRefused.load();
}

QString desktopTokenRefusedText()
{
    // Short enough for a page's one-line status; the page adds what did not happen.
    return QStringLiteral("本程序由另一账户的管理员提升运行,无法取得桌面用户的权限,");
}

} // namespace kelvoranth::platform
