// Environment references of this process, expanded from the host environment.
#include <windows.h>

#include <QDir>
#include <QMap>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "handles.h"
#include "kr_standin.h"
#include "userenv.h"

namespace {

// Windows matches variable names without case; the host's environment keeps the case the
// stand-in (or the test) set them with.
bool lookup(const QString &name, QString *value)
{
    if (qEnvironmentVariableIsSet(name.toLocal8Bit().constData())) {
        *value = qEnvironmentVariable(name.toLocal8Bit().constData());
        return true;
    }
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &key : environment.keys()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            *value = environment.value(key);
            return true;
        }
    }
    return false;
}

} // namespace

DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize)
{
    KR_STANDIN_FAULT("ExpandEnvironmentStringsW", 0);
    if (!lpSrc)
        return krstandin::failWith<DWORD>(ERROR_INVALID_PARAMETER, 0);
    const QString text = QString::fromWCharArray(lpSrc);
    static const QRegularExpression reference(QStringLiteral("%([^%]+)%"));
    QString out;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = reference.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        QString value;
        out += lookup(match.captured(1), &value) ? value : match.captured(0);
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    const std::wstring expanded = out.toStdWString();
    // The size counts the terminating null; a buffer too small gets nothing but the size.
    const DWORD needed = static_cast<DWORD>(expanded.size() + 1);
    if (lpDst && nSize >= needed)
        std::copy_n(expanded.c_str(), needed, lpDst);
    return needed;
}

namespace {

void putVariable(QMap<QString, QString> &variables, const QString &name, const QString &value)
{
    for (auto it = variables.begin(); it != variables.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
            it.value() = value;
            return;
        }
    }
    variables.insert(name, value);
}

} // namespace

// "CreateEnvironmentBlock function": the system's variables and those of the token's user
// (its profile, application-data and temporary folders), plus this process's when bInherit.
// The simulated machine has one user and hands out no tokens: a null token names it, any
// other handle is not a token it knows.
BOOL WINAPI CreateEnvironmentBlock(LPVOID *lpEnvironment, HANDLE hToken, BOOL bInherit)
{
    KR_STANDIN_FAULT("CreateEnvironmentBlock", FALSE);
    if (!lpEnvironment)
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    *lpEnvironment = nullptr;
    if (hToken)
        return krstandin::failWith(ERROR_INVALID_HANDLE, FALSE);
    QMap<QString, QString> variables;
    if (bInherit) {
        const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
        for (const QString &name : own.keys())
            putVariable(variables, name, own.value(name));
    }
    // In the separators the stand-in's other variables use (setEnvIfUnset), so file code
    // reads them as paths of this host.
    const auto onDrive = [](const QString &relative) {
        return QDir::toNativeSeparators(krstandin::driveC() + relative);
    };
    const QString user = qEnvironmentVariableIsEmpty("USER") ? QStringLiteral("User") : qEnvironmentVariable("USER");
    const QString profile = QStringLiteral("/Users/") + user;
    const QList<QPair<QString, QString>> given = {
        {QStringLiteral("SystemRoot"), onDrive(QStringLiteral("/Windows"))},
        {QStringLiteral("windir"), onDrive(QStringLiteral("/Windows"))},
        {QStringLiteral("SystemDrive"), onDrive(QString())},
        {QStringLiteral("ProgramData"), onDrive(QStringLiteral("/ProgramData"))},
        {QStringLiteral("ALLUSERSPROFILE"), onDrive(QStringLiteral("/ProgramData"))},
        {QStringLiteral("ProgramFiles"), onDrive(QStringLiteral("/Program Files"))},
        {QStringLiteral("ProgramFiles(x86)"), onDrive(QStringLiteral("/Program Files (x86)"))},
        {QStringLiteral("USERNAME"), user},
        {QStringLiteral("USERPROFILE"), onDrive(profile)},
        {QStringLiteral("LOCALAPPDATA"), onDrive(profile + QStringLiteral("/AppData/Local"))},
        {QStringLiteral("APPDATA"), onDrive(profile + QStringLiteral("/AppData/Roaming"))},
        {QStringLiteral("TEMP"), onDrive(profile + QStringLiteral("/AppData/Local/Temp"))},
        {QStringLiteral("TMP"), onDrive(profile + QStringLiteral("/AppData/Local/Temp"))},
    };
    for (const auto &variable : given)
        putVariable(variables, variable.first, variable.second);
    // Sorted by name without case, as a block is.
    QStringList names = variables.keys();
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    std::wstring block;
    for (const QString &name : names) {
        block += (name + QLatin1Char('=') + variables.value(name)).toStdWString();
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    if (names.isEmpty())
        block.push_back(L'\0');
    auto *memory = static_cast<wchar_t *>(std::malloc(block.size() * sizeof(wchar_t)));
    if (!memory)
        return krstandin::failWith(ERROR_NOT_ENOUGH_MEMORY, FALSE);
    std::copy(block.begin(), block.end(), memory);
    *lpEnvironment = memory;
    return TRUE;
}

BOOL WINAPI DestroyEnvironmentBlock(LPVOID lpEnvironment)
{
    if (!lpEnvironment)
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    std::free(lpEnvironment);
    return TRUE;
}
