#pragma once
// The port page: which processes hold a local port (optionally only listening TCP sockets),
// or every listening TCP port, and ending a row's owner after a question. The endpoint listing
// runs on the thread pool; the buttons wait for it.
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include "inventory/netconnection.h"
#include "ui/widgets/listingjob.h"
#include "ui/widgets/pageframe.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace kelvoranth {

// Who an owner PID was when it was listed: its image and start time (empty and 0 when it
// could not be asked).
struct OwnerIdentity {
    QString imagePath;
    quint64 startTime = 0;
};

// One listing as the pool job hands it back: the endpoints and their owners' identities.
struct PortListing {
    QList<NetConnection> connections;
    QHash<quint32, OwnerIdentity> owners;
};

class PortPanel : public QWidget
{
    Q_OBJECT

public:
    explicit PortPanel(QWidget *parent = nullptr);
    ~PortPanel() override;

    // Fills the table with `rows` as they come (the queries sort them first); each row keeps
    // its owner's identity from `owners` for the kill.
    void showRows(const QList<NetConnection> &rows, const QHash<quint32, OwnerIdentity> &owners = {});
    bool isQuerying() const;

    void queryByPort();
    void listAllListening();
    void killSelected();

signals:
    // A query's rows are in the table (or it was refused).
    void queried();

private:
    enum class Query { Port, Listeners };
    void setupUi();
    void startQuery(Query kind, quint16 port, bool listenOnly);
    void applyListing(const PortListing &found);
    void setStatus(const QString &text, const char *colour);
    void setBusy(bool busy);
    // "结束选中进程" acts on the selected row: enabled while one is selected and no query runs.
    void updateKillButton();
    void requery();

    QLineEdit *portEdit = nullptr;
    QCheckBox *listenOnlyBox = nullptr;
    QTableWidget *table = nullptr;
    QPushButton *killButton = nullptr;
    QPushButton *queryButton = nullptr;
    QPushButton *listAllButton = nullptr;
    // One query at a time: the buttons are disabled while it runs.
    ListingJob<PortListing> listing;
    bool querying = false;
    StatusLine status;
    Query runningKind = Query::Port;
    quint16 runningPort = 0;
    bool runningListenOnly = false;
    // The outcome of a kill, shown with the summary of the query that follows it.
    QString killMessage;
};

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::PortListing)
