// On the stand-in no system sends window messages; what stands in for it (the resume a test
// simulates) hands them to the application's native event filters as "windows_generic_MSG".
// This filter takes the place of the hidden window's procedure.
#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include "platform/systembroadcasts.h"

namespace kelvoranth::platform {

namespace {

class FilterReceiver : public SystemBroadcastReceiver, public QAbstractNativeEventFilter
{
public:
    explicit FilterReceiver(SystemBroadcasts *target) : m_target(target)
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->installNativeEventFilter(this);
    }

    ~FilterReceiver() override
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    HWND window() const override { return nullptr; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "windows_generic_MSG" || !message)
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        m_target->deliver(msg->message, msg->wParam, msg->lParam);
        return false;
    }

private:
    SystemBroadcasts *m_target;
};

} // namespace

std::unique_ptr<SystemBroadcastReceiver> SystemBroadcastReceiver::start(SystemBroadcasts *target)
{
    return std::make_unique<FilterReceiver>(target);
}

} // namespace kelvoranth::platform
