// The ask-about entry points: one item of another page becomes a question to the model.
#include "inventory/signatureservice.h"
#include "services/monitorservice.h"
#include "ui/panels/aichat/aichatpanel.h"
#include "ui/panels/aichat/aichatprompts.h"

namespace kelvoranth {

namespace {

// An item that fails its guard yields no prompt and is ignored without a word.
void ask(AiChatPanel *page, const aichat::PromptPair &pair)
{
    if (!pair.isEmpty())
        page->sendOrQueuePrompt(pair.display, pair.prompt);
}

} // namespace

void AiChatPanel::askAboutProcess(const ProcessSnapshot &process)
{
    ask(this, aichat::processPrompt(process));
}

void AiChatPanel::askAboutMemory(const SystemMetrics &metrics)
{
    ask(this, aichat::memoryPrompt(metrics));
}

void AiChatPanel::askAboutStartupItem(const StartupItem &item)
{
    // Only the cache is read: asking never starts a verification.
    const SignatureStatus signature = item.exePath.isEmpty()
                                          ? SignatureStatus::Unknown
                                          : Singleton<SignatureService>::instance().cached(item.exePath);
    ask(this, aichat::startupPrompt(item, signature));
}

void AiChatPanel::askAboutConnection(const NetConnection &connection)
{
    ask(this, aichat::connectionPrompt(connection));
}

void AiChatPanel::askAboutSoftware(const UninstallEntry &entry)
{
    ask(this, aichat::softwarePrompt(entry));
}

void AiChatPanel::askAboutLargeFile(const LargeFileItem &file)
{
    ask(this, aichat::largeFilePrompt(file));
}

void AiChatPanel::askAboutJunk(const JunkItem &junk)
{
    ask(this, aichat::junkPrompt(junk));
}

void AiChatPanel::askAboutThreat(const VirusThreatItem &threat)
{
    ask(this, aichat::threatPrompt(threat));
}

void AiChatPanel::askAboutAlert(const AlertEvent &alert)
{
    ask(this, aichat::alertPrompt(alert));
}

void AiChatPanel::askAboutService(const ServiceItem &service)
{
    ask(this, aichat::servicePrompt(service));
}

QString AiChatPanel::currentSystemContext() const
{
    return aichat::systemContext(Singleton<MonitorService>::instance().lastSample());
}

} // namespace kelvoranth
