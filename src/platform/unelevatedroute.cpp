#include "platform/unelevatedroute.h"

#include <windows.h>

#include <QDir>

#include <atomic>

#include "platform/commandlineprogram.h"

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

QString tokenCommandLineProblem(const QString &commandLine)
{
    if (commandLine.size() <= kLongestTokenCommandLine)
        return QString();
    return QStringLiteral("命令行有 %1 个字符, 超过以桌面用户的权限启动时系统允许的 %2 个字符")
        .arg(commandLine.size())
        .arg(kLongestTokenCommandLine);
}

namespace {

bool isFullPath(const QString &path)
{
    const bool drive = path.size() >= 3 && path.at(0).isLetter() && path.at(0).unicode() < 128 &&
                       path.at(1) == QLatin1Char(':') &&
                       (path.at(2) == QLatin1Char('\\') || path.at(2) == QLatin1Char('/'));
    const bool share = path.startsWith(QLatin1String("\\\\")) || path.startsWith(QLatin1String("//"));
    return drive || share;
}

} // namespace

QString tokenApplicationName(const QString &commandLine, const std::function<bool(const QString &)> &isFile)
{
    const CommandLineStart start = commandLineStart(commandLine, isFile);
    QString program = start.program;
    if (start.quoted) {
        // "CreateProcessW function" (lpCommandLine): ".exe" is added to a file name without an
        // extension, quoted or not.
        const qsizetype slash = qMax(program.lastIndexOf(QLatin1Char('\\')), program.lastIndexOf(QLatin1Char('/')));
        if (program.indexOf(QLatin1Char('.'), slash + 1) < 0)
            program += QStringLiteral(".exe");
    }
    return isFullPath(program) ? program : QString();
}

bool shellParentFailureIsRefusal(ShellParentStep step, quint32 error)
{
    switch (step) {
    case ShellParentStep::OpenShell:
        return error == ERROR_ACCESS_DENIED; // the shell's process is closed to us as well
    case ShellParentStep::CheckToken:
        return true;
    case ShellParentStep::Attributes:
    case ShellParentStep::Create:
    case ShellParentStep::Resume:
        break;
    }
    return false;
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
