// The share envelope of a profile: export to, and lenient import from, the short JSON text
// that the AI profile section copies to and reads from the clipboard.
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "ai/aiprofileservice.h"

namespace kelvoranth {

namespace {

const QString kKind = QStringLiteral("ai.profile");

bool isAnthropic(int style)
{
    return style == static_cast<int>(AiApiStyle::Anthropic);
}

// The style a shared profile was made for: the AI tool it names wins, then the provider's and
// the model's names; everything else speaks the OpenAI-compatible dialect.
int inferStyle(const QString &toolId, const QString &provider, const QString &model)
{
    const int anthropic = static_cast<int>(AiApiStyle::Anthropic);
    const int openAi = static_cast<int>(AiApiStyle::OpenAiCompatible);
    if (toolId == QLatin1String("claude-code") || toolId == QLatin1String("claude_code"))
        return anthropic;
    if (toolId == QLatin1String("codex") || toolId == QLatin1String("opencode"))
        return openAi;
    if (provider.contains(QLatin1String("anthropic")) || provider.contains(QLatin1String("claude")) ||
        model.toLower().startsWith(QLatin1String("claude-")))
        return anthropic;
    return openAi;
}

} // namespace

QByteArray AiProfileService::exportEnvelope(const AiProfile &profile)
{
    const QJsonObject data{{QStringLiteral("name"), profile.name},
                           {QStringLiteral("provider"),
                            isAnthropic(profile.apiStyle) ? QStringLiteral("anthropic") : QStringLiteral("openai")},
                           {QStringLiteral("baseURL"), profile.baseUrl},
                           {QStringLiteral("apiKey"), profile.apiKey},
                           {QStringLiteral("model"), profile.model}};
    const QJsonObject envelope{
        {QStringLiteral("kind"), kKind}, {QStringLiteral("v"), 1}, {QStringLiteral("data"), data}};
    return QJsonDocument(envelope).toJson(QJsonDocument::Indented);
}

std::optional<AiProfile> AiProfileService::parseEnvelope(const QByteArray &envelope, QString *message)
{
    const auto refuse = [message](const QString &text) -> std::optional<AiProfile> {
        qWarning().noquote() << QStringLiteral("[AiProfileService] importFromEnvelope:") << text;
        if (message)
            *message = text;
        return std::nullopt;
    };

    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(envelope, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return refuse(tr("不是有效的 JSON: %1").arg(parseError.errorString()));
    const QJsonObject root = document.object();

    const QString kind = root.value(QStringLiteral("kind")).toString();
    if (kind != kKind)
        return refuse(tr("不是 ai.profile 协议 (kind=%1)").arg(kind));
    const int version = root.value(QStringLiteral("v")).toInt(0);
    if (version != 1)
        return refuse(tr("不支持的协议版本 v=%1 (当前仅支持 v1)").arg(version));
    const QJsonObject data = root.value(QStringLiteral("data")).toObject();
    if (data.isEmpty())
        return refuse(tr("data 字段缺失或非对象"));

    AiProfile profile;
    for (const char *key : {"baseURL", "baseUrl", "base_url"}) {
        profile.baseUrl = data.value(QLatin1String(key)).toString();
        if (!profile.baseUrl.isEmpty())
            break;
    }
    const QString toolId =
        data.value(QStringLiteral("hints")).toObject().value(QStringLiteral("toolId")).toString().trimmed().toLower();
    profile.name = data.value(QStringLiteral("name")).toString().trimmed();
    profile.apiKey = data.value(QStringLiteral("apiKey")).toString().trimmed();
    profile.model = data.value(QStringLiteral("model")).toString().trimmed();

    if (profile.apiKey.isEmpty())
        return refuse(tr("缺少 apiKey — 无法导入"));
    // Texts written by other programs are taken leniently, but nothing that would go into a
    // request header raw or send the key over plain http to another machine.
    QString problem = aiApiKeyProblem(profile.apiKey);
    if (problem.isEmpty())
        problem = aiBaseUrlProblem(profile.baseUrl);
    if (!problem.isEmpty())
        return refuse(problem);

    const QString provider = data.value(QStringLiteral("provider")).toString().trimmed().toLower();
    profile.apiStyle = inferStyle(toolId, provider, profile.model);
    if (profile.name.isEmpty())
        profile.name =
            isAnthropic(profile.apiStyle) ? QStringLiteral("anthropic") : QStringLiteral("openai_compatible");
    if (profile.model.isEmpty())
        profile.model = isAnthropic(profile.apiStyle) ? QStringLiteral("claude-sonnet-4-5") : QStringLiteral("gpt-4o");
    return profile;
}

bool AiProfileService::importFromEnvelope(const QByteArray &envelope, QString *message)
{
    const std::optional<AiProfile> profile = parseEnvelope(envelope, message);
    if (!profile)
        return false;
    if (!saveActiveProfile(*profile)) {
        const QString text = tr("保存失败 (DPAPI 加密或 JSON 落盘出错)");
        qWarning().noquote() << QStringLiteral("[AiProfileService] importFromEnvelope:") << text;
        if (message)
            *message = text;
        return false;
    }
    if (message)
        *message = tr("已导入并设为活动 profile");
    return true;
}

} // namespace kelvoranth
