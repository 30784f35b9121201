// Every page whole at the window's narrowest size (1120 × 760) and at 1920 × 1080, in the
// program's own font: no button narrower than its text, no one-line label narrower than its
// text unless it elides it ("…", the whole text in its tip), and no two widgets a layout
// places side by side drawn over each other.
#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "accessibledriver.h"
#include "appcore/settingsservice.h"
#include "base/appidentity.h"
#include "desktopfont.h"
#include "standin.h"
#include "testenv.h"
#include "ui/panels/processes/processexplorermodel.h"
#include "ui/panels/services/servicemodel.h"
#include "ui/panels/services/servicepanel.h"
#include "ui/panels/uninstaller/uninstallmodel.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/pageregistry.h"
#include "ui/widgets/elidinglabel.h"
#include "ui/widgets/panelheader.h"

using namespace kelvoranth;
using namespace krtest;

namespace {

const QStringList kPages{"unlocker", "ai-chat", "processes",  "startup",     "network",      "ports",      "services",
                         "tweaks",   "toolbox", "nettools",   "uninstaller", "file-cleanup", "junk-clean", "monitor",
                         "alerts",   "oplog",   "env-editor", "virus-scan",  "clipboard",    "mcp",        "settings"};

QString nameOf(const QWidget *widget)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char('#') + widget->objectName();
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        name += QStringLiteral(" \"%1\"").arg(label->text().left(40));
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        name += QStringLiteral(" \"%1\"").arg(button->text());
    return name;
}

// Whether `layout`, or a layout nested in it, places `widget`.
bool places(const QLayout *layout, const QWidget *widget)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == widget)
            return true;
        if (item->layout() && places(item->layout(), widget))
            return true;
    }
    return false;
}

// A widget a scroll area shows through its viewport may be larger than what is in view: that is
// what scrolling is for.
bool scrolled(const QWidget *widget, const QWidget *page)
{
    for (const QWidget *up = widget->parentWidget(); up && up != page; up = up->parentWidget()) {
        if (qobject_cast<const QScrollArea *>(up) || up->objectName() == QLatin1String("qt_scrollarea_viewport"))
            return true;
    }
    return false;
}

QStringList faults(QWidget *page)
{
    QStringList found;
    const QList<QWidget *> widgets = page->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!widget->isVisibleTo(page) || widget->isWindow())
            continue;
        const int width = widget->width();
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
            if (!button->text().isEmpty() && width < button->sizeHint().width())
                found << QStringLiteral("%1: %2 px for a text of %3 px")
                             .arg(nameOf(widget))
                             .arg(width)
                             .arg(button->sizeHint().width());
        } else if (const auto *label = qobject_cast<const QLabel *>(widget)) {
            const bool elides = dynamic_cast<const ElidingLabel *>(label) != nullptr;
            if (!label->text().isEmpty() && !label->wordWrap() && !elides && label->pixmap().isNull() &&
                !scrolled(label, page) && width < label->sizeHint().width())
                found << QStringLiteral("%1: %2 px for a text of %3 px")
                             .arg(nameOf(widget))
                             .arg(width)
                             .arg(label->sizeHint().width());
            // A wrapped label needs the height its lines take at its width.
            if (!label->text().isEmpty() && label->wordWrap() && !scrolled(label, page) &&
                label->height() < label->heightForWidth(width))
                found << QStringLiteral("%1: %2 px high for lines of %3 px")
                             .arg(nameOf(widget))
                             .arg(label->height())
                             .arg(label->heightForWidth(width));
        }
        // Siblings placed by one layout never overlap.
        const QLayout *layout = widget->layout();
        if (!layout)
            continue;
        QList<QWidget *> placed;
        for (QObject *child : widget->children()) {
            auto *sibling = qobject_cast<QWidget *>(child);
            if (sibling && sibling->isVisibleTo(page) && !sibling->isWindow() && places(layout, sibling))
                placed << sibling;
        }
        for (int a = 0; a < placed.size(); ++a) {
            for (int b = a + 1; b < placed.size(); ++b) {
                if (placed.at(a)->geometry().intersects(placed.at(b)->geometry()))
                    found << QStringLiteral("%1 and %2 overlap in %3")
                                 .arg(nameOf(placed.at(a)), nameOf(placed.at(b)), nameOf(widget));
            }
        }
    }
    return found;
}

} // namespace

class TestPageLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        applyApplicationIdentity();
        krtest::useDesktopFont();
    }

    void pagesAreWhole_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("theme");
        for (const QSize size : {QSize(1120, 760), QSize(1920, 1080)}) {
            for (const char *theme : {"light", "dark"})
                QTest::addRow("%dx%d %s", size.width(), size.height(), theme) << size << QString::fromLatin1(theme);
        }
    }

    void pagesAreWhole()
    {
        QFETCH(QSize, size);
        QFETCH(QString, theme);
        Singleton<SettingsService>::instance().setThemeMode(theme);
        MainWindow window;
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), size);
        QStringList found;
        for (const QString &id : kPages) {
            window.activatePanel(id);
            QWidget *page = window.panel(id);
            QVERIFY2(page, qPrintable(id));
            // Laid out at the window's size, with what the page shows when it is opened.
            QTRY_VERIFY(page->isVisible());
            // A text set as the page opens (a refresh button's busy text) asks for a layout:
            // nested rows take a pass each.
            for (int pass = 0; pass < 10; ++pass) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                QCoreApplication::processEvents();
            }
            for (const QString &fault : faults(page))
                found << id + QStringLiteral(": ") + fault;
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

    // A page's own title carries the name the sidebar and the command bar give it, written the
    // same way (a longer title such as "系统工具箱" for "工具箱" is fine).
    void pageTitlesAreTheirSidebarNames()
    {
        MainWindow window;
        QStringList differing;
        for (const PageEntry &entry : defaultPages()) {
            QWidget *page = window.panel(entry.ids.first());
            QVERIFY2(page, qPrintable(entry.ids.first()));
            const auto *header = page->findChild<PanelHeader *>();
            QVERIFY2(header, qPrintable(entry.ids.first()));
            if (!header->title().contains(entry.title))
                differing << QStringLiteral("%1: \"%2\" in the sidebar, \"%3\" on the page")
                                 .arg(entry.ids.first(), entry.title, header->title());
        }
        QVERIFY2(differing.isEmpty(), qPrintable(differing.join(QLatin1Char('\n'))));
    }

    void serviceDetailIsWhole_data() { pagesAreWhole_data(); }

    // The detail pane of a selected service shows its state line whole, the PID at its end
    // included, wherever the pane breaks it: at 1120 pixels the pane is narrower than the line.
    void serviceDetailIsWhole()
    {
        QFETCH(QSize, size);
        QFETCH(QString, theme);
        Singleton<SettingsService>::instance().setThemeMode(theme);
        standin::seedSampleMachine();
        // The longest state line the sample gives: running, started late, a five-figure PID.
        QVERIFY(standin::setServiceState(QStringLiteral("BITS"), SERVICE_RUNNING, 65532));
        MainWindow window;
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activatePanel(QStringLiteral("services"));
        auto *page = qobject_cast<ServicePanel *>(window.panel(QStringLiteral("services")));
        QVERIFY(page);
        QTRY_VERIFY(page->serviceModel()->rowCount() > 0);
        page->navigateToService(QStringLiteral("BITS"));
        QTRY_COMPARE(page->currentSelection().name, QStringLiteral("BITS"));
        auto *line = page->findChild<QLabel *>(QStringLiteral("service-detail-state"));
        QVERIFY(line);
        QTRY_VERIFY(line->isVisible());
        for (int pass = 0; pass < 10; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        const QString whole = QStringLiteral("状态: 运行中   ·   启动: 自动(延迟)   ·   PID: 65532");
        QCOMPARE(accessibleName(line), whole);
        // What is drawn is the whole line, perhaps on several lines, each within the pane.
        QCOMPARE(line->text().split(QLatin1Char('\n')).join(QStringLiteral("   ·   ")), whole);
        const QFontMetrics metrics = line->fontMetrics();
        for (const QString &shown : line->text().split(QLatin1Char('\n')))
            QVERIFY2(metrics.horizontalAdvance(shown) <= line->contentsRect().width(),
                     qPrintable(QStringLiteral("\"%1\" in %2 px").arg(shown).arg(line->contentsRect().width())));
        const QStringList found = faults(page);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
        // The picture, for a look at it: KR_LAYOUT_SHOTS names the folder.
        const QString folder = qEnvironmentVariable("KR_LAYOUT_SHOTS");
        if (!folder.isEmpty())
            QVERIFY(window.grab().save(QStringLiteral("%1/services-selected-%2-%3x%4.png")
                                           .arg(folder, theme)
                                           .arg(size.width())
                                           .arg(size.height())));
    }

    void tablesUseTheirWidth_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("fill");
        QTest::addColumn<int>("fillAtLeast");
        // A column that keeps room for its texts beside the fill column (-1: none).
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("keptAtLeast");
        for (const QSize size : {QSize(1120, 760), QSize(1920, 1080)}) {
            const QByteArray name = QByteArray::number(size.width());
            QTest::newRow(("services " + name).constData())
                << size << "services"
                << "service-table" << int(ServiceModel::DisplayName) << 160 << -1 << 0;
            QTest::newRow(("installed software " + name).constData())
                << size << "uninstaller"
                << "uninstall-table" << int(UninstallModel::Location) << 240 << -1 << 0;
            // Beside the detail pane at the narrowest window the figures give way to their texts
            // first; the name keeps room for a process's name (140 pixels), and the path, elided
            // in the middle with the whole path in the cell's tip, what is left: its 100 pixels
            // where the figures leave them, room for its start and end at least.
            QTest::newRow(("processes " + name).constData())
                << size << "processes"
                << "process-table" << int(ProcessExplorerModel::Path) << 60 << int(ProcessExplorerModel::Name) << 140;
        }
    }

    // The columns take the table's whole width, no band left empty and nothing to scroll
    // sideways; the column that holds the long texts (display names, install paths) takes what
    // the others leave, and at the narrowest window still has room for a path.
    void tablesUseTheirWidth()
    {
        QFETCH(QSize, size);
        QFETCH(QString, page);
        QFETCH(QString, table);
        QFETCH(int, fill);
        QFETCH(int, fillAtLeast);
        QFETCH(int, kept);
        QFETCH(int, keptAtLeast);
        // With the sample machine's rows: the columns are measured by what they show.
        standin::seedSampleMachine();
        MainWindow window;
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activatePanel(page);
        auto *view = window.panel(page)->findChild<QTableView *>(table);
        QVERIFY(view);
        QTRY_VERIFY(view->isVisible());
        QTRY_VERIFY(view->model()->rowCount() > 0);
        QHeaderView *header = view->horizontalHeader();
        const int width = view->viewport()->width();
        QTRY_COMPARE(header->length(), width);
        QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
        QStringList sizes;
        for (int column = 0; column < header->count(); ++column)
            sizes << QString::number(header->sectionSize(column));
        QVERIFY2(header->sectionSize(fill) >= fillAtLeast, qPrintable(sizes.join(QLatin1Char(' '))));
        // As wide as its texts ask, up to that much (QTableView's own measure, public through
        // its base), once the columns are fitted to the rows in view.
        if (kept >= 0) {
            const auto texts = [view, kept] {
                return static_cast<const QAbstractItemView *>(view)->sizeHintForColumn(kept);
            };
            QTRY_VERIFY2(header->sectionSize(kept) >= qMin(keptAtLeast, texts()),
                         qPrintable(QStringLiteral("%1 (texts: %2)").arg(header->sectionSize(kept)).arg(texts())));
            QTRY_COMPARE(header->length(), view->viewport()->width());
        }
    }
};

QTEST_MAIN(TestPageLayout)
#include "tst_pagelayout.moc"
