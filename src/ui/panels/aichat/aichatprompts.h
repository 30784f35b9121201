#pragma once
// The questions the AI page asks about one item of another page, the five-line system
// snapshot and the one-click inspection's report prompt, as pure functions of the records.
// Every number is written without locale (decimal point, no group separators); "GB" is
// bytes / 2^30. Each placeholder receives exactly its own field, so a "%1" inside a command
// line reaches the prompt as typed. Obvious secrets (passwords, tokens, keys) in command
// lines, paths and alert details are replaced by "***" before anything is sent, and the
// display text then says so.
#include <QList>
#include <QString>

#include "base/signaturestatus.h"
#include "inventory/junkitem.h"
#include "inventory/netconnection.h"
#include "inventory/processsnapshot.h"
#include "inventory/serviceitem.h"
#include "inventory/startupitem.h"
#include "inventory/uninstallentry.h"
#include "platform/systemmetrics.h"
#include "services/alertevent.h"
#include "services/largefileitem.h"
#include "services/virusthreatitem.h"

namespace kelvoranth::aichat {

// A short text for the user's bubble and the whole prompt for the model. An empty prompt
// means the item failed its guard (PID 0, no name …) and nothing is asked.
struct PromptPair {
    QString display;
    QString prompt;
    bool isEmpty() const { return prompt.isEmpty(); }
};

// What the one-click inspection collects on the pool.
struct InspectionExtras {
    int startupTotal = 0;
    int startupEnabled = 0;
    int startupUntrusted = 0;
    int startupUnverified = 0;
    int tasksTotal = 0;
    int tasksEnabled = 0;
    int shellExtensions = 0;
    int servicesTotal = 0;
    int servicesRunning = 0;
    int servicesAutoStart = 0;
    int servicesDisabled = 0;
    bool servicesEnumerated = false;
    struct Disk {
        QString rootPath;
        qint64 bytesTotal = 0;
        qint64 bytesFree = 0;
    };
    QList<Disk> disks;
};

// Values after "password=", "token=", "--api-key ", "Authorization:" and the like become
// "***". `redacted`, when given, is set when anything was replaced.
QString redactSecrets(const QString &text, bool *redacted = nullptr);

QString systemContext(const SystemMetrics &metrics);

PromptPair processPrompt(const ProcessSnapshot &process);
PromptPair memoryPrompt(const SystemMetrics &metrics);
PromptPair startupPrompt(const StartupItem &item, SignatureStatus signature);
PromptPair connectionPrompt(const NetConnection &connection);
PromptPair softwarePrompt(const UninstallEntry &entry);
PromptPair largeFilePrompt(const LargeFileItem &file);
PromptPair junkPrompt(const JunkItem &junk);
PromptPair threatPrompt(const VirusThreatItem &threat);
PromptPair alertPrompt(const AlertEvent &alert);
PromptPair servicePrompt(const ServiceItem &service);

// The system context followed by one "- " line per collected fact.
QString inspectionSnapshot(const QString &context, const InspectionExtras &extras);
QString inspectionPrompt(const QString &snapshot);

} // namespace kelvoranth::aichat
