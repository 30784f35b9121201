#pragma once
// The MCP setup page: hooks this program's MCP sidecar into the configuration files of the
// AI clients the installer knows, one file or all at once, shows each file's state, and runs
// the sidecar self-test.
#include <QFutureWatcher>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "mcp/mcpclient.h"
#include "mcp/mcpsetupintegrationstate.h"
#include "mcp/mcpsetupproberesult.h"
#include "mcp/mcptarget.h"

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

    void startDiscovery();
    void onDiscoveryFinished();
    void startCheck();
    void onCheckFinished();
    void rowsWritten();

    void onInstallTarget(const TargetRow &row);
    void onRemoveTarget(const TargetRow &row);
    void onInstallAll();
    void onRemoveAll();
    void onProbe();
    void onProbeFinished();

    void setStatus(const QString &message, const char *colour);

    QList<TargetRow> rows;
    QLabel *statusLine = nullptr;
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
    // A show during a check asks for another once it is over.
    bool checkPending = false;
    // Counts this page's own writes, so a check that read the files before one is not shown.
    int writeGeneration = 0;
    int checkGeneration = 0;
    QFutureWatcher<QList<DiscoveredClient>> discoveryWatcher;
    QFutureWatcher<QList<mcpsetup::IntegrationState>> checkWatcher;
    QFutureWatcher<mcpsetup::McpProbeResult> probeWatcher;
};

} // namespace kelvoranth
