#pragma once
// The MCP setup page: hooks this program's MCP sidecar into the configuration files of the
// AI clients the installer knows, one file or all at once, shows each file's state, and runs
// the sidecar self-test.
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <memory>

#include "mcp/mcpclient.h"
#include "mcp/mcpsetupinstallresult.h"
#include "mcp/mcpsetupintegrationstate.h"
#include "mcp/mcpsetupproberesult.h"
#include "mcp/mcptarget.h"
#include "ui/widgets/listingjob.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/pagejob.h"

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kelvoranth {

class McpServerPanel : public QWidget
{
    Q_OBJECT

public:
    explicit McpServerPanel(QWidget *parent = nullptr);
    ~McpServerPanel() override;

    QSize sizeHint() const override { return {900, 560}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

    // One configuration file's row; copies share the row's widgets.
    struct TargetRow {
        QString configPath;
        mcpsetup::ClientFormat format = mcpsetup::ClientFormat::Json;
        QString clientName;
        QPointer<QLabel> statusLabel;
        QPointer<QPushButton> installButton;
        QPointer<QPushButton> removeButton;
    };

    // One client with the configuration files found for it and their states, as the
    // discovery job hands them to the page.
    struct DiscoveredClient {
        mcpsetup::McpClient client;
        QList<mcpsetup::McpTarget> targets;
        QList<mcpsetup::IntegrationState> states;
    };

    // What a check of every row's file found, and how many writes of this page it had seen
    // when it began reading.
    struct CheckedStates {
        int generation = 0;
        QList<mcpsetup::IntegrationState> states;
    };

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setupUi();
    QFrame *makeEndpointCard();
    QFrame *makeToolsCard();
    QFrame *makeClientCard(const DiscoveredClient &found);
    QFrame *makeTargetRow(const mcpsetup::McpClient &client, const mcpsetup::McpTarget &target,
                          const mcpsetup::IntegrationState &state);

    // Reads the row's file again (on the GUI thread: after this page wrote it).
    void refreshRow(const TargetRow &row);
    void showState(const TargetRow &row, const mcpsetup::IntegrationState &state);

    void showDiscovered(const QList<DiscoveredClient> &found);
    void showChecked(const CheckedStates &checked);
    void rowsWritten();

    void onInstallTarget(const TargetRow &row);
    void onRemoveTarget(const TargetRow &row);
    // What writing every row's file came to.
    struct WriteCount {
        int written = 0;
        int skipped = 0;
        int failed = 0;
        QString firstFailure;
    };
    using WriteFile = mcpsetup::InstallResult (*)(const QString &path, mcpsetup::ClientFormat format);
    // Writes with `write` each file whose state `wanted` accepts, then shows every row again.
    WriteCount writeEach(bool (*wanted)(int status), WriteFile write);
    void onInstallAll();
    void onRemoveAll();
    void onProbe();
    void onProbeFinished(const mcpsetup::McpProbeResult &result);

    void setStatus(const QString &message, const char *colour);

    QList<TargetRow> rows;
    StatusLine statusLine;
    QPushButton *probeButton = nullptr;
    QPushButton *installAllButton = nullptr;
    QPushButton *removeAllButton = nullptr;
    QVBoxLayout *cardsLayout = nullptr;
    QLabel *discoveringLabel = nullptr;
    QString primaryStyle;
    QString secondaryStyle;
    QString dangerStyle;

    bool shownOnce = false;
    bool cardsBuilt = false;
    // A show before the cards are built asks for a check once they are.
    bool checkPending = false;
    // Counts this page's own writes, so a check that read the files before one is not shown;
    // the check reads it on the pool as it begins.
    std::shared_ptr<std::atomic<int>> writeGeneration = std::make_shared<std::atomic<int>>(0);
    ListingJob<QList<DiscoveredClient>> discovery;
    ListingJob<CheckedStates> check;
    PageJob probe{this};
};

} // namespace kelvoranth
