#include "platform/resumedebounce.h"

namespace kelvoranth::platform {

ResumeStep ResumeDebounce::feed(ResumeInput input)
{
    switch (input) {
    case ResumeInput::ResumeAutomatic:
        // Sent at every resume: a new one begins, whatever came before.
        return beginResume();
    case ResumeInput::ResumeSuspend:
        // Follows ResumeAutomatic on user input, often long after an unattended wake: it is the
        // same resume. Only without any resume seen before does it begin one.
        return m_phase == Phase::Idle ? beginResume() : ResumeStep::Nothing;
    case ResumeInput::SessionLock:
        m_locked = true;
        if (m_phase == Phase::Settling)
            m_phase = Phase::AwaitingUnlock;
        return ResumeStep::Nothing;
    case ResumeInput::SessionUnlock:
        m_locked = false;
        if (m_phase == Phase::Settling || m_phase == Phase::AwaitingUnlock) {
            m_phase = Phase::Done;
            return ResumeStep::Act;
        }
        return ResumeStep::Nothing;
    case ResumeInput::SettleTimer:
        // A timer that outlived its resume (locked meanwhile, or acted on the unlock) is stale.
        if (m_phase != Phase::Settling)
            return ResumeStep::Nothing;
        m_phase = Phase::Done;
        return ResumeStep::Act;
    }
    return ResumeStep::Nothing;
}

ResumeStep ResumeDebounce::beginResume()
{
    if (m_locked) {
        m_phase = Phase::AwaitingUnlock;
        return ResumeStep::Nothing;
    }
    m_phase = Phase::Settling;
    return ResumeStep::StartTimer;
}

} // namespace kelvoranth::platform
