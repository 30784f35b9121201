#include "platform/systembroadcasts.h"

#include <QCoreApplication>
#include <QPointer>

#include <cwchar>

namespace kelvoranth::platform {

namespace {

const wchar_t kColorSetParameter[] = L"ImmersiveColorSet";

QPointer<SystemBroadcasts> s_instance;

} // namespace

SystemEvent systemEventOf(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_POWERBROADCAST:
        if (wParam == PBT_APMRESUMEAUTOMATIC)
            return SystemEvent::ResumeAutomatic;
        if (wParam == PBT_APMRESUMESUSPEND)
            return SystemEvent::ResumeSuspend;
        return SystemEvent::None;
    case WM_WTSSESSION_CHANGE:
        if (wParam == WTS_SESSION_LOCK)
            return SystemEvent::SessionLock;
        if (wParam == WTS_SESSION_UNLOCK)
            return SystemEvent::SessionUnlock;
        return SystemEvent::None;
    case WM_SETTINGCHANGE: {
        const auto *area = reinterpret_cast<const wchar_t *>(lParam);
        return area && std::wcscmp(area, kColorSetParameter) == 0 ? SystemEvent::ColorSetChanged : SystemEvent::None;
    }
    default:
        return SystemEvent::None;
    }
}

SystemBroadcasts *SystemBroadcasts::instance()
{
    if (!s_instance) {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return nullptr;
        s_instance = new SystemBroadcasts(app);
    }
    return s_instance;
}

SystemBroadcasts::SystemBroadcasts(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<SystemEvent>();
    m_receiver = SystemBroadcastReceiver::start(this);
}

SystemBroadcasts::~SystemBroadcasts() = default;

bool SystemBroadcasts::deliver(UINT message, WPARAM wParam, LPARAM lParam)
{
    const SystemEvent event = systemEventOf(message, wParam, lParam);
    if (event == SystemEvent::None)
        return false;
    emit systemEvent(event);
    return true;
}

HWND SystemBroadcasts::window() const
{
    return m_receiver ? m_receiver->window() : nullptr;
}

} // namespace kelvoranth::platform

#include "moc_systembroadcasts.cpp"
