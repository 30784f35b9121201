// Every visible, enabled control of every page, and of the window around the pages, has a
// name a screen reader can read: Narrator reads it through UI Automation on Windows, Orca
// through AT-SPI on Linux, and both ask the toolkit's accessibility interface for it.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "desktopfont.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/pageregistry.h"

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
        const QStringList unnamed = unnamedControls(&window);
        if (!unnamed.isEmpty())
            QFAIL(qPrintable(QStringLiteral("controls without an accessible name: ") +
                             unnamed.join(QStringLiteral("; "))));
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
};

QTEST_MAIN(TestAccessibleNames)
#include "tst_accessiblenames.moc"
