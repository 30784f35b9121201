// kr-standin reboot — what the system does with delayed moves at its next start: every
// pair of PendingFileRenameOperations is carried out in order (an empty destination
// deletes; a folder is removed only when it is empty by then; a destination marked "!" is
// replaced) and the list is cleared. Sources are read in every form the system writes them
// ("\??\C:\x", "*1\??\C:\x").
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <vector>

#include "command.h"
#include "kr_standin.h"

namespace {

const wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPending[] = L"PendingFileRenameOperations";

QString withoutNtPrefix(QString path)
{
    if (path.startsWith(QLatin1Char('!')))
        path = path.mid(1); // the "replace existing" marker of a destination
    // "*1\??\C:\x", as current builds write a source.
    static const QRegularExpression numbered(QStringLiteral("^\\*[0-9]+(?=\\\\\\?\\?\\\\)"));
    path.remove(numbered);
    if (path.startsWith(QLatin1String("\\??\\UNC\\"), Qt::CaseInsensitive))
        return QStringLiteral("\\\\") + path.mid(8);
    if (path.startsWith(QLatin1String("\\??\\")))
        path = path.mid(4);
    return path;
}

int reboot(const QStringList &, QTextStream &out, QTextStream &err)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
        out << "no pending operations\n";
        return 0;
    }
    DWORD type = 0;
    DWORD size = 0;
    std::vector<WCHAR> units;
    if (RegQueryValueExW(key, kPending, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_MULTI_SZ) {
        units.resize(size / sizeof(WCHAR) + 1, L'\0');
        if (RegQueryValueExW(key, kPending, nullptr, &type, reinterpret_cast<LPBYTE>(units.data()), &size) !=
            ERROR_SUCCESS)
            units.clear();
    }
    // Pairs of source and destination; a source is never empty, so the first empty one
    // is the list's end.
    const QStringList strings =
        QString::fromWCharArray(units.data(), static_cast<int>(units.size())).split(QChar(u'\0'));
    int failures = 0;
    for (int i = 0; i + 1 < strings.size() && !strings.at(i).isEmpty(); i += 2) {
        const QString source = withoutNtPrefix(strings.at(i));
        const QString destination = withoutNtPrefix(strings.at(i + 1));
        const QString from = krstandin::hostPath(source);
        const QFileInfo info(from);
        bool ok = false;
        if (destination.isEmpty()) {
            ok = info.isDir() && !info.isSymLink() ? QDir().rmdir(from) : QFile::remove(from);
            out << (ok ? "deleted " : "could not delete ") << source << '\n';
        } else if (strings.at(i + 1).startsWith(QLatin1Char('!'))) {
            // A move that replaces what is there.
            ok = std::rename(QFile::encodeName(from).constData(),
                             QFile::encodeName(krstandin::hostPath(destination)).constData()) == 0;
            out << (ok ? "moved " : "could not move ") << source << " -> " << destination << '\n';
        } else {
            ok = QDir().rename(from, krstandin::hostPath(destination));
            out << (ok ? "moved " : "could not move ") << source << " -> " << destination << '\n';
        }
        if (!ok)
            ++failures;
    }
    RegDeleteValueW(key, kPending);
    RegCloseKey(key);
    if (failures > 0)
        err << failures << " pending operation(s) could not be carried out\n";
    return 0;
}

} // namespace

KR_STANDIN_COMMAND("reboot", "reboot  carry out the moves and deletions pending until reboot", reboot);
