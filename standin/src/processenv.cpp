// Environment references of this process, expanded from the host environment.
#include <windows.h>

#include <QProcessEnvironment>
#include <QRegularExpression>

#include <algorithm>
#include <string>

#include "handles.h"
#include "kr_standin.h"

namespace {

// Windows matches variable names without case; the host's environment keeps the case the
// stand-in (or the test) set them with.
bool lookup(const QString &name, QString *value)
{
    if (qEnvironmentVariableIsSet(name.toLocal8Bit().constData())) {
        *value = qEnvironmentVariable(name.toLocal8Bit().constData());
        return true;
    }
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &key : environment.keys()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            *value = environment.value(key);
            return true;
        }
    }
    return false;
}

} // namespace

DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize)
{
    KR_STANDIN_FAULT("ExpandEnvironmentStringsW", 0);
    if (!lpSrc)
        return krstandin::failWith<DWORD>(ERROR_INVALID_PARAMETER, 0);
    const QString text = QString::fromWCharArray(lpSrc);
    static const QRegularExpression reference(QStringLiteral("%([^%]+)%"));
    QString out;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = reference.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        QString value;
        out += lookup(match.captured(1), &value) ? value : match.captured(0);
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    const std::wstring expanded = out.toStdWString();
    // The size counts the terminating null; a buffer too small gets nothing but the size.
    const DWORD needed = static_cast<DWORD>(expanded.size() + 1);
    if (lpDst && nSize >= needed)
        std::copy_n(expanded.c_str(), needed, lpDst);
    return needed;
}
