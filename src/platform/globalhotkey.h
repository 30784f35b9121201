#pragma once
// One system-wide hotkey: registered with the system and reported by triggered() on the GUI
// thread while the main window is hidden or another program has the keyboard focus.
#include <QKeySequence>
#include <QObject>

#include <memory>

namespace kelvoranth::platform {

class GlobalHotkey : public QObject
{
    Q_OBJECT

public:
    // Takes the next hotkey identifier of this process (1 for the first object, then 2 …).
    explicit GlobalHotkey(QObject *parent = nullptr);
    ~GlobalHotkey() override;

    // Registers the first chord of the sequence in place of any earlier registration of
    // this object. False for an empty sequence, a key a hotkey cannot use, or a chord the
    // system refused (typically because another program holds it).
    bool registerHotkey(const QKeySequence &sequence);
    void unregisterHotkey();
    bool isRegistered() const;
    // The sequence of the last successful registration; unregistering keeps it.
    QKeySequence currentShortcut() const;
    // The identifier the system knows this hotkey by; fixed for the object's life.
    int hotkeyId() const;

signals:
    void triggered();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace kelvoranth::platform
