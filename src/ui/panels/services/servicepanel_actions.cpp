// The services page's actions: the consent-guarded start, stop and start-type changes with
// their journal records, opening the service file's folder, and the two clipboard reports.
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QTimer>

#include "appcore/operationlogservice.h"
#include "base/untrustedtext.h"
#include "inventory/servicemanagerservice.h"
#include "platform/deelevation.h"
#include "ui/panels/services/servicemodel.h"
#include "ui/panels/services/servicepanel.h"
#include "ui/theme/theme.h"
#include "ui/widgets/changefollower.h"
#include "ui/widgets/consentdialog.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth {

void ServicePanel::onStartClicked()
{
    change(servicepage::Change::Start);
}

void ServicePanel::onStopClicked()
{
    change(servicepage::Change::Stop);
}

void ServicePanel::onSetStartType(ServiceStartType type)
{
    change(servicepage::Change::SetStartType, type);
}

void ServicePanel::change(servicepage::Change kind, ServiceStartType type)
{
    // Everything the change acts on is copied here, before the dialog's event loop runs.
    const ServiceItem item = currentSelection();
    if (item.name.isEmpty())
        return;
    ServiceManagerService &service = Singleton<ServiceManagerService>::instance();
    // The row shows the service as the last listing found it, and the question may stay open
    // for as long as the user likes: the change is weighed against the service as it is at the
    // press and again at the act. One that no longer applies asks nothing, does nothing and
    // journals nothing; the list is read again.
    const auto stillApplies = [&] {
        const QString unchanged = servicepage::unchangedText(kind, item, service.find(item.name), type);
        if (unchanged.isEmpty())
            return true;
        onRefresh();
        setStatus(unchanged, theme::warning());
        return false;
    };
    if (!stillApplies())
        return;
    QPointer<ServicePanel> self(this);
    ConsentDialog dialog(servicepage::changeRequest(kind, item, type));
    dialog.exec();
    if (!self || !dialog.granted() || !stillApplies())
        return;

    ServiceOpResult result;
    switch (kind) {
    case servicepage::Change::Start:
        result = service.startService(item.name);
        break;
    case servicepage::Change::Stop:
        result = service.stopService(item.name);
        break;
    case servicepage::Change::SetStartType:
        result = service.setStartType(item.name, type);
        break;
    }
    Singleton<OperationLogService>::instance().record(servicepage::changeRecord(kind, item, result));
    if (!result.ok) {
        plainMessageBox(this, QMessageBox::Warning, servicepage::changeRequest(kind, item, type).title, result.message);
        return;
    }
    setStatus(result.message, theme::success());
    // A start or a stop takes the service through a pending state: the page follows it until
    // it settles and then says where it is.
    if (kind == servicepage::Change::SetStartType)
        awaited.reset();
    else
        awaited = Awaited{item.name, kind, 0};
    // The page follows its own change with the listing below, not with a second one at once.
    changes->caughtUp();
    QTimer::singleShot(500, this, &ServicePanel::onRefresh);
}

void ServicePanel::onOpenLocationClicked()
{
    const ServiceItem selected = currentSelection();
    if (selected.name.isEmpty())
        return;
    const QString file = serviceBinaryFilePath(selected);
    if (file.isEmpty()) {
        setStatus(tr("服务「%1」未提供可定位的二进制路径").arg(untrustedText(selected.displayName)), theme::warning());
        return;
    }
    const QString folder = servicepage::locationFolder(file);
    // Through the desktop shell at the user's normal rights, never with ours.
    if (!folder.isEmpty() && platform::openDeElevated(folder))
        setStatus(tr("已打开服务文件位置: %1").arg(untrustedText(folder)), theme::success());
    else
        setStatus(tr("无法打开服务文件位置: %1").arg(untrustedText(file)), theme::warning());
}

QString ServicePanel::serviceDetailsText(const ServiceItem &item)
{
    const auto &lists = dependencyLists(item.name);
    return servicepage::detailsReport(item, lists.first, lists.second,
                                      QDateTime::currentDateTime().toString(Qt::ISODate));
}

void ServicePanel::onCopyDetailsClicked()
{
    const ServiceItem selected = currentSelection();
    if (selected.name.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(serviceDetailsText(selected));
    setStatus(tr("已复制服务详情: %1").arg(untrustedText(servicepage::shownName(selected))), theme::success());
}

void ServicePanel::onCopySnapshotClicked()
{
    const int visible = proxy->rowCount();
    if (visible < 1)
        return;
    QList<ServiceItem> rows;
    rows.reserve(visible);
    for (int row = 0; row < visible; ++row) {
        const QModelIndex source = proxy->mapToSource(proxy->index(row, 0));
        if (source.isValid())
            rows.append(model->at(source.row()));
    }
    QGuiApplication::clipboard()->setText(servicepage::snapshotReport(
        rows, model->rowCount(), searchEdit->text(), QDateTime::currentDateTime().toString(Qt::ISODate)));
    setStatus(tr("已复制服务管理快照: %1 个可见服务").arg(visible), theme::success());
}

} // namespace kelvoranth
