// The recycle bin and the execution state of the shell and power calls.
// Emptying works on the user's freedesktop trash ("Trash" in the data folder).
#include <windows.h>

#include <shellapi.h>

#include <QDir>
#include <QJsonObject>
#include <QStandardPaths>

#include "handles.h"
#include "kr_standin.h"

namespace {
thread_local EXECUTION_STATE t_executionState = ES_CONTINUOUS;
}

HRESULT WINAPI SHEmptyRecycleBinW(HWND, LPCWSTR, DWORD dwFlags)
{
    DWORD fault = 0;
    if (krstandin::takeFault("SHEmptyRecycleBinW", &fault))
        return HRESULT_FROM_WIN32(fault);
    const QString trash =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    QDir files(trash + QStringLiteral("/files"));
    const QStringList entries = files.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    krstandin::recordCall(
        QStringLiteral("SHEmptyRecycleBinW"),
        {{QStringLiteral("flags"), static_cast<qint64>(dwFlags)}, {QStringLiteral("items"), entries.size()}});
    // Windows answers an empty bin with E_UNEXPECTED.
    if (entries.isEmpty())
        return E_UNEXPECTED;
    bool ok = true;
    for (const QString &entry : entries) {
        const QString path = files.filePath(entry);
        QFileInfo info(path);
        ok = (info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path)) && ok;
        QFile::remove(trash + QStringLiteral("/info/") + entry + QStringLiteral(".trashinfo"));
    }
    return ok ? S_OK : E_FAIL;
}

EXECUTION_STATE WINAPI SetThreadExecutionState(EXECUTION_STATE esFlags)
{
    KR_STANDIN_FAULT("SetThreadExecutionState", 0u);
    const EXECUTION_STATE previous = t_executionState;
    if (esFlags & ES_CONTINUOUS)
        t_executionState = esFlags;
    krstandin::recordCall(QStringLiteral("SetThreadExecutionState"),
                          {{QStringLiteral("flags"), static_cast<qint64>(esFlags)}});
    return previous;
}
