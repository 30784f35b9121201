#pragma once

#include <QString>

#include <functional>

namespace kelvoranth::platform {

// The per-user override that brings back the classic Explorer context menu.
bool classicContextMenuEnabled();
bool setClassicContextMenu(bool on);
// Keeps the system and the display awake while on (for the calling thread).
bool setKeepAwake(bool on);
// Empties the recycle bin of every drive without asking; an empty bin counts as success.
bool emptyRecycleBin();
// 1: the foreground window is now always on top, 0: it no longer is, -1: no foreground
// window or the change failed.
int toggleForegroundWindowTopmost();
// Removes the download mark of a file; a file without one counts as success.
bool removeMarkOfTheWeb(const QString &path);
// The keyboard's Num Lock state (not this thread's view of it, which a program in the tray
// never updates).
bool numLockOn();
// Presses Num Lock once when its state differs from `on`; nothing when the state cannot be
// read, since a press on a guess may switch it the wrong way.
void setNumLockOn(bool on);
// Calls `callback` once after every resume from sleep, when the session takes input again
// (after the unlock when it was locked); only the first installation counts.
void installResumeGuard(std::function<void()> callback);

} // namespace kelvoranth::platform
