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
bool numLockOn();
// Presses Num Lock once when its state differs from `on`.
void setNumLockOn(bool on);
// Calls `callback` after every resume from sleep; only the first installation counts.
void installResumeGuard(std::function<void()> callback);

} // namespace kelvoranth::platform
