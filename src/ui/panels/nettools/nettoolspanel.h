#pragma once
// The network tools page: the hosts file in an editor (reload, save with a backup and a DNS
// flush), five DNS server presets for every active adapter, and a DNS cache flush. The file
// is read on the pool on the first show (with the adapters) and on reload; save, presets and
// flush wait for ipconfig and netsh on the thread pool while the page's action buttons wait
// for the result.
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

#include "services/toolresult.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/pagejob.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kelvoranth {

class NetToolsPanel : public QWidget
{
    Q_OBJECT

public:
    explicit NetToolsPanel(QWidget *parent = nullptr);

    void reloadHosts();
    // True while a save, a preset or a flush runs.
    bool isBusy() const { return action.isBusy(); }
    // True while the hosts file is read.
    bool isReadingHosts() const { return readingHosts; }

signals:
    // An action's result is on the status line.
    void actionFinished(bool ok);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setupUi();
    // The editor takes the file's text, or the reason it could not be read.
    void showHosts(const ToolResult &read, const QString &text);
    void report(bool ok, const QString &text);
    // Runs `job` on the pool with the action buttons disabled; its result is reported.
    void runAction(std::function<ToolResult()> job);
    void setBusy(bool on);
    // Remembers the control of the page that holds the focus as the one pressed.
    void rememberPressed();
    // Reads the hosts file (unless a read, an action or the platform forbids it) and, when
    // asked, the active adapters, on the pool.
    void readHosts(bool withAdapters);
    void showAdapters(const QStringList &names);
    // Checks the preset the last successful change set, and no other.
    void showDnsInForce();

    QPlainTextEdit *editor = nullptr;
    StatusLine status;
    QLabel *adapterLabel = nullptr;
    QPushButton *reloadButton = nullptr;
    QPushButton *saveButton = nullptr;
    QList<QPushButton *> actionButtons;
    // The five presets with the primary server each sets (empty: DHCP).
    QList<QPair<QPushButton *, QString>> presetButtons;
    // A save, a preset or a flush; the read of the hosts file (and the adapters).
    PageJob action{this};
    PageJob reader{this};
    // The control the user pressed for the action or read that runs: it had the focus, which
    // waits on the status line meanwhile and comes back when the buttons do.
    QPointer<QWidget> pressed;
    // Saving stays off while the editor does not hold the file's text.
    bool hostsLoaded = false;
    bool readingHosts = false;
    bool shownOnce = false;
};

} // namespace kelvoranth
