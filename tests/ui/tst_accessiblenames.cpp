// Every visible, enabled control of every page, and of the window around the pages, has a
// name a screen reader can read: Narrator reads it through UI Automation on Windows, Orca
// through AT-SPI on Linux, and both ask the toolkit's accessibility interface for it. Tables
// and lists are named too, and so is every column header and every cell shown, in words.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include "appcore/settingsservice.h"
#include "desktopfont.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/pageregistry.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;

namespace {

bool isControl(const QWidget *widget)
{
    const QWidget *parent = widget->parentWidget();
    // Parts of a composite control are named through it: the line edit of a combo or spin box,
    // the scroll arrows of a tab bar.
    if (parent && (qobject_cast<const QComboBox *>(parent) || qobject_cast<const QAbstractSpinBox *>(parent) ||
                   qobject_cast<const QTabBar *>(parent)))
        return false;
    if (qobject_cast<const QScrollBar *>(widget))
        return false;
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QComboBox *>(widget) ||
           qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget) ||
           qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget) ||
           qobject_cast<const QAbstractSlider *>(widget) || qobject_cast<const QTabBar *>(widget);
}

QString describe(const QWidget *widget)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char('#') + widget->objectName();
    if (const QWidget *parent = widget->parentWidget())
        name += QStringLiteral(" in ") + QString::fromLatin1(parent->metaObject()->className()) +
                (parent->objectName().isEmpty() ? QString() : QLatin1Char('#') + parent->objectName());
    return name;
}

// The controls under `root` a screen reader would announce without a name.
QStringList unnamedControls(QWidget *root)
{
    QStringList unnamed;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *widget : widgets) {
        if (!widget->isVisible() || !widget->isEnabled() || !isControl(widget))
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
        if (!iface || iface->text(QAccessible::Name).trimmed().isEmpty()) {
            unnamed << describe(widget);
            continue;
        }
        // A tab bar's tabs are announced one by one.
        if (qobject_cast<QTabBar *>(widget)) {
            for (int i = 0; i < iface->childCount(); ++i) {
                QAccessibleInterface *tab = iface->child(i);
                if (tab && tab->role() == QAccessible::PageTab && tab->text(QAccessible::Name).trimmed().isEmpty())
                    unnamed << describe(widget) + QStringLiteral(" tab %1").arg(i);
            }
        }
    }
    return unnamed;
}

// A name made only of symbols ("●", "—", "✓") is read out as the symbol's name.
bool saysNothing(const QString &name)
{
    const QString trimmed = name.trimmed();
    return std::none_of(trimmed.cbegin(), trimmed.cend(), [](QChar ch) { return ch.isLetterOrNumber(); });
}

// The tables and lists under `root` without a name, their headers without one in words, and
// the cells of their first rows that show a bare symbol.
QStringList unnamedTableParts(QWidget *root)
{
    constexpr int kRowsLookedAt = 5;
    QStringList unnamed;
    QList<QAbstractItemView *> views = root->findChildren<QAbstractItemView *>();
    if (auto *self = qobject_cast<QAbstractItemView *>(root))
        views.prepend(self);
    for (QAbstractItemView *view : views) {
        // Header views are read through their table.
        if (!view->isVisible() || !view->isEnabled() || !view->model() || qobject_cast<QHeaderView *>(view))
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(view);
        if (!iface || iface->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << describe(view);
        if (!iface)
            continue;
        // The accessible table lists the cells of a hidden header too; a screen reader reads
        // only what is shown.
        bool columnHeaders = false;
        bool rowHeaders = false;
        if (auto *table = qobject_cast<QTableView *>(view)) {
            columnHeaders = table->horizontalHeader()->isVisible();
            rowHeaders = table->verticalHeader()->isVisible();
        } else if (auto *tree = qobject_cast<QTreeView *>(view)) {
            columnHeaders = !tree->isHeaderHidden();
        }
        int columnHeader = 0;
        // Children come row by row, the header first.
        for (int i = 0; i < iface->childCount(); ++i) {
            QAccessibleInterface *child = iface->child(i);
            if (!child)
                continue;
            const QAccessible::Role role = child->role();
            const QString name = child->text(QAccessible::Name);
            if ((role == QAccessible::ColumnHeader && columnHeaders) ||
                (role == QAccessible::RowHeader && rowHeaders)) {
                if (saysNothing(name))
                    unnamed << describe(view) + QStringLiteral(" header %1 \"%2\"").arg(columnHeader).arg(name);
            }
            if (role == QAccessible::ColumnHeader)
                ++columnHeader;
            QAccessibleTableCellInterface *cell = child->tableCellInterface();
            if (!cell)
                continue;
            if (cell->rowIndex() >= kRowsLookedAt)
                break;
            if (!name.trimmed().isEmpty() && saysNothing(name))
                unnamed << describe(view) + QStringLiteral(" cell %1,%2 \"%3\"")
                                                .arg(cell->rowIndex())
                                                .arg(cell->columnIndex())
                                                .arg(name);
        }
    }
    return unnamed;
}

} // namespace

class TestAccessibleNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { krtest::useDesktopFont(); }

    void everyPage_data()
    {
        QTest::addColumn<QString>("id");
        for (const PageEntry &entry : defaultPages())
            QTest::newRow(qPrintable(entry.ids.first())) << entry.ids.first();
    }

    // The page with the window around it: title-bar buttons, sidebar, search box.
    void everyPage()
    {
        QFETCH(QString, id);
        MainWindow window;
        window.resize(1320, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activatePanel(id);
        QCOMPARE(window.currentPanelId(), id);
        QCoreApplication::processEvents();
        const QStringList unnamed = unnamedControls(&window) + unnamedTableParts(&window);
        if (!unnamed.isEmpty())
            QFAIL(qPrintable(QStringLiteral("controls without an accessible name: ") +
                             unnamed.join(QStringLiteral("; "))));
    }

    // Pictures of the controls that take the keyboard focus with a frame of their own, focused,
    // in both looks, when a folder is named for them: KR_FOCUS_SHOTS=<folder>.
    void focusShots_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("focused");
        QTest::newRow("unlocker") << QStringLiteral("unlocker") << QStringLiteral("dropzone");
        QTest::newRow("file-cleanup") << QStringLiteral("file-cleanup")
                                      << QStringLiteral("file-cleanup-duplicate-mode");
        QTest::newRow("env-editor") << QStringLiteral("env-editor") << QStringLiteral("env-scope-system");
    }
    void focusShots()
    {
        const QString folder = qEnvironmentVariable("KR_FOCUS_SHOTS");
        if (folder.isEmpty())
            QSKIP("set KR_FOCUS_SHOTS to a folder to render the pictures");
        QFETCH(QString, id);
        QFETCH(QString, focused);
        for (const char *look : {"light", "dark"}) {
            Singleton<SettingsService>::instance().setThemeMode(QString::fromLatin1(look));
            theme::applyToApplication();
            MainWindow window;
            window.resize(1320, 800);
            window.show();
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            window.activatePanel(id);
            auto *widget = window.findChild<QWidget *>(focused);
            QVERIFY(widget);
            widget->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(widget->hasFocus());
            QCoreApplication::processEvents();
            QVERIFY(window.grab().save(folder + QStringLiteral("/focus-%1-%2.png").arg(id, QLatin1String(look))));
        }
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
        theme::applyToApplication();
    }

    // The walk itself finds what it looks for: an icon-only button with no name.
    void findsAnUnnamedIconButton()
    {
        QWidget page;
        auto *layout = new QVBoxLayout(&page);
        auto *named = new QToolButton;
        named->setToolTip(QStringLiteral("刷新"));
        named->setAccessibleName(named->toolTip());
        auto *iconOnly = new QToolButton;
        iconOnly->setObjectName(QStringLiteral("icon-only"));
        iconOnly->setIcon(QApplication::style()->standardIcon(QStyle::SP_BrowserReload));
        layout->addWidget(named);
        layout->addWidget(iconOnly);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(unnamedControls(&page), QStringList{QStringLiteral("QToolButton#icon-only in QWidget")});
        iconOnly->setAccessibleName(QStringLiteral("刷新"));
        QVERIFY(unnamedControls(&page).isEmpty());
    }

    // The walk finds a table without a name, a header shown as a symbol or as nothing, and a
    // cell that shows a bare symbol; words for each satisfy it.
    void findsUnnamedTableParts()
    {
        QWidget page;
        auto *layout = new QVBoxLayout(&page);
        QStandardItemModel model(1, 3);
        model.setHorizontalHeaderLabels({QStringLiteral("名称"), QStringLiteral("●"), QString()});
        model.setItem(0, 0, new QStandardItem(QStringLiteral("服务")));
        model.setItem(0, 1, new QStandardItem(QStringLiteral("—")));
        auto *table = new QTableView;
        table->setObjectName(QStringLiteral("symbols"));
        table->verticalHeader()->hide();
        table->setModel(&model);
        layout->addWidget(table);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QString view = QStringLiteral("QTableView#symbols in QWidget");
        QCOMPARE(unnamedTableParts(&page),
                 (QStringList{view, view + QStringLiteral(" header 1 \"●\""), view + QStringLiteral(" header 2 \"\""),
                              view + QStringLiteral(" cell 0,1 \"—\"")}));
        table->setAccessibleName(QStringLiteral("服务"));
        model.setHeaderData(1, Qt::Horizontal, QStringLiteral("状态"), Qt::AccessibleTextRole);
        model.setHeaderData(2, Qt::Horizontal, QStringLiteral("勾选"));
        model.item(0, 1)->setData(QStringLiteral("未知"), Qt::AccessibleTextRole);
        QVERIFY(unnamedTableParts(&page).isEmpty());
    }
};

QTEST_MAIN(TestAccessibleNames)
#include "tst_accessiblenames.moc"
