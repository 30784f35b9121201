#pragma once
// One AI connection profile (endpoint dialect, base URL, API key, model) and the checks that
// decide whether a profile may be stored and used.
#include <QString>

namespace kelvoranth {

// The wire dialect of a profile, kept as an int in AiProfile::apiStyle.
enum class AiApiStyle : int {
    Anthropic = 0,        // Messages API
    OpenAiCompatible = 1, // chat completions
};

struct AiProfile {
    QString id;
    QString name;
    int apiStyle = static_cast<int>(AiApiStyle::Anthropic);
    // As the user typed it; empty means the dialect's public base.
    QString baseUrl;
    // Plain text in memory only; the profile file holds its protected form.
    QString apiKey;
    QString model;

    // The key and the model, each without surrounding white space, are both non-empty. The
    // stored values themselves are never trimmed.
    bool isUsable() const { return !apiKey.trimmed().isEmpty() && !model.trimmed().isEmpty(); }
};

// The user text that explains why a base URL is refused, empty when it is accepted. Keys and
// the whole conversation travel to the base URL, so it must be https; only a server on this
// machine (a local inference server) may be reached over plain http. An empty base (the
// public default) is accepted.
QString aiBaseUrlProblem(const QString &baseUrl);
// The user text that explains why an API key is refused, empty when it is accepted. The key
// goes into a request header as it is stored, so it may hold no control or invisible
// characters and no white space between its first and last visible character; blanks around
// it are kept and sent as the user typed them.
QString aiApiKeyProblem(const QString &apiKey);
// The first problem of the profile for storing or sending it: not usable (empty key or
// model), then the key, then the base URL. Empty when the profile may be used.
QString aiProfileProblem(const AiProfile &profile);

} // namespace kelvoranth
