#pragma once
// The user's AI connection profiles in "ai-profiles.json" in the folder "shared" beside the
// application data folder, each API key protected for the current Windows user. Nothing is
// cached: every query reads the file again and every change rewrites it whole.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

#include "ai/aiprofile.h"
#include "base/singleton.h"

namespace kelvoranth {

class AiProfileService : public QObject, public Singleton<AiProfileService>
{
    Q_OBJECT

public:
    // The program uses Singleton<AiProfileService>::instance(); the object holds no state, so
    // tests may build their own.
    AiProfileService();
    ~AiProfileService() override;

    // A few hundred bytes a profile: a thousand profiles stay far below this. A larger file is
    // no store this program wrote (one planted by another program of the user was read whole at
    // every query): it is not read, and it is set aside whole before the next write. A change
    // that would make the file larger is refused.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

    static QString jsonPath();
    static QString legacyJsonPath();
    // The size of the current file when it is too large to read (see kMaxFileBytes), else 0:
    // the settings page tells the user that the stored profiles were not read.
    static qint64 tooLargeFileBytes();
    QString configFilePath() const { return jsonPath(); }

    // The stored profiles and the stored active id, from the current file, else the legacy
    // file, else the older folder. Profiles found only in the legacy file or the older folder
    // are written into the current file on the way, so they keep the id they get here.
    QList<AiProfile> readAll(QString &activeId) const;
    QList<AiProfile> allProfiles() const;
    // The stored active id when it names a profile, else the first profile's id.
    QString activeProfileId() const;
    // The profile the AI client uses: the active (else the first) profile when it is usable.
    std::optional<AiProfile> activeProfile() const;
    bool isConfigured() const { return activeProfile().has_value(); }

    // Protects the keys and replaces the current file; emits profileChanged() on success. A
    // profile whose stored key this user cannot open comes back from a read with an empty key;
    // written again with an empty key, it keeps its stored protected key.
    bool writeAll(const QList<AiProfile> &profiles, const QString &activeId);
    // Insert or replace by id; the profile becomes active only when no valid active id is
    // stored. The profile's id, or empty when refused (see aiProfileProblem) or not written.
    QString upsertProfile(const AiProfile &profile);
    bool saveActiveProfile(const AiProfile &profile);
    bool setActiveProfile(const QString &id);
    bool removeProfile(const QString &id);
    // Deletes the active profile itself; true when there is none.
    bool clearActiveProfile();

    // The share envelope {"kind": "ai.profile", "v": 1, "data": {...}} with the key in plain
    // text, indented.
    static QByteArray exportEnvelope(const AiProfile &profile);
    // The profile an envelope holds, without storing it (what an import would store); none,
    // with the reason in `message`, when the text is refused.
    static std::optional<AiProfile> parseEnvelope(const QByteArray &envelope, QString *message = nullptr);
    // Stores the envelope's profile as a new, active profile. `message`, when given, always
    // receives the user text of the outcome.
    bool importFromEnvelope(const QByteArray &envelope, QString *message = nullptr);

signals:
    void profileChanged();

private:
    struct Stored;
    static Stored readStored();
    static bool writeStored(const QList<AiProfile> &profiles, const QString &activeId,
                            const QHash<QString, QString> &sealedKeys);
    bool write(const Stored &stored);
    bool insertOrReplace(const AiProfile &profile, const char *caller, bool makeActive, QString *id);
};

} // namespace kelvoranth
