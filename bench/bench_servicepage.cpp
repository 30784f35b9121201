// The services page with 300 services: how long the GUI thread spends applying a listing,
// on one selection and on one keystroke in the search field with a service selected, each up
// to the repainted page; and what the state and start-type colours cost over 300 rows in the
// look that follows the system and in a fixed look. Target: a selection or a keystroke under
// 30 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>

#include "appcore/settingsservice.h"
#include "ui/panels/services/servicemodel.h"
#include "ui/panels/services/servicepanel.h"

using namespace kelvoranth;

namespace {

constexpr int kServices = 300;

QList<ServiceItem> services()
{
    QList<ServiceItem> items;
    for (int i = 0; i < kServices; ++i) {
        ServiceItem item;
        item.name = QStringLiteral("SampleSvc%1").arg(i);
        item.displayName = QStringLiteral("Sample service %1").arg(i);
        item.binaryPath = QStringLiteral("C:\\Windows\\System32\\svchost.exe -k group%1").arg(i % 12);
        item.state = static_cast<ServiceState>(i % 4 == 0 ? 0 : 3);
        item.startType = static_cast<ServiceStartType>(2 + i % 4);
        item.pid = item.state == ServiceState::Running ? 1000 + i : 0;
        items.append(item);
    }
    return items;
}

template <typename Work> double timed(ServicePanel &panel, Work work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    QCoreApplication::sendPostedEvents();
    panel.grab();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

double foregroundMs(ServiceModel &model)
{
    QElapsedTimer clock;
    clock.start();
    for (int row = 0; row < model.rowCount(); ++row) {
        model.index(row, ServiceModel::State).data(Qt::ForegroundRole);
        model.index(row, ServiceModel::StartType).data(Qt::ForegroundRole);
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings and the stand-in machine of this run only: the look is switched below.
    QTemporaryDir home;
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "KELVORANTH_STANDIN_ROOT"})
        qputenv(name, (home.path() + QLatin1Char('/') + QLatin1String(name)).toLocal8Bit());
    qputenv("KELVORANTH_STANDIN_NOSEED", "1");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    // Not shown: a shown page would start a listing of the machine's own services.
    ServicePanel panel;
    panel.resize(1100, 740);
    panel.grab();
    ServiceListing listing;
    listing.services = services();
    const double apply = timed(panel, [&] { panel.applyListing(listing); });
    auto *table = panel.findChild<QTableView *>(QStringLiteral("service-table"));
    auto *search = panel.findChild<QLineEdit *>(QStringLiteral("service-search"));
    const double selection = timed(panel, [&] { table->selectRow(kServices / 2); });
    const double keystroke = timed(panel, [&] { search->setText(QStringLiteral("S")); });
    out << QStringLiteral("services %1: listing %2 ms, selection %3 ms, keystroke with a selection %4 ms\n")
               .arg(kServices)
               .arg(apply, 0, 'f', 1)
               .arg(selection, 0, 'f', 1)
               .arg(keystroke, 0, 'f', 1);
    SettingsService &settings = Singleton<SettingsService>::instance();
    const QString before = settings.themeMode();
    for (const char *mode : {"system", "light"}) {
        settings.setThemeMode(QLatin1String(mode));
        out << QStringLiteral("colours of %1 rows, look \"%2\": %3 ms\n")
                   .arg(kServices)
                   .arg(QLatin1String(mode))
                   .arg(foregroundMs(*panel.serviceModel()), 0, 'f', 2);
    }
    settings.setThemeMode(before);
    return 0;
}
