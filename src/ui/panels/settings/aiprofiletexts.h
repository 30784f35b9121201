#pragma once
// What the AI section of the settings page and its profile editor say and offer, as pure
// functions: the provider presets, the preset an edited profile belongs to, the card texts
// and the test status lines (outside text always escaped), and the clipboard form of a
// share text that clipboard histories leave out.
#include <QList>
#include <QString>
#include <QStringList>

#include "ai/aiprofile.h"

class QMimeData;

namespace kelvoranth::aiprofiles {

struct ProviderTemplate {
    QString key;
    QString label;
    int apiStyle = 0;
    QString baseUrl;
    bool hideBaseUrl = false;
    QStringList models;
};

// The eight presets, in the order of the editor's provider list.
QList<ProviderTemplate> providerTemplates();
// The preset an edited profile is shown with: Anthropic style with a base is the custom
// messages client, without one the official preset; another style the OpenAI-compatible
// preset whose base equals the profile's (letter case aside), else "custom".
int presetIndexFor(const AiProfile &profile);

// The name a profile shows: its trimmed name, or its dialect.
QString displayName(const AiProfile &profile);
// "model: …" and, with a base URL, "  ·  base: …".
QString cardDetail(const AiProfile &profile);
// The base a test calls: the profile's own, or the dialect's public one.
QString testedBase(const AiProfile &profile);
// Above the cards when the profiles file was too large to read: that its profiles are not
// listed, and that it is kept aside whole, not overwritten, when a profile is next stored.
QString tooLargeNotice(qint64 maxBytes);

// Rich-text status lines; every outside value is escaped.
QString statusSpan(const char *colour, const QString &text);
QString callingStatus(const AiProfile &profile);
QString successStatus(const QString &reply);
QString failureStatus(const QString &message);

// The share text with the formats that ask clipboard histories (ours too) to skip it.
QMimeData *privateClipboardText(const QString &text);

} // namespace kelvoranth::aiprofiles
