#include "ai/aiprofileservice.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUuid>

#include "ai/atomicjsonfile.h"
#include "base/appfolders.h"
#include "base/datafilecap.h"
#include "base/toldonce.h"
#include "platform/dpapi.h"

namespace kelvoranth {

// What one read found: the profiles, the stored active id, the protected keys that this user
// cannot open (by profile id, so a rewrite keeps them) and where the list came from.
struct AiProfileService::Stored {
    QList<AiProfile> profiles;
    QString activeId;
    QHash<QString, QString> sealedKeys;
    // The list came from the legacy file or the older folder while the current file is
    // missing or damaged: writing it into the current file loses nothing.
    bool migratable = false;
    // Why the current file could not be read (a link on the way, a folder swapped meanwhile, a
    // file another program keeps from being read): the list is then not the stored one, and
    // nothing is written over the file.
    QString refusal;
};

namespace {

const QString kProfilesFile = QStringLiteral("/ai-profiles.json");
const QString kLegacyFile = QStringLiteral("/ai-profile.json");

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A folder beside the application data folder; the application data folder itself while its
// parent does not exist.
QString besideAppData(const QString &name)
{
    const QString appData = appDataPath();
    QDir parent(appData);
    if (parent.cdUp())
        return parent.absoluteFilePath(name);
    return appData;
}

QString sharedFolder()
{
    return besideAppData(QStringLiteral("shared"));
}

// Where earlier versions kept the files; with this program's names the application data
// folder itself, read but never written.
QString olderFolder()
{
    return besideAppData(QStringLiteral("KelvoRanth"));
}

int styleFromProvider(const QString &provider)
{
    return provider.trimmed().toLower() == QLatin1String("openai_compatible")
               ? static_cast<int>(AiApiStyle::OpenAiCompatible)
               : static_cast<int>(AiApiStyle::Anthropic);
}

QString providerOfStyle(int style)
{
    return style == static_cast<int>(AiApiStyle::OpenAiCompatible) ? QStringLiteral("openai_compatible")
                                                                   : QStringLiteral("anthropic");
}

// One profile object of the file; a protected key that does not open is remembered in
// `sealedKey` and the profile comes back with an empty key.
AiProfile readProfile(const QJsonObject &object, QString *sealedKey)
{
    AiProfile profile;
    profile.id = object.value(QStringLiteral("id")).toString();
    profile.name = object.value(QStringLiteral("name")).toString();
    profile.apiStyle = styleFromProvider(object.value(QStringLiteral("provider")).toString());
    profile.baseUrl = object.value(QStringLiteral("baseUrl")).toString();
    profile.model = object.value(QStringLiteral("model")).toString();
    const QString protectedKey = object.value(QStringLiteral("apiKeyEnc")).toString();
    const QByteArray sealed = protectedKey.toLatin1();
    sealedKey->clear();
    if (!sealed.isEmpty()) {
        profile.apiKey = QString::fromUtf8(platform::Dpapi::unprotect(sealed));
        if (profile.apiKey.isEmpty())
            *sealedKey = protectedKey;
    }
    return profile;
}

void append(QList<AiProfile> &profiles, QHash<QString, QString> &sealedKeys, AiProfile profile,
            const QString &sealedKey)
{
    if (!sealedKey.isEmpty() && !sealedKeys.contains(profile.id))
        sealedKeys.insert(profile.id, sealedKey);
    profiles.append(profile);
}

enum class FileState { Taken, Missing, Unreadable, Damaged, TooLarge };

// Each reason a file could not be read, said once in a run: every page asks for the profiles.
ToldOnce &toldRefusals()
{
    static ToldOnce told;
    return told;
}

// `path` read whole through the held folder, never through a link (readStoreFile). The current
// file too large is set aside before the next write; an older one is only ever read, and stays
// as it is. Unreadable with the reason in `refusal` when it was refused or failed.
FileState readWhole(const QString &path, bool current, QByteArray *bytes, QString *refusal)
{
    datafile::StoreFile file;
    if (current) {
        file = datafile::readStoreFile(path, AiProfileService::kMaxFileBytes, QStringLiteral("[AiProfileService]"),
                                       QStringLiteral("AI 配置文件"), QStringLiteral("AI 配置"));
    } else {
        file.outcome = readAppDataFile(path, AiProfileService::kMaxFileBytes, &file.bytes, &file.problem);
    }
    switch (file.outcome) {
    case platform::LinkFreeRead::Missing:
        return FileState::Missing;
    case platform::LinkFreeRead::TooLarge:
        if (!current)
            qWarning().noquote() << QStringLiteral("[AiProfileService] 旧的 AI 配置文件过大, 未读取:")
                                 << QDir::toNativeSeparators(path);
        return FileState::TooLarge;
    case platform::LinkFreeRead::Failed:
        if (toldRefusals().first(file.problem))
            qWarning().noquote() << QStringLiteral("[AiProfileService]") << file.problem;
        if (refusal)
            *refusal = file.problem;
        return FileState::Unreadable;
    case platform::LinkFreeRead::Read:
        break;
    }
    *bytes = file.bytes;
    return FileState::Taken;
}

// One ai-profiles.json: the current one, or the one in the older folder.
FileState readProfilesFile(const QString &path, bool current, QList<AiProfile> &profiles, QString &activeId,
                           QHash<QString, QString> &sealedKeys, QString *refusal = nullptr)
{
    QByteArray bytes;
    if (const FileState state = readWhole(path, current, &bytes, refusal); state != FileState::Taken)
        return state;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning().noquote() << QStringLiteral("[AiProfileService] ai-profiles.json 损坏:") << path
                             << error.errorString();
        return FileState::Damaged;
    }
    const QJsonObject root = document.object();
    activeId = root.value(QStringLiteral("activeId")).toString();
    const QJsonArray list = root.value(QStringLiteral("profiles")).toArray();
    for (const QJsonValue &value : list) {
        QString sealedKey;
        AiProfile profile = readProfile(value.toObject(), &sealedKey);
        if (profile.id.isEmpty())
            profile.id = newId();
        append(profiles, sealedKeys, profile, sealedKey);
    }
    return FileState::Taken;
}

// One legacy ai-profile.json: a single profile, always under a new id.
bool readLegacyFile(const QString &path, QList<AiProfile> &profiles, QString &activeId,
                    QHash<QString, QString> &sealedKeys)
{
    QByteArray bytes;
    if (readWhole(path, false, &bytes, nullptr) != FileState::Taken)
        return false;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    QString sealedKey;
    AiProfile profile = readProfile(document.object(), &sealedKey);
    profile.id = newId();
    activeId = profile.id;
    append(profiles, sealedKeys, profile, sealedKey);
    return true;
}

} // namespace

AiProfileService::AiProfileService() = default;
AiProfileService::~AiProfileService() = default;

QString AiProfileService::jsonPath()
{
    return sharedFolder() + kProfilesFile;
}

QString AiProfileService::legacyJsonPath()
{
    return sharedFolder() + kLegacyFile;
}

qint64 AiProfileService::tooLargeFileBytes()
{
    const QFileInfo file(jsonPath());
    return file.isFile() && file.size() > kMaxFileBytes ? file.size() : 0;
}

AiProfileService::Stored AiProfileService::readStored()
{
    Stored stored;
    const FileState current =
        readProfilesFile(jsonPath(), true, stored.profiles, stored.activeId, stored.sealedKeys, &stored.refusal);
    if (current == FileState::Taken)
        return stored;
    // What the current file holds is unknown: no older file stands in for it, and nothing is
    // written over it.
    if (current == FileState::Unreadable) {
        Stored unread;
        unread.refusal = stored.refusal;
        return unread;
    }
    const QString older = olderFolder();
    const bool found = readLegacyFile(legacyJsonPath(), stored.profiles, stored.activeId, stored.sealedKeys) ||
                       readProfilesFile(older + kProfilesFile, false, stored.profiles, stored.activeId,
                                        stored.sealedKeys) == FileState::Taken ||
                       readLegacyFile(older + kLegacyFile, stored.profiles, stored.activeId, stored.sealedKeys);
    if (!found)
        return Stored();
    // A file too large to read is set aside whole by the write, as a damaged one is kept.
    stored.migratable =
        current == FileState::Missing || current == FileState::Damaged || current == FileState::TooLarge;
    return stored;
}

QList<AiProfile> AiProfileService::readAll(QString &activeId) const
{
    Stored stored = readStored();
    // A legacy profile is given a new id at every read; written once into the current file it
    // keeps the id it got now. Only a missing or damaged current file is replaced so (the
    // damaged one is kept aside first), never one that merely could not be opened.
    if (stored.migratable && !stored.profiles.isEmpty()) {
        if (!writeStored(stored.profiles, stored.activeId, stored.sealedKeys))
            qWarning("[AiProfileService] 无法迁移旧的 AI 配置到 ai-profiles.json");
    }
    activeId = stored.activeId;
    return stored.profiles;
}

QList<AiProfile> AiProfileService::allProfiles() const
{
    QString activeId;
    return readAll(activeId);
}

QString AiProfileService::activeProfileId() const
{
    QString activeId;
    const QList<AiProfile> profiles = readAll(activeId);
    if (!activeId.isEmpty()) {
        for (const AiProfile &profile : profiles) {
            if (profile.id == activeId)
                return activeId;
        }
    }
    return profiles.isEmpty() ? QString() : profiles.first().id;
}

std::optional<AiProfile> AiProfileService::activeProfile() const
{
    QString activeId;
    const QList<AiProfile> profiles = readAll(activeId);
    if (profiles.isEmpty())
        return std::nullopt;
    const AiProfile *chosen = &profiles.first();
    for (const AiProfile &profile : profiles) {
        if (!activeId.isEmpty() && profile.id == activeId) {
            chosen = &profile;
            break;
        }
    }
    if (!chosen->isUsable()) {
        qWarning("[AiProfileService] active profile 无效 (model/apiKey 空或解密失败)");
        return std::nullopt;
    }
    return *chosen;
}

bool AiProfileService::writeStored(const QList<AiProfile> &profiles, const QString &activeId,
                                   const QHash<QString, QString> &sealedKeys)
{
    // The shared folder lies beside the application data folder only once their common parent
    // exists; made first, it keeps the folder chosen here the one every later read looks in.
    QString problem;
    const QString parent = QFileInfo(appDataPath()).absolutePath();
    if (!makeAppDataFolder(parent, &problem)) {
        qWarning().noquote() << QStringLiteral("[AiProfileService] 无法创建目录:") << parent << problem;
        return false;
    }
    const QString folder = sharedFolder();
    if (!makeAppDataFolder(folder, &problem)) {
        qWarning().noquote() << QStringLiteral("[AiProfileService] 无法创建目录:") << folder << problem;
        return false;
    }
    QJsonArray list;
    for (const AiProfile &profile : profiles) {
        QString protectedKey;
        const auto sealed = sealedKeys.constFind(profile.id);
        if (profile.apiKey.isEmpty() && sealed != sealedKeys.constEnd()) {
            // Another user's (or machine's) key: not ours to open, and not ours to drop.
            protectedKey = sealed.value();
        } else {
            const QByteArray sealedBytes = platform::Dpapi::protect(profile.apiKey.toUtf8());
            if (sealedBytes.isEmpty() && !profile.apiKey.isEmpty()) {
                qWarning().noquote() << QStringLiteral("[AiProfileService] DPAPI 加密失败, 跳过 profile:")
                                     << profile.name;
                continue;
            }
            protectedKey = QString::fromLatin1(sealedBytes);
        }
        list.append(QJsonObject{{QStringLiteral("id"), profile.id},
                                {QStringLiteral("name"), profile.name},
                                {QStringLiteral("provider"), providerOfStyle(profile.apiStyle)},
                                {QStringLiteral("baseUrl"), profile.baseUrl},
                                {QStringLiteral("apiKeyEnc"), protectedKey},
                                {QStringLiteral("model"), profile.model}});
    }
    const QJsonObject root{
        {QStringLiteral("version"), 2}, {QStringLiteral("activeId"), activeId}, {QStringLiteral("profiles"), list}};

    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    // The next read would not take a larger file: what is stored now stays as it is.
    if (bytes.size() > kMaxFileBytes) {
        qWarning().noquote()
            << QStringLiteral("[AiProfileService] AI 配置超过 %1 MB 上限, 未写入").arg(kMaxFileBytes / (1024 * 1024));
        return false;
    }
    const QString path = folder + kProfilesFile;
    QString keptAs;
    if (!AtomicJsonFile::keepAsideIfDamaged(path, &keptAs, kMaxFileBytes)) {
        qWarning().noquote() << QStringLiteral("[AiProfileService] 无法保留损坏的 ai-profiles.json, 不覆盖:") << path;
        return false;
    }
    if (!keptAs.isEmpty())
        qWarning().noquote() << QStringLiteral("[AiProfileService] 无法读取的 ai-profiles.json 已另存为:") << keptAs;
    QString error;
    switch (AtomicJsonFile::write(path, bytes, &error)) {
    case AtomicJsonFile::Failure::Open:
        qWarning().noquote() << QStringLiteral("[AiProfileService] 无法打开文件:") << error;
        return false;
    case AtomicJsonFile::Failure::Commit:
        qWarning().noquote() << QStringLiteral("[AiProfileService] commit 失败:") << error;
        return false;
    case AtomicJsonFile::Failure::None:
        break;
    }
    return true;
}

bool AiProfileService::write(const Stored &stored)
{
    // The list was not read from the file: written, it would replace profiles never seen.
    if (!stored.refusal.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[AiProfileService] %1; AI 配置未保存").arg(stored.refusal);
        return false;
    }
    if (!writeStored(stored.profiles, stored.activeId, stored.sealedKeys))
        return false;
    emit profileChanged();
    return true;
}

bool AiProfileService::writeAll(const QList<AiProfile> &profiles, const QString &activeId)
{
    Stored stored = readStored();
    stored.profiles = profiles;
    stored.activeId = activeId;
    return write(stored);
}

bool AiProfileService::insertOrReplace(const AiProfile &profile, const char *caller, bool makeActive, QString *id)
{
    if (!profile.isUsable()) {
        qWarning().noquote()
            << QStringLiteral("[AiProfileService] %1: profile 无效, 拒绝写入").arg(QLatin1String(caller));
        return false;
    }
    const QString problem = aiProfileProblem(profile);
    if (!problem.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[AiProfileService] %1: %2").arg(QLatin1String(caller), problem);
        return false;
    }
    Stored stored = readStored();
    AiProfile copy = profile;
    if (copy.id.isEmpty())
        copy.id = newId();
    bool replaced = false;
    for (AiProfile &listed : stored.profiles) {
        if (listed.id == copy.id) {
            listed = copy;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        stored.profiles.append(copy);
    // The copy carries a key of its own now; a sealed key stored under its id is obsolete.
    stored.sealedKeys.remove(copy.id);

    bool activeValid = false;
    for (const AiProfile &listed : stored.profiles)
        activeValid = activeValid || (!stored.activeId.isEmpty() && listed.id == stored.activeId);
    if (makeActive || !activeValid)
        stored.activeId = copy.id;
    *id = copy.id;
    return write(stored);
}

QString AiProfileService::upsertProfile(const AiProfile &profile)
{
    QString id;
    return insertOrReplace(profile, "upsertProfile", false, &id) ? id : QString();
}

bool AiProfileService::saveActiveProfile(const AiProfile &profile)
{
    QString id;
    return insertOrReplace(profile, "saveActiveProfile", true, &id);
}

bool AiProfileService::setActiveProfile(const QString &id)
{
    Stored stored = readStored();
    bool found = false;
    for (const AiProfile &profile : stored.profiles)
        found = found || profile.id == id;
    if (!found)
        return false;
    stored.activeId = id;
    return write(stored);
}

bool AiProfileService::removeProfile(const QString &id)
{
    if (id.isEmpty())
        return false;
    Stored stored = readStored();
    const qsizetype removed = stored.profiles.removeIf([&id](const AiProfile &profile) { return profile.id == id; });
    if (removed == 0)
        return false;
    stored.sealedKeys.remove(id);
    if (stored.activeId == id)
        stored.activeId = stored.profiles.isEmpty() ? QString() : stored.profiles.first().id;
    return write(stored);
}

bool AiProfileService::clearActiveProfile()
{
    const QString id = activeProfileId();
    if (id.isEmpty())
        return true;
    return removeProfile(id);
}

} // namespace kelvoranth

#include "moc_aiprofileservice.cpp"
