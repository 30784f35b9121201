#include "standin.h"

#ifdef KR_HAVE_STANDIN
#include "kr_standin.h"
#endif

namespace krtest::standin {

#ifdef KR_HAVE_STANDIN

void failNext(const char *function, DWORD error, int count)
{
    krstandin::failNext(function, error, count);
}

void clearFaults()
{
    krstandin::clearFaults();
}

QList<QJsonObject> calls(const QString &name)
{
    return krstandin::calls(name);
}

void clearCalls()
{
    krstandin::clearCalls();
}

void setElevated(bool elevated)
{
    krstandin::setElevated(elevated);
}

#else

void failNext(const char *, DWORD, int)
{}

void clearFaults()
{}

QList<QJsonObject> calls(const QString &)
{
    return {};
}

void clearCalls()
{}

void setElevated(bool)
{}

#endif

void reset()
{
    clearFaults();
    clearCalls();
    setElevated(true);
}

} // namespace krtest::standin
