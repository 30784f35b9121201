// The startup page with 50, 150 and 300 Run entries of its own: how long the GUI thread
// spends building every card for a listing, on one keystroke in the search field and on one
// selection, each measured up to the repainted page. Target: a keystroke or a selection at
// 300 entries under 50 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTextStream>

#include "ui/panels/startup/startupmodel.h"
#include "ui/panels/startup/startuppanel.h"

using namespace kelvoranth;

namespace {

QList<StartupItem> entries(int count)
{
    QList<StartupItem> items;
    for (int i = 0; i < count; ++i) {
        StartupItem item;
        item.name = QStringLiteral("Sample entry %1").arg(i);
        item.command = QStringLiteral("\"C:\\Program Files\\Sample %1\\app.exe\" --tray").arg(i % 40);
        item.exePath = QStringLiteral("C:\\Program Files\\Sample %1\\app.exe").arg(i % 40);
        item.enabled = i % 4 != 0;
        item.source = i % 2 ? StartupSource::CurrentUser : StartupSource::LocalMachine;
        items.append(item);
    }
    return items;
}

// Milliseconds of `work` plus the repaint it causes.
template <typename Work> double timed(StartupPanel &panel, Work work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    QCoreApplication::sendPostedEvents();
    panel.grab();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    out << "entries  build ms  keystroke ms  selection ms\n";
    for (const int count : {50, 150, 300}) {
        // Not shown: a shown page would start a listing of the machine's own entries.
        StartupPanel panel;
        panel.resize(1100, 740);
        panel.grab();
        StartupEnumResult listing;
        listing.items = entries(count);
        const double build = timed(panel, [&] { panel.applyListing(listing); });
        auto *search = panel.findChild<QLineEdit *>(QStringLiteral("startup-search"));
        timed(panel, [&] { search->setText(QStringLiteral("S")); });
        const double keystroke = timed(panel, [&] { search->setText(QStringLiteral("Sa")); });
        search->clear();
        panel.selectSourceRow(1);
        const double selection = timed(panel, [&] { panel.selectSourceRow(count / 2); });
        out << QStringLiteral("%1  %2  %3  %4\n")
                   .arg(count, 7)
                   .arg(build, 8, 'f', 1)
                   .arg(keystroke, 12, 'f', 1)
                   .arg(selection, 12, 'f', 1);
        out.flush();
    }
    return 0;
}
