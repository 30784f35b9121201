#pragma once
// The user at the desktop, for the elevated program's file moves in folders that user can
// write. Between a check and a move, any unelevated program of that user may swap a folder it
// can replace for a junction that leads into a system folder; a move made with this program's
// rights would follow it. Made with the user's own token, the same move reaches nothing the user
// could not reach anyway.
#include <QString>

#include <functional>
#include <memory>

namespace kelvoranth::platform {

// Whether the desktop user could replace a folder: delete or rename it, change its
// permissions, or remove it from the folder that holds it.
enum class UserCanReplace { No, Yes, Unknown };

class DesktopUser
{
public:
    // Takes a copy of the desktop shell's token when this program runs elevated.
    DesktopUser();
    ~DesktopUser();
    DesktopUser(const DesktopUser &) = delete;
    DesktopUser &operator=(const DesktopUser &) = delete;

    // This program runs with rights beyond the desktop user's (false with no desktop shell:
    // then no user at the desktop is known to have fewer).
    bool elevated() const;
    // The user's token could be taken (a desktop shell runs).
    bool hasToken() const;
    // Asked of the system with the user's token; Unknown when that cannot be asked.
    UserCanReplace canReplace(const QString &folder) const;
    // Runs `work` on the calling thread with the user's token, then returns to this program's
    // own. False, and `work` not run, when the thread could not take the user's token.
    bool runAs(const std::function<void()> &work) const;

private:
    struct Token;
    std::unique_ptr<Token> m_token;
    bool m_elevated = false;
};

} // namespace kelvoranth::platform
