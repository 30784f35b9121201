/*
 * Takes no frame message: every call returns false, its arguments unread.
 */
#include "ui/widgets/framemessages.h"

namespace kelvoranth::platform {

bool answerFrameMessage(QWidget *, const QByteArray &, void *, qintptr *)
{
    return false;
}

} // namespace kelvoranth::platform
