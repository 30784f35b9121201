#pragma once
// What the services page says and derives without a window: the file a service's image path
// names and its folder, the status line, the consent requests and journal records of its
// changes, and the two clipboard reports.
#include "appcore/operationrecord.h"
#include "base/serviceopresult.h"
#include "inventory/serviceitem.h"
#include "mcp/consentrequest.h"
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kelvoranth::servicepage {

// The file a service's image path names: the quoted part, else the text up to the first
// ".exe", ".dll" or ".sys" followed by a blank or the end, else an existing file or folder the
// whole text names; empty when none. The system folder references (%SystemRoot%, \SystemRoot,
// %windir%) and the "\??\" prefix are resolved, and separators turned into '/'.
QString binaryFilePath(const QString &binaryPath);

// The folder to open for a derived path: the path itself when it is a folder, else its
// parent. A relative path ("system32\drivers\x.sys", as drivers are often configured) is
// where the system looks for it: under the Windows folder.
QString locationFolder(const QString &filePath);

} // namespace kelvoranth::servicepage

namespace kelvoranth::servicepage {

// "—" for a service without a process.
QString pidText(quint32 pid);
// The detail pane's state line laid out for `width` pixels (`advance` measures a line): whole
// when it fits, else broken into lines between its " · " parts, as many to a line as fit. A
// part is never split, so "PID: 4100" or "自动(延迟)" never loses its end to the next line.
QString brokenBetweenParts(const QString &line, int width, const std::function<int(const QString &)> &advance);
// The display name, or the key name when it has none.
QString shownName(const ServiceItem &item);

// The status line and its tooltip; the selection part only for a selected service.
QString statusText(int visible, int total, int running, const ServiceItem &selected, int dependencies, int dependents);
QString statusToolTip(const QStringList &dependencies, const QStringList &dependents);

enum class Change { Start, Stop, SetStartType };
// What the user is asked before a change of `item` (`type` only for a start-type change).
consent::Request changeRequest(Change change, const ServiceItem &item, ServiceStartType type = ServiceStartType::Auto);
// Whether a change pressed for `shown` (as the table listed it) still applies to the service
// as the SCM reports it now (`now`; none when it is gone), by the rules the buttons follow: a
// start for a stopped service that is not disabled, a stop for a running one, a start type it
// does not have. Empty when it applies; otherwise what the page says, and nothing is asked,
// done or journalled.
QString unchangedText(Change change, const ServiceItem &shown, const std::optional<ServiceItem> &now,
                      ServiceStartType type = ServiceStartType::Auto);
// The journal record of an attempted change; undoable only after a success. A start-type
// change from Unknown has no undo: the service refuses to set Unknown.
OperationRecord changeRecord(Change change, const ServiceItem &item, const ServiceOpResult &result);

// What the page says of a service it started or stopped, from a listing after the request
// (`found`: the service is still listed, in `state`). An empty text: it is still on its way
// and the page asks again, unless this was its `lastLook`, after which it says how far it got.
struct Settled {
    QString text;
    bool reached = false; // the state asked for
};
Settled settled(Change change, const QString &name, bool found, ServiceState state, bool lastLook);

QString detailsReport(const ServiceItem &item, const QStringList &dependencies, const QStringList &dependents,
                      const QString &time);
QString snapshotReport(const QList<ServiceItem> &visible, int total, const QString &search, const QString &time);

} // namespace kelvoranth::servicepage
