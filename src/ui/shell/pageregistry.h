#pragma once
// The pages of the main window, in stack order: the ids that open each page, its title, how
// it is built and what the window connects once it is. The window walks this table; nothing
// page-specific lives in the window itself.
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace kelvoranth {

class MainWindow;

struct PageEntry {
    QStringList ids;
    QString title;
    std::function<QWidget *(MainWindow *window)> build;
    // Explain routes and sidebar badges, made right after the page is built (may be empty).
    std::function<void(QWidget *page, MainWindow *window)> wire;
};

// A page of class `Page`, built with the window as its parent. A page joins the program by
// taking its placeholder's row in defaultPages():
//   pageOf<ProcessExplorerPanel>({QStringLiteral("processes")}, QStringLiteral("进程管理"),
//       [](QWidget *page, MainWindow *window) { /* explain route, badge */ })
template <typename Page>
PageEntry pageOf(QStringList ids, QString title, std::function<void(QWidget *, MainWindow *)> wire = {})
{
    return {std::move(ids), std::move(title), [](MainWindow *window) -> QWidget * { return new Page(window); },
            std::move(wire)};
}

// The program's 21 pages under their 23 ids.
QList<PageEntry> defaultPages();

} // namespace kelvoranth
