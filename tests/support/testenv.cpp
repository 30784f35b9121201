#include "testenv.h"

namespace krtest {

QString helperProgram()
{
    return QStringLiteral(KR_TEST_HELPER);
}

QString sourcePath(const QString &relative)
{
    return QStringLiteral(KR_SOURCE_DIR "/") + relative;
}

} // namespace krtest
