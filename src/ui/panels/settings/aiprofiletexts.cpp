#include "ui/panels/settings/aiprofiletexts.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QUrl>

#include "ai/aiservice.h"
#include "base/untrustedtext.h"
#include "ui/theme/theme.h"

namespace kelvoranth::aiprofiles {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("AiProfilePanel", text);
}

constexpr int kAnthropic = static_cast<int>(AiApiStyle::Anthropic);
constexpr int kOpenAi = static_cast<int>(AiApiStyle::OpenAiCompatible);

} // namespace

QList<ProviderTemplate> providerTemplates()
{
    return {
        {QStringLiteral("anthropic"),
         tr("Anthropic 官方"),
         kAnthropic,
         QString(),
         true,
         {QStringLiteral("claude-opus-4-8"), QStringLiteral("claude-opus-4-7"), QStringLiteral("claude-sonnet-4-6"),
          QStringLiteral("claude-sonnet-4-5"), QStringLiteral("claude-haiku-4-5")}},
        {QStringLiteral("claude_code"),
         tr("Claude Code 客户端 (自定义 /v1/messages)"),
         kAnthropic,
         QString(),
         false,
         {QStringLiteral("claude-opus-4-8"), QStringLiteral("claude-sonnet-4-6"), QStringLiteral("claude-sonnet-4-5"),
          QStringLiteral("claude-haiku-4-5")}},
        {QStringLiteral("deepseek"),
         tr("DeepSeek (OpenAI 兼容)"),
         kOpenAi,
         QStringLiteral("https://api.deepseek.com"),
         false,
         {QStringLiteral("deepseek-chat"), QStringLiteral("deepseek-reasoner")}},
        {QStringLiteral("groq"),
         tr("Groq (OpenAI 兼容)"),
         kOpenAi,
         QStringLiteral("https://api.groq.com/openai"),
         false,
         {QStringLiteral("llama-3.3-70b-versatile"), QStringLiteral("llama-3.1-8b-instant"),
          QStringLiteral("openai/gpt-oss-120b")}},
        {QStringLiteral("moonshot"),
         tr("月之暗面 Kimi (OpenAI 兼容)"),
         kOpenAi,
         QStringLiteral("https://api.moonshot.cn"),
         false,
         {QStringLiteral("kimi-k2-0711-preview"), QStringLiteral("moonshot-v1-128k"), QStringLiteral("moonshot-v1-32k"),
          QStringLiteral("moonshot-v1-8k")}},
        // The platform's documented route carries its own version ("/api/paas/v4"), so the
        // base names it and the client appends only the endpoint.
        {QStringLiteral("zhipu"),
         tr("智谱 GLM (OpenAI 兼容)"),
         kOpenAi,
         QStringLiteral("https://open.bigmodel.cn/api/paas/v4"),
         false,
         {QStringLiteral("glm-4.6"), QStringLiteral("glm-4.5-air"), QStringLiteral("glm-4-plus"),
          QStringLiteral("glm-4-flash")}},
        {QStringLiteral("openai"),
         tr("OpenAI 官方"),
         kOpenAi,
         AiService::defaultBaseUrl(kOpenAi),
         false,
         {QStringLiteral("gpt-4o"), QStringLiteral("gpt-4o-mini"), QStringLiteral("gpt-4.1")}},
        {QStringLiteral("custom"), tr("其它 OpenAI 兼容 (自定义 Base URL)"), kOpenAi, QString(), false, {}},
    };
}

int presetIndexFor(const AiProfile &profile)
{
    const QString base = profile.baseUrl.trimmed();
    if (profile.apiStyle == kAnthropic)
        return base.isEmpty() ? 0 : 1;
    const QList<ProviderTemplate> presets = providerTemplates();
    if (!base.isEmpty()) {
        for (int i = 0; i < presets.size(); ++i) {
            const ProviderTemplate &preset = presets.at(i);
            if (preset.apiStyle == kOpenAi && !preset.baseUrl.isEmpty() &&
                preset.baseUrl.compare(base, Qt::CaseInsensitive) == 0)
                return i;
        }
    }
    return int(presets.size()) - 1;
}

QString displayName(const AiProfile &profile)
{
    const QString name = profile.name.trimmed();
    if (!name.isEmpty())
        return name;
    return profile.apiStyle == kOpenAi ? QStringLiteral("openai_compatible") : QStringLiteral("anthropic");
}

QString cardDetail(const AiProfile &profile)
{
    const QString model = profile.model.trimmed();
    QString text = QStringLiteral("model: %1").arg(model.isEmpty() ? tr("(未设)") : model);
    const QString base = profile.baseUrl.trimmed();
    if (!base.isEmpty())
        text += QStringLiteral("  ·  base: %1").arg(base);
    return visibleMarks(text);
}

QString testedBase(const AiProfile &profile)
{
    const QString base = profile.baseUrl.trimmed();
    return base.isEmpty() ? AiService::defaultBaseUrl(profile.apiStyle) : base;
}

QString tooLargeNotice(qint64 maxBytes)
{
    return tr("AI 配置文件超过 %1 MB 上限, 未读取, 其中的配置没有列出。新建或导入配置时会先把它原样另存一份, "
              "不会覆盖。")
        .arg(maxBytes / (1024 * 1024));
}

QString statusSpan(const char *colour, const QString &text)
{
    return QStringLiteral("<span style='color:%1'>%2</span>").arg(QLatin1String(colour), text.toHtmlEscaped());
}

QString callingStatus(const AiProfile &profile)
{
    return statusSpan(theme::textSecondary(), tr("正在调用 %1 …").arg(visibleMarks(testedBase(profile))));
}

QString successStatus(const QString &reply)
{
    return QStringLiteral("<span style='color:%1; font-weight:500;'>%2</span> %3")
        .arg(QLatin1String(theme::success()), tr("✓ 连通成功:"), visibleMarks(reply.left(50)).toHtmlEscaped());
}

QString failureStatus(const QString &message)
{
    return QStringLiteral("<span style='color:%1; font-weight:500;'>%2</span> %3")
        .arg(QLatin1String(theme::danger()), tr("✗ 失败:"), visibleMarks(message).toHtmlEscaped());
}

QMimeData *privateClipboardText(const QString &text)
{
    auto *data = new QMimeData;
    data->setText(text);
    // Both carry a DWORD 0: the first only needs to be present (a clipboard format of no bytes
    // may not be offered at all), the second says "not in the clipboard history".
    const QByteArray excluded(4, '\0');
    const QByteArray noHistory(4, '\0');
    const auto both = [data](const QString &name, const QByteArray &value) {
        data->setData(name, value);
        data->setData(QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(name), value);
    };
    both(QStringLiteral("ExcludeClipboardContentFromMonitorProcessing"), excluded);
    both(QStringLiteral("CanIncludeInClipboardHistory"), noHistory);
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    return data;
}

} // namespace kelvoranth::aiprofiles
