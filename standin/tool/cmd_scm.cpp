// kr-standin scm list|show|start|stop|set|pending|boot — the Service Control Manager, through
// the Win32 calls as a program would use them (set state and pending go to the control
// interface, since no Win32 call puts a service into a state directly).
#include <windows.h>

#include <cwchar>
#include <vector>

#include "command.h"
#include "kr_standin.h"
#include "kr_standin_scm.h"

namespace {

const char *stateName(DWORD state)
{
    switch (state) {
    case SERVICE_STOPPED:
        return "stopped";
    case SERVICE_START_PENDING:
        return "start_pending";
    case SERVICE_STOP_PENDING:
        return "stop_pending";
    case SERVICE_RUNNING:
        return "running";
    case SERVICE_CONTINUE_PENDING:
        return "continue_pending";
    case SERVICE_PAUSE_PENDING:
        return "pause_pending";
    case SERVICE_PAUSED:
        return "paused";
    }
    return "unknown";
}

DWORD stateFromName(const QString &name)
{
    for (DWORD state = SERVICE_STOPPED; state <= SERVICE_PAUSED; ++state)
        if (name.compare(QLatin1String(stateName(state)), Qt::CaseInsensitive) == 0)
            return state;
    return 0;
}

QString startName(DWORD start, bool delayed)
{
    switch (start) {
    case SERVICE_BOOT_START:
        return QStringLiteral("boot");
    case SERVICE_SYSTEM_START:
        return QStringLiteral("system");
    case SERVICE_AUTO_START:
        return delayed ? QStringLiteral("delayed") : QStringLiteral("auto");
    case SERVICE_DEMAND_START:
        return QStringLiteral("manual");
    case SERVICE_DISABLED:
        return QStringLiteral("disabled");
    }
    return QStringLiteral("?");
}

// Closes an SCM handle on every path.
struct Handle {
    SC_HANDLE h = nullptr;
    ~Handle()
    {
        if (h)
            CloseServiceHandle(h);
    }
};

int fail(QTextStream &err, const char *what)
{
    err << what << " failed (error " << GetLastError() << ")\n";
    return 1;
}

bool openService(const QString &name, DWORD access, Handle &scm, Handle &service, QTextStream &err)
{
    scm.h = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!scm.h) {
        fail(err, "OpenSCManagerW");
        return false;
    }
    const std::wstring wname = name.toStdWString();
    service.h = OpenServiceW(scm.h, wname.c_str(), access);
    if (!service.h) {
        fail(err, "OpenServiceW");
        return false;
    }
    return true;
}

void describe(SC_HANDLE service, QString *start, QString *group)
{
    DWORD needed = 0;
    QueryServiceConfigW(service, nullptr, 0, &needed);
    std::vector<char> buffer(needed ? needed : 1);
    auto *config = reinterpret_cast<QUERY_SERVICE_CONFIGW *>(buffer.data());
    if (!QueryServiceConfigW(service, config, needed, &needed))
        return;
    SERVICE_DELAYED_AUTO_START_INFO delayed{};
    QueryServiceConfig2W(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, reinterpret_cast<LPBYTE>(&delayed),
                         sizeof(delayed), &needed);
    *start = startName(config->dwStartType, delayed.fDelayedAutostart);
    *group = QString::fromWCharArray(config->lpLoadOrderGroup);
}

int list(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const bool drivers = arguments.contains(QStringLiteral("--drivers"));
    Handle scm;
    scm.h = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
    if (!scm.h)
        return fail(err, "OpenSCManagerW");
    const DWORD type = drivers ? SERVICE_TYPE_ALL : SERVICE_WIN32;
    DWORD needed = 0, count = 0, resume = 0;
    std::vector<BYTE> buffer;
    for (;;) {
        const BOOL done = EnumServicesStatusExW(scm.h, SC_ENUM_PROCESS_INFO, type, SERVICE_STATE_ALL,
                                                buffer.empty() ? nullptr : buffer.data(),
                                                static_cast<DWORD>(buffer.size()), &needed, &count, &resume, nullptr);
        if (!done && GetLastError() != ERROR_MORE_DATA)
            return fail(err, "EnumServicesStatusExW");
        const auto *entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW *>(buffer.data());
        for (DWORD i = 0; i < count; ++i) {
            const ENUM_SERVICE_STATUS_PROCESSW &e = entries[i];
            const QString name = QString::fromWCharArray(e.lpServiceName);
            Handle service;
            const std::wstring wname = name.toStdWString();
            service.h = OpenServiceW(scm.h, wname.c_str(), SERVICE_QUERY_CONFIG);
            QString start = QStringLiteral("?");
            QString group;
            if (service.h)
                describe(service.h, &start, &group);
            out << qSetFieldWidth(24) << Qt::left << name << qSetFieldWidth(14)
                << stateName(e.ServiceStatusProcess.dwCurrentState) << qSetFieldWidth(10) << start << qSetFieldWidth(9)
                << e.ServiceStatusProcess.dwProcessId << qSetFieldWidth(0) << QString::fromWCharArray(e.lpDisplayName)
                << '\n';
        }
        if (done)
            break;
        buffer.assign(needed, 0);
    }
    return 0;
}

int show(const QString &name, QTextStream &out, QTextStream &err)
{
    Handle scm, service;
    if (!openService(name, SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS, scm, service,
                     err))
        return 1;
    DWORD needed = 0;
    QueryServiceConfigW(service.h, nullptr, 0, &needed);
    std::vector<char> buffer(needed ? needed : 1);
    auto *config = reinterpret_cast<QUERY_SERVICE_CONFIGW *>(buffer.data());
    if (!QueryServiceConfigW(service.h, config, needed, &needed))
        return fail(err, "QueryServiceConfigW");
    SERVICE_STATUS_PROCESS status{};
    if (!QueryServiceStatusEx(service.h, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof(status),
                              &needed))
        return fail(err, "QueryServiceStatusEx");
    QString start, group;
    describe(service.h, &start, &group);
    QStringList dependencies;
    for (LPCWSTR d = config->lpDependencies; d && *d; d += wcslen(d) + 1)
        dependencies.append(QString::fromWCharArray(d));
    out << "name:         " << name << '\n'
        << "display name: " << QString::fromWCharArray(config->lpDisplayName) << '\n'
        << "state:        " << stateName(status.dwCurrentState) << " (pid " << status.dwProcessId << ", exit "
        << status.dwWin32ExitCode << ")\n"
        << "start:        " << start << '\n'
        << "image:        " << QString::fromWCharArray(config->lpBinaryPathName) << '\n'
        << "group:        " << group << '\n'
        << "depends on:   " << dependencies.join(QStringLiteral(", ")) << '\n';
    return 0;
}

int scmCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const QString verb = arguments.value(0);
    if (verb == QLatin1String("list"))
        return list(arguments.mid(1), out, err);
    if (verb == QLatin1String("show") && arguments.size() == 2)
        return show(arguments.at(1), out, err);
    if ((verb == QLatin1String("start") || verb == QLatin1String("stop")) && arguments.size() == 2) {
        const bool start = verb == QLatin1String("start");
        Handle scm, service;
        if (!openService(arguments.at(1), start ? SERVICE_START : SERVICE_STOP, scm, service, err))
            return 1;
        SERVICE_STATUS status{};
        if (start ? !StartServiceW(service.h, 0, nullptr) : !ControlService(service.h, SERVICE_CONTROL_STOP, &status))
            return fail(err, start ? "StartServiceW" : "ControlService");
        return 0;
    }
    if (verb == QLatin1String("set") && arguments.size() >= 4) {
        const QString &name = arguments.at(1);
        const QString &what = arguments.at(2);
        const QString &value = arguments.at(3);
        if (what == QLatin1String("state")) {
            const DWORD state = stateFromName(value);
            if (!state) {
                err << "unknown state " << value << '\n';
                return 2;
            }
            if (!krstandin::scm::setRunState(name, state, arguments.value(4).toUInt())) {
                err << "no such service: " << name << '\n';
                return 1;
            }
            return 0;
        }
        if (what == QLatin1String("stoppable")) {
            if (!krstandin::scm::setAcceptsStop(name, value == QLatin1String("yes"))) {
                err << "no such service: " << name << '\n';
                return 1;
            }
            return 0;
        }
        if (what == QLatin1String("start")) {
            static const QStringList names = {QStringLiteral("auto"), QStringLiteral("delayed"),
                                              QStringLiteral("manual"), QStringLiteral("disabled")};
            const int index = static_cast<int>(names.indexOf(value));
            if (index < 0) {
                err << "unknown start type " << value << '\n';
                return 2;
            }
            Handle scm, service;
            if (!openService(name, SERVICE_CHANGE_CONFIG, scm, service, err))
                return 1;
            const DWORD start = index <= 1 ? SERVICE_AUTO_START : index == 2 ? SERVICE_DEMAND_START : SERVICE_DISABLED;
            if (!ChangeServiceConfigW(service.h, SERVICE_NO_CHANGE, start, SERVICE_NO_CHANGE, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr))
                return fail(err, "ChangeServiceConfigW");
            if (index <= 1) {
                SERVICE_DELAYED_AUTO_START_INFO delayed{index == 1 ? TRUE : FALSE};
                if (!ChangeServiceConfig2W(service.h, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &delayed))
                    return fail(err, "ChangeServiceConfig2W");
            }
            return 0;
        }
    }
    if (verb == QLatin1String("pending") && arguments.size() == 2) {
        krstandin::scm::setPendingMs(arguments.at(1).toInt());
        return 0;
    }
    if (verb == QLatin1String("boot") && arguments.size() == 1) {
        krstandin::scm::boot();
        return 0;
    }
    err << "usage: scm list [--drivers] | scm show <name> | scm start <name> | scm stop <name>\n"
           "     | scm set <name> state <stopped|running|paused|start_pending|stop_pending|…> [pid]\n"
           "     | scm set <name> start <auto|delayed|manual|disabled> | scm set <name> stoppable <yes|no>\n"
           "     | scm pending <ms> | scm boot\n";
    return 2;
}
KR_STANDIN_COMMAND("scm", "scm list|show|start|stop|set|pending|boot …  the simulated services", scmCommand);

} // namespace
