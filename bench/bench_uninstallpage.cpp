// The installed-software page with 1 000 programs: GUI-thread time of one search keystroke
// (filter, summary and status lines, repaint) and of a sort by name, and the size of the AI
// review request that carries every caution row. Target: a keystroke under 50 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTextStream>

#include <algorithm>
#include <vector>

#include "ui/panels/uninstaller/uninstallmodel.h"
#include "ui/panels/uninstaller/uninstallpanel.h"
#include "ui/panels/uninstaller/uninstalltexts.h"

using namespace kelvoranth;

namespace {

constexpr int kPrograms = 1000;

QList<UninstallEntry> programs()
{
    static const char *const kWords[] = {"Studio",  "Player", "Sync",  "Driver", "Toolbar", "Office",
                                         "Runtime", "Viewer", "Notes", "Helper", "Editor",  "Agent"};
    QList<UninstallEntry> entries;
    for (int i = 0; i < kPrograms; ++i) {
        UninstallEntry e;
        e.source = static_cast<UninstallSource>(i % 3);
        e.keyName = QStringLiteral("{%1-PRODUCT}").arg(i, 8, 16, QLatin1Char('0'));
        e.displayName = QStringLiteral("Vendor%1 %2 %3").arg(i % 97).arg(QLatin1String(kWords[i % 12])).arg(i);
        e.displayVersion = QStringLiteral("%1.%2.%3").arg(i % 20).arg(i % 7).arg(i);
        e.publisher = QStringLiteral("Vendor%1 Software Ltd.").arg(i % 97);
        e.installLocation = QStringLiteral("C:\\Program Files\\Vendor%1\\%2").arg(i % 97).arg(e.displayName);
        if (i % 9)
            e.uninstallString = QStringLiteral("\"%1\\uninstall.exe\" /S").arg(e.installLocation);
        e.estimatedSizeKB = (static_cast<qint64>(i) * 7919) % 3000000;
        entries.append(e);
    }
    return entries;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);

    UninstallPanel page;
    QSignalSpy refreshed(&page, &UninstallPanel::refreshed);
    page.resize(1100, 700);
    page.show();
    refreshed.wait(20000);
    const QList<UninstallEntry> entries = programs();
    page.entriesModel()->setEntries(entries);
    QApplication::processEvents();

    auto *search = page.findChild<QLineEdit *>(QStringLiteral("uninstall-search"));
    auto *table = page.findChild<QTableView *>(QStringLiteral("uninstall-table"));
    const QString typed = QStringLiteral("vendor4 studio");
    std::vector<double> keystrokes;
    QElapsedTimer clock;
    for (int round = 0; round < 5; ++round) {
        search->clear();
        QApplication::processEvents();
        for (int n = 1; n <= typed.size(); ++n) {
            clock.start();
            search->setText(typed.left(n));
            table->viewport()->repaint();
            keystrokes.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        }
    }
    search->clear();
    QApplication::processEvents();

    std::vector<double> sorts;
    for (int round = 0; round < 10; ++round) {
        clock.start();
        table->sortByColumn(UninstallModel::Name, round % 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
        table->viewport()->repaint();
        sorts.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }

    QList<UninstallEntry> caution;
    for (const UninstallEntry &e : entries)
        if (uninstallpage::adviceLevelFor(e) == AdviceLevel::Caution)
            caution.append(e);
    const uninstallpage::ReviewRequest request = uninstallpage::reviewRequest(caution);

    out << "programs: " << kPrograms << "\n";
    out << "search keystroke (GUI thread): median " << median(keystrokes) << " ms, longest "
        << *std::max_element(keystrokes.begin(), keystrokes.end()) << " ms (target < 50 ms)\n";
    out << "sort by name (GUI thread): median " << median(sorts) << " ms, longest "
        << *std::max_element(sorts.begin(), sorts.end()) << " ms\n";
    out << "review request for all caution rows: " << caution.size() << " programs, "
        << (request.userText.toUtf8().size() + request.systemPrompt.toUtf8().size()) << " bytes of text\n";
    return 0;
}
