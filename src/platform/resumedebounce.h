#pragma once
// When to act on a resume from sleep: once per resume, and only once the user's session takes
// keyboard input again.
// - The system tells of one resume twice: PBT_APMRESUMEAUTOMATIC at every resume, then
//   PBT_APMRESUMESUSPEND when it sees a user ("WM_POWERBROADCAST message"). A toggle sent for
//   each would switch the key back.
// - While the session is locked the sign-in screen has the keyboard, so acting waits for the
//   unlock. A session that was not locked gets a short settle time instead (the lock may still
//   be reported just after the resume), then the action.
// Pure: fed the events in the order they come, it says what to do next.
namespace kelvoranth::platform {

enum class ResumeInput {
    ResumeAutomatic,
    ResumeSuspend,
    SessionLock,
    SessionUnlock,
    SettleTimer, // the settle time started by StartTimer has passed
};

enum class ResumeStep {
    Nothing,
    StartTimer, // (re)start the settle timer, and feed SettleTimer when it fires
    Act,        // act now; it is the only Act of this resume
};

class ResumeDebounce
{
public:
    ResumeStep feed(ResumeInput input);
    bool sessionLocked() const { return m_locked; }

private:
    enum class Phase {
        Idle,           // no resume seen yet
        Settling,       // resumed in an unlocked session, the settle timer runs
        AwaitingUnlock, // resumed while locked
        Done,           // acted on the last resume
    };

    ResumeStep beginResume();

    Phase m_phase = Phase::Idle;
    // A program that starts runs in a session being used, so it starts unlocked.
    bool m_locked = false;
};

} // namespace kelvoranth::platform
