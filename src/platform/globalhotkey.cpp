#include "platform/globalhotkey.h"

#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDebug>
#include <QMetaEnum>

#include <functional>

#include "platform/globalhotkeynative.h"
#include "platform/hotkeykeys.h"

namespace kelvoranth::platform {

namespace {

// Hotkey identifiers are handed out once per object and never reused (GUI thread only).
int g_nextHotkeyId = 1;

QString keyName(Qt::Key key)
{
    const char *name = QMetaEnum::fromType<Qt::Key>().valueToKey(int(key));
    return name ? QString::fromLatin1(name) : QString::number(int(key), 16);
}

// Reads the native messages of one hotkey and hands each new press to its owner. Messages of
// other hotkeys are left to their own filters.
class HotkeyEventFilter : public QAbstractNativeEventFilter
{
public:
    HotkeyEventFilter(int id, std::function<void(int)> callback) : m_id(id), m_callback(std::move(callback)) {}
    ~HotkeyEventFilter() override = default;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        const hotkeynative::KeyEvent event = hotkeynative::keyEvent(m_id, eventType, message);
        switch (event.action) {
        case hotkeynative::KeyAction::None:
            return false;
        case hotkeynative::KeyAction::Release:
            m_held = false;
            m_released = true;
            m_lastRelease = event.time;
            // Left to the other filters too: a hotkey on the same key with other modifiers
            // has to see that the key went up.
            return false;
        case hotkeynative::KeyAction::Press:
            break;
        }
        if (event.releaseFollows) {
            // Holding the keys must not repeat the hotkey: a held key comes back as further
            // presses without a release, or as release and press pairs with one time stamp.
            const bool repeat = m_held || (m_released && event.time == m_lastRelease);
            m_held = true;
            if (repeat)
                return !event.passOn;
        }
        const bool handled = !event.passOn;
        m_callback(m_id); // may end this filter's owner: nothing of it is touched after
        return handled;
    }

private:
    int m_id;
    std::function<void(int)> m_callback;
    bool m_held = false;
    bool m_released = false;
    quint32 m_lastRelease = 0;
};

} // namespace

struct GlobalHotkey::Private {
    int id = 0;
    QKeySequence shortcut;
    bool registered = false;
    std::unique_ptr<HotkeyEventFilter> filter;
};

GlobalHotkey::GlobalHotkey(QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    d->id = g_nextHotkeyId++;
}

GlobalHotkey::~GlobalHotkey()
{
    unregisterHotkey();
}

bool GlobalHotkey::registerHotkey(const QKeySequence &sequence)
{
    unregisterHotkey();
    if (sequence.isEmpty())
        return false;
    // Only the first chord: a system-wide hotkey is a single key combination.
    const QKeyCombination chord = sequence[0];
    const quint32 modifiers = hotkeyModifierFlags(chord.keyboardModifiers());
    const quint32 virtualKey = hotkeyVirtualKey(chord.key());
    const QString portable = sequence.toString(QKeySequence::PortableText);
    if (virtualKey == 0) {
        qWarning().noquote() << "GlobalHotkey: 不支持的 Qt::Key" << keyName(chord.key()) << "for shortcut" << portable;
        return false;
    }
    // Holding the keys triggers once: a repeating trigger would flip a toggle on and off for
    // as long as the keys are held.
    if (!hotkeynative::add(d->id, modifiers | kHotkeyModNoRepeat, virtualKey)) {
        const DWORD error = GetLastError();
        qWarning().noquote() << "GlobalHotkey: RegisterHotKey 失败,可能与其他应用冲突 |"
                             << "shortcut=" << portable << "lastError=" << quint32(error);
        return false;
    }
    d->shortcut = sequence;
    d->registered = true;
    d->filter = std::make_unique<HotkeyEventFilter>(d->id, [this](int id) {
        if (id == d->id)
            emit triggered();
    });
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installNativeEventFilter(d->filter.get());
    return true;
}

void GlobalHotkey::unregisterHotkey()
{
    if (!d->registered)
        return;
    hotkeynative::remove(d->id);
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(d->filter.get());
    d->filter.reset();
    d->registered = false;
}

bool GlobalHotkey::isRegistered() const
{
    return d->registered;
}

QKeySequence GlobalHotkey::currentShortcut() const
{
    return d->shortcut;
}

int GlobalHotkey::hotkeyId() const
{
    return d->id;
}

} // namespace kelvoranth::platform

#include "moc_globalhotkey.cpp"
