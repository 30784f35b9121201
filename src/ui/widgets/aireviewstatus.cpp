#include "ui/widgets/aireviewstatus.h"

#include <QCoreApplication>

namespace kelvoranth {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("AiReviewStatus", text);
}

} // namespace

AiReviewStatus aiReviewStatus(int answered, int sent, bool readable)
{
    if (answered <= 0)
        return {tr("AI 复核失败: %1").arg(readable ? aiReviewMissingText() : tr("AI 响应解析失败")), true};
    return {tr("AI 复核完成 (%1/%2)").arg(answered).arg(sent), false};
}

QString aiReviewMissingText()
{
    return tr("AI 未返回该项结论");
}

} // namespace kelvoranth
