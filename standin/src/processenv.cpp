// Environment references of this process, expanded from the host environment, and the
// environment blocks of the simulated machine and its user.
#include <windows.h>

#include <QDir>
#include <QMap>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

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

// %NAME% replaced as ExpandEnvironmentStringsW replaces them: a reference to a variable that is
// not set stays as written.
QString expanded(const QString &text, const std::function<bool(const QString &, QString *)> &find)
{
    static const QRegularExpression reference(QStringLiteral("%([^%]+)%"));
    QString out;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = reference.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        QString value;
        out += find(match.captured(1), &value) ? value : match.captured(0);
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize)
{
    KR_STANDIN_FAULT("ExpandEnvironmentStringsW", 0);
    if (!lpSrc)
        return krstandin::failWith<DWORD>(ERROR_INVALID_PARAMETER, 0);
    const std::wstring result = expanded(QString::fromWCharArray(lpSrc), lookup).toStdWString();
    // The size counts the terminating null; a buffer too small gets nothing but the size.
    const DWORD needed = static_cast<DWORD>(result.size() + 1);
    if (lpDst && nSize >= needed)
        std::copy_n(result.c_str(), needed, lpDst);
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

bool findVariable(const QMap<QString, QString> &variables, const QString &name, QString *value)
{
    for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
            *value = it.value();
            return true;
        }
    }
    return false;
}

// The machine's own variables, as the system keeps them in its environment key
// (HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment): the plain strings
// first, then the expandable ones, each expanded against what the block holds by then (the
// machine's folders, the plain strings and the expandable values before it).
void addMachineKey(QMap<QString, QString> &variables)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return;
    QList<QPair<QString, QString>> expandable;
    std::vector<wchar_t> name(16384);
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD type = 0;
        DWORD bytes = 0;
        LONG status = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, nullptr, &bytes);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
            continue;
        std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD dataBytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        nameLength = static_cast<DWORD>(name.size());
        status = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                               reinterpret_cast<LPBYTE>(data.data()), &dataBytes);
        if (status != ERROR_SUCCESS)
            continue;
        const QString valueName = QString::fromWCharArray(name.data(), static_cast<int>(nameLength));
        const QString value = QString::fromWCharArray(data.c_str());
        if (valueName.isEmpty())
            continue;
        if (type == REG_EXPAND_SZ)
            expandable.append({valueName, value});
        else
            putVariable(variables, valueName, value);
    }
    RegCloseKey(key);
    for (const auto &variable : expandable)
        putVariable(variables, variable.first,
                    expanded(variable.second, [&variables](const QString &name, QString *value) {
                        return findVariable(variables, name, value);
                    }));
}

// The sanitizers' settings of a sanitized build, each "name=value" kept only when it is a switch
// or a number on this list: the ones that name files or programs (where the report is written,
// the symbolizer started, the suppressions read) are the runner's, which a child started with
// the machine's block, elevated on Windows, never gets.
QString sanitizerSwitches(const QString &options)
{
    static const auto &kept = *new const QStringList{
        QStringLiteral("detect_leaks"),
        QStringLiteral("halt_on_error"),
        QStringLiteral("abort_on_error"),
        QStringLiteral("exitcode"),
        QStringLiteral("print_suppressions"),
        QStringLiteral("print_stacktrace"),
        QStringLiteral("detect_odr_violation"),
        QStringLiteral("detect_stack_use_after_return"),
        QStringLiteral("check_initialization_order"),
        QStringLiteral("strict_string_checks"),
        QStringLiteral("allocator_may_return_null"),
        QStringLiteral("fast_unwind_on_malloc"),
        QStringLiteral("ignore_noninstrumented_modules"),
        QStringLiteral("die_after_fork"),
        QStringLiteral("history_size"),
        QStringLiteral("report_objects"),
    };
    static const QRegularExpression separators(QStringLiteral("[\\s:,]+"));
    static const QRegularExpression plainValue(QStringLiteral("^-?[0-9A-Za-z_]*$"));
    QStringList passed;
    for (const QString &option : options.split(separators, Qt::SkipEmptyParts)) {
        const qsizetype equals = option.indexOf(QLatin1Char('='));
        if (equals > 0 && kept.contains(option.left(equals)) && plainValue.match(option.mid(equals + 1)).hasMatch())
            passed.append(option);
    }
    return passed.join(QLatin1Char(':'));
}

bool isSanitizerVariable(const QString &name)
{
    static const auto &names = *new const QStringList{
        QStringLiteral("ASAN_OPTIONS"),
        QStringLiteral("LSAN_OPTIONS"),
        QStringLiteral("UBSAN_OPTIONS"),
        QStringLiteral("TSAN_OPTIONS"),
    };
    return names.contains(name);
}

// What ties a process of this host to the simulated machine and to the session it runs in, which
// every block carries as every process on Windows carries its token and its session: the
// stand-in's switches that make the machine what it is (its root, the machine itself; the token's
// elevation; whether an empty machine is seeded; its processor groups), never the runner's other
// ones (the program it records with, the faults it injects into its own processes), the account
// and its home (where the token's profile and its protected data keys are found), the display
// and the session's runtime folder, the language, and the sanitizers' switches of a sanitized
// build (sanitizerSwitches). A list of what may pass, not of what may not: nothing else of the
// host's environment reaches a program started with the machine's block, least of all what
// chooses code or folders (the loader's library path and preloads, the temporary folder, the
// search path), which a Windows machine's block does not hold.
bool isSessionVariable(const QString &name)
{
    static const auto &names = *new const QStringList{
        QStringLiteral("USER"),
        QStringLiteral("LOGNAME"),
        QStringLiteral("HOME"),
        QStringLiteral("XDG_DATA_HOME"),
        QStringLiteral("XDG_RUNTIME_DIR"),
        QStringLiteral("DISPLAY"),
        QStringLiteral("XAUTHORITY"),
        QStringLiteral("LANG"),
        QStringLiteral("KELVORANTH_STANDIN_ROOT"),
        QStringLiteral("KELVORANTH_STANDIN_ELEVATED"),
        QStringLiteral("KELVORANTH_STANDIN_NOSEED"),
        QStringLiteral("KELVORANTH_STANDIN_PROCESSOR_GROUPS"),
    };
    return names.contains(name) || name.startsWith(QLatin1String("LC_"));
}

// The user's own folders of this host, which the user's block carries as a Windows user's block
// carries the profile's folders.
bool isUserFolderVariable(const QString &name)
{
    static const auto &names = *new const QStringList{
        QStringLiteral("TMPDIR"),
        QStringLiteral("XDG_CONFIG_HOME"),
        QStringLiteral("XDG_CACHE_HOME"),
        QStringLiteral("XDG_STATE_HOME"),
    };
    return names.contains(name);
}

} // namespace

// "CreateEnvironmentBlock function": with no token, the system's variables only; with the token
// of a user, that user's too (profile, application-data and temporary folders); this process's
// first when bInherit. The simulated machine has one user and hands out no tokens of its own:
// the calling process's token (GetCurrentProcessToken) names that user, any other handle is not
// a token it knows.
BOOL WINAPI CreateEnvironmentBlock(LPVOID *lpEnvironment, HANDLE hToken, BOOL bInherit)
{
    KR_STANDIN_FAULT("CreateEnvironmentBlock", FALSE);
    if (!lpEnvironment)
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    *lpEnvironment = nullptr;
    const bool forUser = hToken == GetCurrentProcessToken();
    if (hToken && !forUser)
        return krstandin::failWith(ERROR_INVALID_HANDLE, FALSE);
    QMap<QString, QString> variables;
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString &name : own.keys()) {
        if (bInherit || isSessionVariable(name) || (forUser && isUserFolderVariable(name))) {
            putVariable(variables, name, own.value(name));
        } else if (isSanitizerVariable(name)) {
            if (const QString switches = sanitizerSwitches(own.value(name)); !switches.isEmpty())
                putVariable(variables, name, switches);
        }
    }
    // In the separators the stand-in's other variables use (setEnvIfUnset), so file code
    // reads them as paths of this host.
    const auto onDrive = [](const QString &relative) {
        return QDir::toNativeSeparators(krstandin::driveC() + relative);
    };
    const QList<QPair<QString, QString>> machine = {
        {QStringLiteral("SystemRoot"), onDrive(QStringLiteral("/Windows"))},
        {QStringLiteral("windir"), onDrive(QStringLiteral("/Windows"))},
        {QStringLiteral("SystemDrive"), onDrive(QString())},
        {QStringLiteral("ProgramData"), onDrive(QStringLiteral("/ProgramData"))},
        {QStringLiteral("ALLUSERSPROFILE"), onDrive(QStringLiteral("/ProgramData"))},
        {QStringLiteral("ProgramFiles"), onDrive(QStringLiteral("/Program Files"))},
        {QStringLiteral("ProgramFiles(x86)"), onDrive(QStringLiteral("/Program Files (x86)"))},
    };
    for (const auto &variable : machine)
        putVariable(variables, variable.first, variable.second);
    addMachineKey(variables);
    if (forUser) {
        const QString user =
            qEnvironmentVariableIsEmpty("USER") ? QStringLiteral("User") : qEnvironmentVariable("USER");
        const QString profile = QStringLiteral("/Users/") + user;
        const QList<QPair<QString, QString>> ofUser = {
            {QStringLiteral("USERNAME"), user},
            {QStringLiteral("USERPROFILE"), onDrive(profile)},
            {QStringLiteral("LOCALAPPDATA"), onDrive(profile + QStringLiteral("/AppData/Local"))},
            {QStringLiteral("APPDATA"), onDrive(profile + QStringLiteral("/AppData/Roaming"))},
            {QStringLiteral("TEMP"), onDrive(profile + QStringLiteral("/AppData/Local/Temp"))},
            {QStringLiteral("TMP"), onDrive(profile + QStringLiteral("/AppData/Local/Temp"))},
        };
        for (const auto &variable : ofUser)
            putVariable(variables, variable.first, variable.second);
    }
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
