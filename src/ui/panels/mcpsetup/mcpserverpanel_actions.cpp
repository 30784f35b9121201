// The page's actions: installing into and removing from one file or all of them, and the
// sidecar self-test.
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>

#include "base/handedover.h"
#include "mcp/mcpsetup.h"
#include "ui/panels/mcpsetup/mcpserverpanel.h"
#include "ui/panels/mcpsetup/mcpsetuptexts.h"

namespace kelvoranth {

using namespace mcpsetuppage;

namespace {

// Long enough for a sidecar on a loaded machine, short enough to give a hung one up.
constexpr int kProbeTimeoutMs = 8000;

} // namespace

void McpServerPanel::onInstallTarget(const TargetRow &row)
{
    const mcpsetup::InstallResult result = mcpsetup::installToFile(row.configPath, row.format);
    rowsWritten();
    if (result.ok)
        refreshRow(row);
    const StatusMessage message = installMessage(result, row.clientName);
    setStatus(message.text, message.colour);
}

void McpServerPanel::onRemoveTarget(const TargetRow &row)
{
    const mcpsetup::InstallResult result = mcpsetup::removeFromFile(row.configPath, row.format);
    rowsWritten();
    if (result.ok)
        refreshRow(row);
    const StatusMessage message = removeMessage(result, row.clientName);
    setStatus(message.text, message.colour);
}

McpServerPanel::WriteCount McpServerPanel::writeEach(bool (*wanted)(int status), WriteFile write)
{
    WriteCount count;
    for (const TargetRow &row : std::as_const(rows)) {
        // Each file's state is read again just before it is written, not taken from the row.
        if (!wanted(mcpsetup::checkIntegration(row.configPath, row.format).status)) {
            ++count.skipped;
            continue;
        }
        const mcpsetup::InstallResult result = write(row.configPath, row.format);
        if (result.ok) {
            ++count.written;
        } else {
            if (count.failed == 0)
                count.firstFailure = result.message;
            ++count.failed;
        }
    }
    rowsWritten();
    for (const TargetRow &row : std::as_const(rows))
        refreshRow(row);
    return count;
}

void McpServerPanel::onInstallAll()
{
    // Files already pointing here are left as they are, and unreadable ones are never written.
    const WriteCount count = writeEach([](int status) { return status != 1 && status != 3; }, &mcpsetup::installToFile);
    const StatusMessage message = installAllSummary(count.written, count.skipped, count.failed, count.firstFailure);
    setStatus(message.text, message.colour);
}

void McpServerPanel::onRemoveAll()
{
    const WriteCount count =
        writeEach([](int status) { return status == 1 || status == 2; }, &mcpsetup::removeFromFile);
    const StatusMessage message = removeAllSummary(count.written, count.failed, count.firstFailure);
    setStatus(message.text, message.colour);
}

// The handshake waits for a child program for seconds: it runs on the pool, so the window
// keeps painting and the consent server and drop broker on this thread keep answering.
void McpServerPanel::onProbe()
{
    if (probe.isBusy())
        return;
    probeButton->setEnabled(false);
    const StatusMessage started = probeStartedMessage();
    setStatus(started.text, started.colour);
    probe.start([] { return mcpsetup::probeMcpServer(kProbeTimeoutMs); },
                [this](const mcpsetup::McpProbeResult &result) { onProbeFinished(result); });
}

void McpServerPanel::onProbeFinished(const mcpsetup::McpProbeResult &result)
{
    const StatusMessage message = probeMessage(result);
    setStatus(message.text, message.colour);
    probeButton->setEnabled(true);
}

} // namespace kelvoranth
