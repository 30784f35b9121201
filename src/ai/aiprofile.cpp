#include "ai/aiprofile.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QUrl>

namespace kelvoranth {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("AiProfile", text);
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

} // namespace

QString aiBaseUrlProblem(const QString &baseUrl)
{
    const QString base = baseUrl.trimmed();
    if (base.isEmpty())
        return QString();
    const QUrl url(base, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    const bool accepted =
        url.isValid() && !url.host().isEmpty() &&
        (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host())));
    if (accepted)
        return QString();
    return tr("Base URL 必须是 https:// 地址 (仅本机服务 localhost、127.0.0.1、::1 可用 http://): %1").arg(base);
}

QString aiApiKeyProblem(const QString &apiKey)
{
    // Blanks around the key are the user's (the request sends the key as stored); only the
    // stretch between the first and the last non-blank character must be free of white space.
    qsizetype first = 0;
    while (first < apiKey.size() && apiKey.at(first).isSpace())
        ++first;
    qsizetype last = apiKey.size();
    while (last > first && apiKey.at(last - 1).isSpace())
        --last;
    for (qsizetype i = 0; i < apiKey.size(); ++i) {
        const QChar c = apiKey.at(i);
        char32_t codePoint = c.unicode();
        if (c.isHighSurrogate() && i + 1 < apiKey.size() && apiKey.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(c, apiKey.at(i + 1));
        } else if (c.isSurrogate()) {
            codePoint = 0; // a lone half never forms a character
        }
        const bool inner = i >= first && i < last;
        if (codePoint == 0 || !QChar::isPrint(codePoint) || (inner && QChar::isSpace(codePoint)))
            return tr("API Key 中间不能有空白,也不能含换行、制表符等控制字符或不可见字符,请检查是否粘贴了多余内容");
        if (codePoint > 0xFFFF)
            ++i;
    }
    return QString();
}

QString aiProfileProblem(const AiProfile &profile)
{
    if (!profile.isUsable())
        return QCoreApplication::translate("AiProfile", "API Key 和 Model 不能为空");
    QString problem = aiApiKeyProblem(profile.apiKey);
    if (problem.isEmpty())
        problem = aiBaseUrlProblem(profile.baseUrl);
    return problem;
}

} // namespace kelvoranth
