// The main window offscreen: page registry and routing, badges, status texts, hiding to the
// tray, theme changes and the floating row.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMap>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "accessibledriver.h"
#include "appcore/settingsservice.h"
#include "appcore/updateservice.h"
#include "base/appidentity.h"
#include "desktopfont.h"
#include "pagedriver.h"
#include "platform/globalhotkey.h"
#include "services/clipboardservice.h"
#include "services/monitorservice.h"
#include "testenv.h"
#include "ui/shell/badgelabel.h"
#include "ui/shell/commandbar.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/pageregistry.h"
#include "ui/shell/placeholderpage.h"
#include "ui/shell/sidebar.h"
#include "ui/shell/statusline.h"
#include "ui/shell/trayservice.h"
#include "ui/shell/updatebadge.h"
#include "ui/theme/theme.h"
#include "ui/widgets/tooltipfix.h"

using namespace kelvoranth;

namespace {

// A page that carries a list model, as the startup and alert pages do.
class ModelPage : public QWidget
{
public:
    explicit ModelPage(QWidget *parent) : QWidget(parent), model(new QStandardItemModel(this)) {}
    QStandardItemModel *model;
    int severe = 0;
};

void addRows(QStandardItemModel *model, int rows)
{
    for (int i = 0; i < rows; ++i)
        model->appendRow(new QStandardItem(QStringLiteral("row")));
}

BadgeLabel *badge(MainWindow &window, const QString &id)
{
    for (BadgeLabel *label : window.sidebar()->findChildren<BadgeLabel *>())
        if (label->property("panelId").toString() == id)
            return label;
    return nullptr;
}

// Stands in for the update badge: a widget of its own size that follows theme changes.
class FakeBadge : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {m_width, 24}; }
    void setWidth(int width)
    {
        m_width = width;
        updateGeometry();
    }
    int refreshed = 0;

public slots:
    void refreshTheme() { ++refreshed; }

private:
    int m_width = 60;
};

// One plain page: the row tests need a window, not the program's pages.
QList<PageEntry> onePage()
{
    return {
        {{QStringLiteral("unlocker")}, QStringLiteral("文件解锁"), [](MainWindow *w) { return new QWidget(w); }, {}}};
}

// The icon end of a badge as painted.
QImage iconArea(QWidget *badge)
{
    return badge->grab().toImage().copy(0, 0, 27, 24);
}

// What a widget shows that comes from the look: its style sheet, the colours of its palette,
// the markup of its rich text and the pictures of its icons. Its plain text and state are
// left out (a page's counts may differ from one build to the next).
QStringList lookOf(QWidget *widget)
{
    widget->ensurePolished();
    const QPalette palette = widget->palette();
    QStringList facts{QLatin1String(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName(),
                      QStringLiteral("sheet ") + widget->styleSheet()};
    QStringList colours;
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text,
                                     QPalette::Button, QPalette::ButtonText, QPalette::PlaceholderText,
                                     QPalette::Highlight, QPalette::HighlightedText, QPalette::Link})
        colours << palette.color(QPalette::Active, role).name(QColor::HexArgb);
    facts << QStringLiteral("palette ") + colours.join(QLatin1Char(' '));
    const auto picture = [](const QPixmap &pixmap) {
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        return QString::number(qHashBits(image.constBits(), size_t(image.sizeInBytes())), 16);
    };
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        if (label->textFormat() == Qt::RichText ||
            (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
            facts << QStringLiteral("markup ") + label->text();
        if (!label->pixmap().isNull())
            facts << QStringLiteral("pixmap ") + picture(label->pixmap());
    }
    if (auto *button = qobject_cast<QAbstractButton *>(widget); button && !button->icon().isNull())
        facts << QStringLiteral("icon ") + picture(button->icon().pixmap(button->iconSize()));
    for (QAction *action : widget->actions()) {
        if (!action->icon().isNull())
            facts << QStringLiteral("action icon ") + picture(action->icon().pixmap(16));
    }
    return facts;
}

// The look of every widget under `root` (not under `skip`), one line per fact, each named by
// its widget's path: class and name of it and its parents, with a number among like siblings.
void lookOfTree(QWidget *root, QWidget *skip, const QString &path, QStringList *lines)
{
    QHash<QString, int> seen;
    for (QObject *object : root->children()) {
        auto *widget = qobject_cast<QWidget *>(object);
        if (!widget || widget == skip || widget->isWindow())
            continue;
        QString step = QLatin1String(widget->metaObject()->className()) + QLatin1Char('#') + widget->objectName();
        step += QLatin1Char('.') + QString::number(seen[step]++);
        const QString place = path + QLatin1Char('/') + step;
        const QStringList facts = lookOf(widget);
        for (int i = 1; i < facts.size(); ++i)
            *lines << place + QStringLiteral(": ") + facts.at(i);
        lookOfTree(widget, skip, place, lines);
    }
}

QStringList lookOfTree(QWidget *root, QWidget *skip = nullptr)
{
    QStringList lines;
    lookOfTree(root, skip, QString(), &lines);
    return lines;
}

// Two lines that differ, from their common start to a little past the first difference.
QString whereTheyDiffer(const QString &now, const QString &fresh)
{
    qsizetype first = 0;
    while (first < now.size() && first < fresh.size() && now.at(first) == fresh.at(first))
        ++first;
    const qsizetype start = qMax<qsizetype>(0, first - 60);
    const QString head = now.left(now.indexOf(QLatin1Char(':')) + 1);
    return QStringLiteral("%1 …%2\n    fresh: …%3").arg(head, now.mid(start, 100), fresh.mid(start, 100));
}

// The shell and every page, by page id.
QMap<QString, QStringList> lookOfWindow(MainWindow &window)
{
    QMap<QString, QStringList> looks;
    auto *stack = window.findChild<QStackedWidget *>();
    looks.insert(QStringLiteral("(shell)"), lookOfTree(&window, stack));
    for (const PageEntry &entry : defaultPages()) {
        QWidget *page = window.panel(entry.ids.first());
        looks.insert(entry.ids.first(), lookOf(page) + lookOfTree(page));
    }
    return looks;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        applyApplicationIdentity();
        krtest::useDesktopFont();
    }

    void init() { Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light")); }

    void registryMapsTwentyThreeIdsToTwentyOnePages()
    {
        MainWindow window;
        const QStringList ids{"unlocker",    "ai-chat",         "processes",  "startup",  "network",     "ports",
                              "services",    "tweaks",          "toolbox",    "nettools", "uninstaller", "file-cleanup",
                              "large-files", "duplicate-files", "junk-clean", "monitor",  "alerts",      "oplog",
                              "env-editor",  "virus-scan",      "clipboard",  "mcp",      "settings"};
        QSet<QWidget *> pages;
        for (const QString &id : ids) {
            QVERIFY2(window.panel(id), qPrintable(id));
            pages.insert(window.panel(id));
        }
        QCOMPARE(pages.size(), 21);
        QCOMPARE(window.findChild<QStackedWidget *>()->count(), 21);
        QCOMPARE(window.panel(QStringLiteral("large-files")), window.panel(QStringLiteral("file-cleanup")));
        QCOMPARE(window.panel(QStringLiteral("duplicate-files")), window.panel(QStringLiteral("file-cleanup")));
        // Stack order: the unlocker first, the settings last.
        auto *stack = window.findChild<QStackedWidget *>();
        QCOMPARE(stack->indexOf(window.panel(QStringLiteral("unlocker"))), 0);
        QCOMPARE(stack->indexOf(window.panel(QStringLiteral("monitor"))), 13);
        QCOMPARE(stack->indexOf(window.panel(QStringLiteral("settings"))), 20);

        // A start with no page request shows "unlocker", highlighted.
        QCOMPARE(window.currentPanelId(), QStringLiteral("unlocker"));
        QCOMPARE(window.currentPanel(), window.panel(QStringLiteral("unlocker")));
        QCOMPARE(window.sidebar()->activePanelId(), QStringLiteral("unlocker"));
    }

    void placeholdersNameTheirPage()
    {
        // A page of its own: the registry's placeholders go away one by one.
        PlaceholderPage page(QStringLiteral("启动项管理"));
        const auto message = page.findChild<QLabel *>(QStringLiteral("placeholder-message"));
        QVERIFY(message);
        QCOMPARE(message->text(), QStringLiteral("「启动项管理」在此版本中尚不可用"));
    }

    // A page opened from outside the sidebar (the command line, the command bar, an explain
    // route) shows its item: its folded group opens.
    void sidebarFollowsThePage()
    {
        QSettings().setValue(QStringLiteral("sidebar/expandedGroups"), QStringList{});
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.onPanelRequested(QStringLiteral("processes"));
        QToolButton *item = nullptr;
        for (QToolButton *button : window.sidebar()->findChildren<QToolButton *>())
            if (button->property("role").toString() == QLatin1String("item") &&
                button->property("panelId").toString() == QLatin1String("processes"))
                item = button;
        QVERIFY(item);
        QVERIFY(item->isVisible());
        QVERIFY(item->styleSheet().contains(QLatin1String(theme::accentTint())));
        QSettings().remove(QStringLiteral("sidebar/expandedGroups"));
    }

    // The window starts the clipboard history: a text copied while it lives is recorded.
    void windowStartsTheClipboardHistory()
    {
        if (krtest::runningUnderWine())
            QSKIP("Wine: the clipboard is tested by the clipboard tests, on an X display of their own");
        MainWindow window;
        const QString text = QStringLiteral("剪贴板 %1").arg(QDateTime::currentMSecsSinceEpoch());
        QGuiApplication::clipboard()->setText(text);
        QTRY_VERIFY(!ClipboardService::instance().all().isEmpty() &&
                    ClipboardService::instance().all().first().text == text);
    }

    void routing()
    {
        MainWindow window;
        window.onPanelRequested(QStringLiteral("monitor"));
        QCOMPARE(window.currentPanelId(), QStringLiteral("monitor"));
        QWidget *monitor = window.currentPanel();
        window.onPanelRequested(QStringLiteral("no-such-page"));
        QCOMPARE(window.currentPanelId(), QStringLiteral("monitor"));
        QCOMPARE(window.currentPanel(), monitor);
        QCOMPARE(window.sidebar()->activePanelId(), QStringLiteral("monitor"));

        window.onPanelRequested(QStringLiteral("duplicate-files"));
        QCOMPARE(window.currentPanel(), window.panel(QStringLiteral("file-cleanup")));
        QCOMPARE(window.sidebar()->activePanelId(), QStringLiteral("duplicate-files"));
        // One page under three ids: the id chooses the finder it shows, its own id keeps it.
        auto shownFinder = [&window] {
            return window.panel(QStringLiteral("file-cleanup"))
                ->findChild<QStackedWidget *>()
                ->currentWidget()
                ->objectName();
        };
        QCOMPARE(shownFinder(), QStringLiteral("duplicate-files-page"));
        window.onPanelRequested(QStringLiteral("file-cleanup"));
        QCOMPARE(shownFinder(), QStringLiteral("duplicate-files-page"));
        window.onPanelRequested(QStringLiteral("large-files"));
        QCOMPARE(shownFinder(), QStringLiteral("large-files-page"));

        window.onAiRequested();
        QCOMPARE(window.currentPanelId(), QStringLiteral("ai-chat"));
        window.onOpenSettings();
        QCOMPARE(window.currentPanelId(), QStringLiteral("settings"));
        window.onPanelRequested(QStringLiteral("processes"));
        window.onOpenAiSettings();
        QCOMPARE(window.currentPanelId(), QStringLiteral("settings"));
        // At the AI profiles, with the focus there.
        QWidget *settings = window.panel(QStringLiteral("settings"));
        QVERIFY(settings->focusWidget());
        QVERIFY(
            settings->findChild<QWidget *>(QStringLiteral("aiProfilePanel"))->isAncestorOf(settings->focusWidget()));
    }

    void explainShowsTheAiPageFirst()
    {
        MainWindow window;
        window.onPanelRequested(QStringLiteral("processes"));
        QString currentWhenAsked;
        window.routeExplain([&] { currentWhenAsked = window.currentPanelId(); });
        QCOMPARE(currentWhenAsked, QStringLiteral("ai-chat"));
    }

    // The count pages list in the background once the window has first shown, so their
    // badges have a count before a visit; never while the window stays hidden (a start in the
    // tray), and a page rebuilt later lists at once.
    void badgePagesListAfterTheFirstShow()
    {
        int listed = 0;
        QList<PageEntry> pages{
            {{QStringLiteral("unlocker")},
             QStringLiteral("文件解锁"),
             [](MainWindow *w) { return new QWidget(w); },
             {}},
            {{QStringLiteral("startup")},
             QStringLiteral("启动项管理"),
             [](MainWindow *w) { return new ModelPage(w); },
             [&listed](QWidget *page, MainWindow *w) {
                 auto *model = static_cast<ModelPage *>(page)->model;
                 w->wireCountBadge(QStringLiteral("startup"), model, [&listed, model] {
                     ++listed;
                     addRows(model, 5);
                 });
             }},
        };
        MainWindow window(pages);
        QCoreApplication::processEvents();
        QCOMPARE(listed, 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE_WITH_TIMEOUT(listed, 1, 1000);
        QCOMPARE(badge(window, QStringLiteral("startup"))->text(), QStringLiteral("5"));
        QCOMPARE(window.currentPanelId(), QStringLiteral("unlocker"));
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("dark"));
        QTRY_COMPARE(listed, 2);
        QTRY_COMPARE(badge(window, QStringLiteral("startup"))->text(), QStringLiteral("5"));
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
        QTRY_COMPARE(listed, 3);
    }

    // The window is built with the page it shows first; the others follow its first paint,
    // one an event-loop turn, the pages with a sidebar count first. A page asked for before its
    // turn is built then, once, in its own place in the stack; a window that stays hidden (a
    // start in the tray) builds no more.
    void pagesAreBuiltAfterTheFirstPaint()
    {
        QStringList built;
        auto entry = [&built](const QString &id, std::function<void(QWidget *, MainWindow *)> wire = {}) {
            return PageEntry{{id},
                             id,
                             [&built, id](MainWindow *w) -> QWidget * {
                                 built.append(id);
                                 auto *page = new ModelPage(w);
                                 page->setObjectName(id);
                                 return page;
                             },
                             std::move(wire)};
        };
        int listed = 0;
        const QList<PageEntry> pages{
            entry(QStringLiteral("unlocker")),
            entry(QStringLiteral("processes")),
            entry(QStringLiteral("network")),
            entry(QStringLiteral("startup"),
                  [&listed](QWidget *page, MainWindow *w) {
                      auto *model = static_cast<ModelPage *>(page)->model;
                      w->wireCountBadge(QStringLiteral("startup"), model, [&listed, model] {
                          ++listed;
                          addRows(model, 5);
                      });
                  }),
            entry(QStringLiteral("services")),
        };
        MainWindow window(pages);
        QSignalSpy done(&window, &MainWindow::panelsBuilt);
        auto *stack = window.findChild<QStackedWidget *>();
        QCOMPARE(stack->count(), 5);
        QCOMPARE(built, QStringList{QStringLiteral("unlocker")});
        QCOMPARE(window.currentPanel()->objectName(), QStringLiteral("unlocker"));
        QVERIFY(!window.allPanelsBuilt());
        QCoreApplication::processEvents();
        QCOMPARE(built.size(), 1);

        // Asked for before its turn: built now, in its place, and only once.
        QWidget *network = window.panel(QStringLiteral("network"));
        QVERIFY(network);
        QCOMPARE(network->objectName(), QStringLiteral("network"));
        QCOMPARE(stack->indexOf(network), 2);
        QCOMPARE(window.panel(QStringLiteral("network")), network);
        QCOMPARE(window.currentPanelId(), QStringLiteral("unlocker"));
        window.onPanelRequested(QStringLiteral("services"));
        QCOMPARE(window.currentPanel()->objectName(), QStringLiteral("services"));
        QCOMPARE(stack->currentIndex(), 4);
        QCOMPARE(window.sidebar()->activePanelId(), QStringLiteral("services"));
        QCOMPARE(built, (QStringList{"unlocker", "network", "services"}));
        QVERIFY(!window.panel(QStringLiteral("no-such-page")));
        QCOMPARE(listed, 0);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.allPanelsBuilt());
        QCOMPARE(done.count(), 1);
        // The page with a count came before the one without; each page once, in its place.
        QCOMPARE(built, (QStringList{"unlocker", "network", "services", "startup", "processes"}));
        for (int index = 0; index < pages.size(); ++index)
            QCOMPARE(stack->widget(index)->objectName(), pages.at(index).ids.first());
        QCOMPARE(stack->count(), 5);
        QCOMPARE(window.currentPanelId(), QStringLiteral("services"));
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("services"));
        // The badge has its count within a second of the window.
        QTRY_COMPARE_WITH_TIMEOUT(badge(window, QStringLiteral("startup"))->text(), QStringLiteral("5"), 1000);
        QCOMPARE(listed, 1);

        // A theme change builds the shown page at once and the others after it again.
        built.clear();
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("dark"));
        QCOMPARE(built, QStringList{QStringLiteral("services")});
        QCOMPARE(window.currentPanel()->objectName(), QStringLiteral("services"));
        QTRY_VERIFY(window.allPanelsBuilt());
        QCOMPARE(done.count(), 2);
        QCOMPARE(built, (QStringList{"services", "startup", "unlocker", "processes", "network"}));
        QTRY_COMPARE(listed, 2);
        QCOMPARE(badge(window, QStringLiteral("startup"))->text(), QStringLiteral("5"));
    }

    // The program's own pages: every one is built after the first paint, each a page of its
    // own class, and the page shown first stays shown.
    void everyPageIsBuiltAfterTheFirstPaint()
    {
        MainWindow window;
        QCOMPARE(window.currentPanelId(), QStringLiteral("unlocker"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(window.allPanelsBuilt(), 20000);
        auto *stack = window.findChild<QStackedWidget *>();
        QCOMPARE(stack->count(), 21);
        QSet<QString> classes;
        for (int index = 0; index < stack->count(); ++index)
            classes.insert(QString::fromLatin1(stack->widget(index)->metaObject()->className()));
        QCOMPARE(classes.size(), 21);
        QVERIFY(!classes.contains(QStringLiteral("QWidget")));
        QCOMPARE(window.currentPanel(), window.panel(QStringLiteral("unlocker")));
        QCOMPARE(stack->currentIndex(), 0);
    }

    // The smallest window (1120 × 760) is whole with every page built, in both themes. The
    // system asks the window which size it takes as it is sized (on Windows at each move of
    // its frame, through QLayout::closestAcceptableSize): the answer is the size asked for,
    // whatever height the pages' wrapped texts would like at that width; the pages fit the
    // height they get. The sidebar's last item and the status bar lie within the window.
    void smallestWindowIsWhole_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }
    void smallestWindowIsWhole()
    {
        QFETCH(QString, theme);
        Singleton<SettingsService>::instance().setThemeMode(theme);
        const QSize smallest(1120, 760);
        MainWindow window;
        window.resize(smallest);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(window.allPanelsBuilt(), 20000);
        QCOMPARE(window.minimumSize().boundedTo(smallest), window.minimumSize());
        auto *stack = window.findChild<QStackedWidget *>();
        QVERIFY(stack);
        // Each page shown in turn: its minimum fits the room the window gives it, and the
        // window takes the size asked for. Widths are judged in the program's own font (here,
        // as tst_pagelayout judges every text); offscreen under Windows that font is not at
        // hand, and the wider one in its place makes pages that fit on the screen's platform
        // at 1120 measure a few pixels over. Heights are judged everywhere.
#ifdef _WIN32
        constexpr bool kJudgeWidths = false;
#else
        constexpr bool kJudgeWidths = true;
#endif
        QStringList faults;
        for (int index = 0; index < stack->count(); ++index) {
            stack->setCurrentIndex(index);
            QWidget *page = stack->currentWidget();
            const QString name = QString::fromLatin1(page->metaObject()->className());
            const QSize least = page->minimumSizeHint().expandedTo(page->minimumSize());
            if ((kJudgeWidths && least.width() > stack->width()) || least.height() > stack->height())
                faults << QStringLiteral("%1 needs %2 x %3, has %4 x %5")
                              .arg(name)
                              .arg(least.width())
                              .arg(least.height())
                              .arg(stack->width())
                              .arg(stack->height());
            const QSize accepted = QLayout::closestAcceptableSize(&window, smallest);
            if (accepted != smallest)
                faults << QStringLiteral("with %1 shown the window takes %2 x %3")
                              .arg(name)
                              .arg(accepted.width())
                              .arg(accepted.height());
        }
        const QSize needed = window.layout()->totalMinimumSize();
        if ((kJudgeWidths && needed.width() > smallest.width()) || needed.height() > smallest.height())
            faults << QStringLiteral("the window's layout needs %1 x %2").arg(needed.width()).arg(needed.height());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        QCOMPARE(window.size(), smallest);
        QToolButton *settings = nullptr;
        for (QToolButton *button : window.findChildren<QToolButton *>())
            if (button->property("panelId").toString() == QLatin1String("settings") &&
                button->property("role").toString() == QLatin1String("item"))
                settings = button;
        QVERIFY(settings);
        auto *status = window.findChild<QStatusBar *>();
        QVERIFY(status);
        for (const QWidget *widget : {static_cast<QWidget *>(settings), static_cast<QWidget *>(status)}) {
            QVERIFY(widget->isVisible());
            const QRect place(widget->mapTo(&window, QPoint(0, 0)), widget->size());
            QVERIFY2(window.rect().contains(place),
                     qPrintable(QStringLiteral("%1 at %2,%3 %4 x %5")
                                    .arg(QString::fromLatin1(widget->metaObject()->className()))
                                    .arg(place.x())
                                    .arg(place.y())
                                    .arg(place.width())
                                    .arg(place.height())));
        }
    }

    void badgesFollowTheModels()
    {
        ModelPage *startup = nullptr;
        ModelPage *alerts = nullptr;
        QList<PageEntry> pages{
            {{QStringLiteral("unlocker")},
             QStringLiteral("文件解锁"),
             [](MainWindow *w) { return new QWidget(w); },
             {}},
            {{QStringLiteral("startup")},
             QStringLiteral("启动项管理"),
             [&startup](MainWindow *w) {
                 startup = new ModelPage(w);
                 addRows(startup->model, 42);
                 return startup;
             },
             [](QWidget *page, MainWindow *w) {
                 w->wireCountBadge(QStringLiteral("startup"), static_cast<ModelPage *>(page)->model);
             }},
            {{QStringLiteral("alerts")},
             QStringLiteral("异常告警"),
             [&alerts](MainWindow *w) { return alerts = new ModelPage(w); },
             [](QWidget *page, MainWindow *w) {
                 auto *model = static_cast<ModelPage *>(page);
                 w->wireAlertBadge(QStringLiteral("alerts"), model->model, [model] { return model->severe; });
             }},
        };
        MainWindow window(pages);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.allPanelsBuilt());
        QCOMPARE(badge(window, QStringLiteral("startup"))->text(), QStringLiteral("42"));
        QVERIFY(!badge(window, QStringLiteral("startup"))->isHidden());
        startup->model->clear();
        QVERIFY(badge(window, QStringLiteral("startup"))->isHidden());
        addRows(startup->model, 2);
        QCOMPARE(badge(window, QStringLiteral("startup"))->text(), QStringLiteral("2"));

        BadgeLabel *alertBadge = badge(window, QStringLiteral("alerts"));
        QVERIFY(alertBadge->isHidden());
        alerts->severe = 3;
        addRows(alerts->model, 10);
        QCOMPARE(alertBadge->text(), QStringLiteral("3"));
        QCOMPARE(alertBadge->property("badgeRole").toString(), QStringLiteral("badge"));
        alerts->severe = 0;
        alerts->model->removeRows(0, 3);
        QCOMPARE(alertBadge->text(), QStringLiteral("7"));
        QCOMPARE(alertBadge->property("badgeRole").toString(), QStringLiteral("badge-count"));
    }

    void badgeRules_data()
    {
        QTest::addColumn<int>("severe");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("alert");
        QTest::newRow("severe events") << 3 << 10 << "3" << true;
        QTest::newRow("only info events") << 0 << 7 << "7" << false;
        QTest::newRow("no events") << 0 << 0 << "" << false;
        QTest::newRow("one severe") << 1 << 1 << "1" << true;
    }

    void badgeRules()
    {
        QFETCH(int, severe);
        QFETCH(int, rows);
        QFETCH(QString, text);
        QFETCH(bool, alert);
        const AlertBadge badge = alertBadge(severe, rows);
        QCOMPARE(badge.text, text);
        QCOMPARE(badge.alert, alert);
        QCOMPARE(countBadgeText(0), QString());
        QCOMPARE(countBadgeText(42), QStringLiteral("42"));
    }

    void statusTexts()
    {
        SystemMetrics sample;
        sample.cpuPercent = 5.4;
        sample.memoryPercent = 43.6;
        sample.diskReadKBps = 1000;
        sample.diskWriteKBps = 100;
        sample.netRecvKBps = 0;
        sample.netSendKBps = 2048;
        QCOMPARE(statusLineText(sample),
                 QStringLiteral("CPU   5%   RAM  44%   IO   1.1 MB/s   NET     0 KB/s /   2.0 MB/s"));
        QCOMPARE(trayStatusText(sample), QStringLiteral("CPU 5%   内存 44%"));

        // While the monitor is not sampling the line says so; each sample replaces it.
        SettingsService &settings = Singleton<SettingsService>::instance();
        MonitorService &monitor = Singleton<MonitorService>::instance();
        const int cpu = settings.cpuThresholdPercent();
        const int mem = settings.memThresholdPercent();
        settings.setCpuThresholdPercent(0);
        settings.setMemThresholdPercent(0);
        monitor.stop();
        QVERIFY(!monitor.isRunning());
        {
            MainWindow window;
            auto *right = window.findChild<QLabel *>(QStringLiteral("status-right"));
            QCOMPARE(right->text(), QStringLiteral("采样启动中 · 正在建立系统基线"));
            emit monitor.sampled(sample);
            QCOMPARE(right->text(), statusLineText(sample));
        }
        // A window built while the monitor runs shows its last sample at once.
        monitor.start();
        QVERIFY(monitor.isRunning());
        {
            MainWindow window;
            auto *right = window.findChild<QLabel *>(QStringLiteral("status-right"));
            QCOMPARE(right->text(), statusLineText(monitor.lastSample()));
        }
        monitor.stop();
        settings.setCpuThresholdPercent(cpu);
        settings.setMemThresholdPercent(mem);
    }

    // Notes for the status line given before the window first shows (at the program's start:
    // the hotkeys that could not be registered, the channel taken by another program) wait
    // for it and come one after the other, each for its time; a note given while the window
    // shows comes at once.
    void statusNotes()
    {
        MainWindow window(onePage());
        auto *status = window.findChild<QStatusBar *>();
        const QString channel = QStringLiteral("本地通道被其他程序 (PID 7: x) 占用");
        window.showStatusMessage(channel, 30000);
        QCOMPARE(status->currentMessage(), QString());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (!window.windowHotkey()->isRegistered()) {
            QTRY_COMPARE(status->currentMessage(), QStringLiteral("全局热键 Ctrl+Alt+U 注册失败 (可能被其他应用占用)"));
            QTRY_COMPARE_WITH_TIMEOUT(status->currentMessage(), channel, 8000);
        } else {
            QTRY_COMPARE(status->currentMessage(), channel);
        }
        window.showStatusMessage(QStringLiteral("第二条"), 1000);
        QCOMPARE(status->currentMessage(), QStringLiteral("第二条"));
        window.showStatusMessage(QString(), 1000);
        QCOMPARE(status->currentMessage(), QStringLiteral("第二条"));
        QTRY_COMPARE_WITH_TIMEOUT(status->currentMessage(), QString(), 3000);
        window.markQuitting();
    }

    // Offscreen there is no notification area: one warning, no icon, and balloons are
    // dropped without harm.
    void trayWithoutNotificationArea()
    {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        TrayService tray;
        QAction show(QStringLiteral("显示主窗口"));
        QAction quit(QStringLiteral("退出 KelvoRanth"));
        tray.setShowAction(&show);
        tray.setQuitAction(&quit);
        QTest::ignoreMessage(QtWarningMsg, "[TrayService] 系统托盘不可用,跳过");
        tray.show();
        QVERIFY(!tray.isShown());
        QVERIFY(!tray.trayIcon());
        tray.notify(QStringLiteral("CPU 占用偏高"), QStringLiteral("x"), QSystemTrayIcon::Warning, 6000);
        tray.notifyMinimized();
        QCOMPARE(tray.balloonCount(), 0);
    }

    // Offscreen there is no notification area to hide in: closing ends the program (the
    // window with a tray hides instead: the tray test shows it).
    void closingWithoutATrayEndsTheProgram()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!Singleton<TrayService>::instance().isShown());
        QVERIFY(!window.isQuitting());
        QVERIFY(window.close());
        QVERIFY(window.isQuitting());
        QVERIFY(window.isHidden());
    }

    void themeChangeRebuildsThePages()
    {
        MainWindow window;
        window.onPanelRequested(QStringLiteral("monitor"));
        QPointer<QWidget> old = window.panel(QStringLiteral("monitor"));
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("dark"));
        QCOMPARE(window.currentPanelId(), QStringLiteral("monitor"));
        QVERIFY(window.panel(QStringLiteral("monitor")) != old);
        QCOMPARE(window.currentPanel(), window.panel(QStringLiteral("monitor")));
        QCOMPARE(window.sidebar()->activePanelId(), QStringLiteral("monitor"));
        // The old page lives on until control returns to the event loop.
        QVERIFY(old);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!old);
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0x1E, 0x1E, 0x1E));
    }

    void themeChangeLooksAsAFreshStart_data()
    {
        QTest::addColumn<bool>("toDark");
        QTest::newRow("light to dark") << true;
        QTest::newRow("dark to light") << false;
    }

    // After a change of look the shell and every page, built anew, look as they do in a window
    // started in that look: no colour kept from the old one in a style sheet, a palette, rich
    // text or an icon.
    void themeChangeLooksAsAFreshStart()
    {
        QFETCH(bool, toDark);
        const auto useLook = [](bool dark) {
            Singleton<SettingsService>::instance().setThemeMode(dark ? QStringLiteral("dark")
                                                                     : QStringLiteral("light"));
            theme::applyToApplication();
        };
        useLook(toDark);
        QMap<QString, QStringList> fresh;
        {
            MainWindow window;
            // As after its first paint.
            applyToolTipFix(&window);
            fresh = lookOfWindow(window);
        }
        useLook(!toDark);
        MainWindow window;
        const QMap<QString, QStringList> before = lookOfWindow(window);
        Singleton<SettingsService>::instance().setThemeMode(toDark ? QStringLiteral("dark") : QStringLiteral("light"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QMap<QString, QStringList> after = lookOfWindow(window);
        QCOMPARE(after.keys(), fresh.keys());
        QVERIFY(before != fresh); // the two looks differ at all
        QStringList differing;
        for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
            const QStringList &now = after.value(it.key());
            if (now.size() != it.value().size()) {
                differing << QStringLiteral("%1: %2 facts, fresh %3").arg(it.key()).arg(now.size()).arg(it->size());
                continue;
            }
            for (int i = 0; i < now.size(); ++i) {
                if (now.at(i) != it->at(i))
                    differing << QStringLiteral("%1: %2").arg(it.key(), whereTheyDiffer(now.at(i), it->at(i)));
            }
        }
        QVERIFY2(differing.isEmpty(), qPrintable(differing.join(QLatin1Char('\n'))));
    }

    // Pictures of the window just after a change of look, each way, at the smallest size and a
    // large one, on a page with a placeholder field, for looking at (not checked):
    // KR_THEME_SHOTS=<folder>. scripts/screenshots.sh takes them with the port page.
    void themeChangeShots()
    {
        const QString folder = qEnvironmentVariable("KR_THEME_SHOTS");
        if (folder.isEmpty())
            QSKIP("set KR_THEME_SHOTS to a folder to render the window after a change of look");
        QApplication::setCursorFlashTime(0);
        for (const QSize &size : {QSize(1120, 760), QSize(1920, 1080)}) {
            for (bool toDark : {true, false}) {
                Singleton<SettingsService>::instance().setThemeMode(toDark ? QStringLiteral("light")
                                                                           : QStringLiteral("dark"));
                theme::applyToApplication();
                MainWindow window;
                window.show();
                QVERIFY(QTest::qWaitForWindowExposed(&window));
                window.setMinimumSize(window.minimumSize().boundedTo(size));
                window.resize(size);
                QTRY_COMPARE(window.size(), size);
                window.activatePanel(QStringLiteral("ports"));
                QTRY_VERIFY(window.allPanelsBuilt());
                Singleton<SettingsService>::instance().setThemeMode(toDark ? QStringLiteral("dark")
                                                                           : QStringLiteral("light"));
                QTRY_VERIFY(window.allPanelsBuilt());
                QCoreApplication::processEvents();
                const QString name =
                    QStringLiteral("%1/theme-change-%2-%3x%4.png")
                        .arg(folder, toDark ? QStringLiteral("light-to-dark") : QStringLiteral("dark-to-light"))
                        .arg(size.width())
                        .arg(size.height());
                QVERIFY(window.grab().save(name));
            }
        }
    }

    // F6 goes from pane to pane (the title bar's buttons, the sidebar, the page) and Shift+F6
    // back, each time to where the focus last was in that pane or else to the pane's first
    // control; a page's first control has a name. Ctrl+, and Ctrl+Shift+P keep their work.
    void f6MovesBetweenThePanes()
    {
        MainWindow window;
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.activatePanel(QStringLiteral("unlocker"));
        auto *search = window.sidebar()->findChild<QWidget *>(QStringLiteral("sidebar-search"));
        search->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(search->hasFocus());
        const auto focused = [] { return QApplication::focusWidget(); };

        QTest::keyClick(focused(), Qt::Key_F6);
        QVERIFY(window.currentPanel()->isAncestorOf(focused()));
        QCOMPARE(focused(),
                 krtest::focusStops(&window).value(int(krtest::focusStops(&window).indexOf(focused())))); // a stop
        QCOMPARE(focused()->objectName(), QStringLiteral("dropzone"));
        QVERIFY(!krtest::accessibleName(focused()).trimmed().isEmpty());
        // Into the page on: Tab to its next control, which the page remembers.
        QTest::keyClick(focused(), Qt::Key_Tab);
        QWidget *second = focused();
        QVERIFY(window.currentPanel()->isAncestorOf(second));

        QTest::keyClick(focused(), Qt::Key_F6);
        QVERIFY(window.floatingControls()->isAncestorOf(focused()));
        QTest::keyClick(focused(), Qt::Key_F6);
        QCOMPARE(focused(), search);
        QTest::keyClick(focused(), Qt::Key_F6);
        QCOMPARE(focused(), second);
        QTest::keyClick(focused(), Qt::Key_F6, Qt::ShiftModifier);
        QCOMPARE(focused(), search);
        QTest::keyClick(focused(), Qt::Key_F6, Qt::ShiftModifier);
        QVERIFY(window.floatingControls()->isAncestorOf(focused()));
        QTest::keyClick(focused(), Qt::Key_F6, Qt::ShiftModifier);
        QCOMPARE(focused(), second);

        // The other shortcuts are as they were: Ctrl+, opens the settings, F6 reaches its first
        // control; Ctrl+Shift+P opens the command palette.
        QTest::keyClick(focused(), Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(window.currentPanelId(), QStringLiteral("settings"));
        search->setFocus(Qt::TabFocusReason);
        QTest::keyClick(focused(), Qt::Key_F6);
        QVERIFY(window.currentPanel()->isAncestorOf(focused()));
        QVERIFY(!krtest::accessibleName(focused()).trimmed().isEmpty());
        bool palette = false;
        const QPointer<QTimer> answer = krtest::whenModal<CommandBar>([&palette](CommandBar *bar) {
            palette = true;
            bar->reject();
        });
        QTest::keyClick(focused(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(palette);
    }

    // The title bar's row from the keyboard and through a screen reader: F6 reaches its first
    // stop, the update badge, and Tab goes on along settings, AI, minimise, maximise and close,
    // each named, with a press action and a frame while it has the focus. Enter presses as Space
    // does; the maximise button is named for what it does in the window's state.
    void titleBarWorksFromTheKeyboard()
    {
        MainWindow window;
        window.resize(1120, 760);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.activatePanel(QStringLiteral("unlocker"));
        auto *search = window.sidebar()->findChild<QWidget *>(QStringLiteral("sidebar-search"));
        search->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(search->hasFocus());
        const auto focused = [] { return QApplication::focusWidget(); };
        QWidget *row = window.floatingControls();
        const QStringList order{QStringLiteral("update-badge"), QStringLiteral("settings-btn"),
                                QStringLiteral("ai-btn"),       QStringLiteral("minimize-btn"),
                                QStringLiteral("maximize-btn"), QStringLiteral("close-btn")};
        QStringList reached;
        for (int i = 0; i < order.size(); ++i) {
            auto *next = row->findChild<QWidget *>(order.at(i));
            QVERIFY2(next, qPrintable(order.at(i)));
            const QImage unfocused = next->grab().toImage();
            if (i == 0)
                QTest::keyClick(focused(), Qt::Key_F6, Qt::ShiftModifier);
            else
                QTest::keyClick(focused(), Qt::Key_Tab);
            QWidget *stop = focused();
            QVERIFY(stop && row->isAncestorOf(stop));
            reached << stop->objectName();
            QVERIFY2(!krtest::accessibleName(stop).trimmed().isEmpty(), qPrintable(stop->objectName()));
            QAccessibleInterface *accessible = krtest::accessibleOf(stop);
            QVERIFY(accessible->actionInterface());
            QVERIFY2(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()),
                     qPrintable(stop->objectName()));
            QVERIFY2(stop->grab().toImage() != unfocused, qPrintable(stop->objectName()));
        }
        QCOMPARE(reached, order);

        auto *settings = row->findChild<QWidget *>(QStringLiteral("settings-btn"));
        settings->setFocus(Qt::TabFocusReason);
        QTest::keyClick(settings, Qt::Key_Return);
        QCOMPARE(window.currentPanelId(), QStringLiteral("settings"));
        auto *ai = row->findChild<QWidget *>(QStringLiteral("ai-btn"));
        ai->setFocus(Qt::TabFocusReason);
        QTest::keyClick(ai, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(window.currentPanelId(), QStringLiteral("ai-chat"));

        auto *maximize = row->findChild<QWidget *>(QStringLiteral("maximize-btn"));
        QCOMPARE(krtest::accessibleName(maximize), QStringLiteral("最大化"));
        QVERIFY(krtest::pressAccessibly(maximize));
        QTRY_VERIFY(window.isMaximized());
        QCOMPARE(krtest::accessibleName(maximize), QStringLiteral("还原"));
        QVERIFY(krtest::pressAccessibly(maximize));
        QTRY_VERIFY(!window.isMaximized());
        QCOMPARE(krtest::accessibleName(maximize), QStringLiteral("最大化"));
    }

    // A theme change builds every page anew: the focus goes to the same control of the new
    // page (the theme the arrow keys chose), scrolled into view, and the keyboard goes on from
    // there.
    void themeChangeKeepsTheFocus()
    {
        MainWindow window;
        window.resize(1120, 760);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.activatePanel(QStringLiteral("settings"));
        QPointer<QWidget> oldPage = window.currentPanel();
        auto *light = oldPage->findChild<QRadioButton *>(QStringLiteral("themeRadio0"));
        QVERIFY(light->isChecked());
        light->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(light->hasFocus());
        QTest::keyClick(light, Qt::Key_Right);
        QTRY_COMPARE(Singleton<SettingsService>::instance().themeMode(), QStringLiteral("dark"));
        QWidget *page = window.currentPanel();
        QVERIFY(page != oldPage);
        QTRY_VERIFY(QApplication::focusWidget() && page->isAncestorOf(QApplication::focusWidget()));
        QWidget *focused = QApplication::focusWidget();
        QCOMPARE(focused->objectName(), QStringLiteral("themeRadio1"));
        auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("settingsScroll"));
        QTRY_VERIFY(QRect(QPoint(0, 0), scroll->viewport()->size())
                        .contains(QRect(focused->mapTo(scroll->viewport(), QPoint(0, 0)), focused->size())));
        // The old page goes: the focus stays.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), focused);
        // The theme is the page's last control: Shift+Tab goes back along the page.
        QTest::keyClick(focused, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(page->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(QApplication::focusWidget() != focused);
    }

    // A control of the page that had the focus is disabled (its action runs) or hidden: the
    // focus stays on the page, on the control beside it, instead of going on to the sidebar.
    void disabledControlLeavesTheFocusOnThePage()
    {
        QList<PageEntry> pages{{{QStringLiteral("unlocker")},
                                QStringLiteral("文件解锁"),
                                [](MainWindow *w) {
                                    auto *page = new QWidget(w);
                                    auto *layout = new QVBoxLayout(page);
                                    for (const char *name : {"first", "middle", "last"}) {
                                        auto *button = new QPushButton(QString::fromLatin1(name), page);
                                        button->setObjectName(QLatin1String(name));
                                        layout->addWidget(button);
                                    }
                                    return page;
                                },
                                {}}};
        MainWindow window(pages);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QWidget *page = window.currentPanel();
        auto *middle = page->findChild<QPushButton *>(QStringLiteral("middle"));
        auto *last = page->findChild<QPushButton *>(QStringLiteral("last"));
        last->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(last->hasFocus());
        last->setEnabled(false);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(middle));
        last->setEnabled(true);
        last->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(last->hasFocus());
        last->hide();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(middle));
        // A control in the middle hands the focus on as ever, to the next one.
        last->show();
        middle->setFocus(Qt::TabFocusReason);
        middle->setEnabled(false);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(last));
    }

    void themeChangeWaitsForAModalDialog()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPointer<QWidget> old = window.panel(QStringLiteral("unlocker"));
        QDialog dialog(&window);
        dialog.setModal(true);
        dialog.show();
        QTRY_COMPARE(QApplication::activeModalWidget(), &dialog);
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("dark"));
        QCOMPARE(window.panel(QStringLiteral("unlocker")), old.data());
        dialog.reject();
        QTRY_VERIFY(window.panel(QStringLiteral("unlocker")) != old);
        QCOMPARE(window.currentPanelId(), QStringLiteral("unlocker"));
    }

    void floatingRowFollowsTheWindow()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget *row = window.floatingControls();
        QTRY_COMPARE(row->pos(), QPoint(window.width() - row->width() - 4, 4));
        window.resize(1500, 900);
        QTRY_COMPARE(window.width(), 1500);
        QCOMPARE(row->pos(), QPoint(1500 - row->width() - 4, 4));
        QCOMPARE(row->findChildren<QToolButton *>().size(), 5);

        // The update badge takes the left end; a wider badge moves the row left and keeps
        // its right edge where it was.
        auto *badge = new FakeBadge;
        window.setUpdateBadge(badge);
        QCOMPARE(badge->parentWidget(), row);
        QCOMPARE(window.updateBadge(), badge);
        QVERIFY(!row->findChild<UpdateBadge *>());
        const int rightEdge = row->geometry().right();
        QCOMPARE(rightEdge, 1500 - 4 - 1);
        QVERIFY(badge->geometry().right() < row->findChildren<QToolButton *>().first()->geometry().left() + 1);
        const int narrowWidth = row->width();
        badge->setWidth(160);
        window.repositionFloatingControls();
        QCOMPARE(row->width(), narrowWidth + 100);
        QCOMPARE(row->geometry().right(), rightEdge);

        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("dark"));
        QCOMPARE(badge->refreshed, 1);
    }

    // The row starts with the updater's badge at its left end; the badge's own changes of
    // width move the row, which keeps its right edge, through a resize and a theme change.
    void updateBadgeLeadsTheFloatingRow()
    {
        UpdateService updater{QString()};
        MainWindow window(onePage(), updater);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget *row = window.floatingControls();
        QPointer<UpdateBadge> badge = qobject_cast<UpdateBadge *>(window.updateBadge());
        QVERIFY(badge);
        QCOMPARE(badge->parentWidget(), row);
        QVERIFY(badge->isVisible());
        QCOMPARE(row->layout()->itemAt(0)->widget(), badge.data());
        QCOMPARE(badge->text(), QStringLiteral("v0.3.0"));
        QTRY_COMPARE(row->geometry().right(), window.width() - 4 - 1);
        QVERIFY(badge->geometry().right() < row->findChildren<QToolButton *>().first()->geometry().left() + 1);

        // The percentage grows from one digit to three: the row widens to the left at once.
        emit updater.phaseChanged(UpdateService::Downloading, 7);
        QCOMPARE(badge->text(), QStringLiteral("7%"));
        const int narrow = row->width();
        QCOMPARE(row->geometry().right(), window.width() - 4 - 1);
        emit updater.phaseChanged(UpdateService::Downloading, 100);
        const QFontMetrics metrics(badge->font());
        QCOMPARE(row->width(), narrow + metrics.horizontalAdvance(QStringLiteral("100%")) -
                                   metrics.horizontalAdvance(QStringLiteral("7%")));
        QCOMPARE(badge->width(), badge->sizeHint().width());
        QCOMPARE(row->geometry().right(), window.width() - 4 - 1);

        window.resize(1500, 900);
        QTRY_COMPARE(window.width(), 1500);
        QCOMPARE(row->geometry().right(), 1500 - 4 - 1);
        QCOMPARE(row->y(), 4);

        // After a theme change the same badge is still there, with its icon in the new colours:
        // it paints as a badge freshly made in that theme does.
        emit updater.phaseChanged(UpdateService::Idle, -1);
        const QImage lightIcon = iconArea(badge);
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("dark"));
        QVERIFY(badge);
        QCOMPARE(window.updateBadge(), badge.data());
        QCOMPARE(badge->parentWidget(), row);
        QVERIFY(badge->isVisible());
        QCOMPARE(row->geometry().right(), 1500 - 4 - 1);
        auto *fresh = new UpdateBadge(updater, row);
        fresh->resize(fresh->sizeHint());
        const QImage darkIcon = iconArea(fresh);
        delete fresh;
        QVERIFY(lightIcon != darkIcon);
        QCOMPARE(iconArea(badge), darkIcon);
    }

    // The once-a-day check is asked for 5 seconds after the window is built.
    void updateCheckFiveSecondsAfterStart()
    {
        QSettings().remove(QStringLiteral("update/lastCheckAt"));
        // Nothing listens on port 1: the check fails at once and the updater is idle again.
        UpdateService updater(QStringLiteral("https://127.0.0.1:1"));
        updater.setTransferTimeout(3000);
        QSignalSpy phases(&updater, &UpdateService::phaseChanged);
        QElapsedTimer clock;
        clock.start();
        MainWindow window(onePage(), updater);
        QVERIFY(phases.wait(15000));
        // A coarse timer may fire up to 5 % early.
        QVERIFY2(clock.elapsed() >= 4700, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(phases.first().first().value<UpdateService::Phase>(), UpdateService::Checking);
        QTRY_COMPARE_WITH_TIMEOUT(updater.phase(), UpdateService::Idle, 15000);
    }

    // Once the updater's installer runs, the event loop is asked to end: the window closes
    // for real then, without hiding to the tray or its notice.
    void updaterQuitClosesTheWindow()
    {
        UpdateService updater{QString()};
        MainWindow window(onePage(), updater);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        TrayService &tray = Singleton<TrayService>::instance();
        const int balloons = tray.balloonCount();
        QVERIFY(!window.isQuitting());
        emit updater.quitRequested();
        QVERIFY(window.isQuitting());
        QVERIFY(window.close());
        QVERIFY(window.isHidden());
        QCOMPARE(tray.balloonCount(), balloons);
    }

    // The corner of the window with the badge in each phase, in both looks
    // (build/default/screenshots/), for people to look at.
    void floatingRowScreenshots()
    {
        const QString folder = QStringLiteral(KR_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        const QList<QPair<UpdateService::Phase, int>> phases = {
            {UpdateService::Idle, -1},       {UpdateService::Checking, -1},     {UpdateService::Available, -1},
            {UpdateService::Downloading, 7}, {UpdateService::Downloading, 100}, {UpdateService::Ready, -1},
            {UpdateService::Installing, -1}};
        UpdateService updater{QString()};
        for (bool dark : {false, true}) {
            Singleton<SettingsService>::instance().setThemeMode(dark ? QStringLiteral("dark")
                                                                     : QStringLiteral("light"));
            MainWindow window(onePage(), updater);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            const int cornerWidth = 420;
            QImage sheet(cornerWidth, 36 * int(phases.size()), QImage::Format_ARGB32);
            QPainter painter(&sheet);
            for (int i = 0; i < phases.size(); ++i) {
                emit updater.phaseChanged(phases.at(i).first, phases.at(i).second);
                auto *badge = qobject_cast<UpdateBadge *>(window.updateBadge());
                badge->setSpinAngle(30);
                badge->setBounce(0.25);
                badge->setGlow(phases.at(i).first == UpdateService::Ready ? 1.0 : 0.0);
                const QImage corner = window.grab(QRect(window.width() - cornerWidth, 0, cornerWidth, 36)).toImage();
                painter.drawImage(0, 36 * i, corner);
                const QWidget *row = window.floatingControls();
                QCOMPARE(row->geometry().right(), window.width() - 4 - 1);
            }
            painter.end();
            QVERIFY(sheet.save(QStringLiteral("%1/floating-row-%2.png").arg(folder, dark ? "dark" : "light")));
            emit updater.phaseChanged(UpdateService::Idle, -1);
        }
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
