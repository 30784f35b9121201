// No control of any page keeps Tab for itself: from every table and every text field of every
// page, Tab moves the focus on and Shift+Tab back, and neither types into a field. A table
// view steps through its cells with Tab and a multi-line field types a tab character unless
// told otherwise; either traps a keyboard user who walks a page with Tab.
#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

#include "desktopfont.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/pageregistry.h"

using namespace kelvoranth;

namespace {

QString describe(const QWidget *widget)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char('#') + widget->objectName();
    return name;
}

// The text a field holds, or a null string for a widget that is no editable field.
QString editableText(const QWidget *widget)
{
    if (auto *edit = qobject_cast<const QPlainTextEdit *>(widget))
        return edit->isReadOnly() ? QString() : edit->toPlainText() + QLatin1Char('|');
    if (auto *edit = qobject_cast<const QTextEdit *>(widget))
        return edit->isReadOnly() ? QString() : edit->toPlainText() + QLatin1Char('|');
    return QString();
}

bool keepsTab(const QWidget *widget)
{
    if (auto *view = qobject_cast<const QAbstractItemView *>(widget))
        return !qobject_cast<const QHeaderView *>(view) && view->tabKeyNavigation();
    if (auto *edit = qobject_cast<const QPlainTextEdit *>(widget))
        return !edit->isReadOnly() && !edit->tabChangesFocus();
    if (auto *edit = qobject_cast<const QTextEdit *>(widget))
        return !edit->isReadOnly() && !edit->tabChangesFocus();
    return false;
}

bool isInside(const QWidget *widget, const QWidget *container)
{
    return widget && (widget == container || container->isAncestorOf(widget));
}

} // namespace

class TestKeyboardTraps : public QObject
{
    Q_OBJECT

    MainWindow *window = nullptr;

private slots:
    void initTestCase()
    {
        krtest::useDesktopFont();
        window = new MainWindow;
        window->resize(1320, 800);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    void cleanupTestCase() { delete window; }

    void everyPage_data()
    {
        QTest::addColumn<QString>("id");
        for (const PageEntry &entry : defaultPages())
            QTest::newRow(qPrintable(entry.ids.first())) << entry.ids.first();
    }

    // Every table and text field the page shows lets Tab and Shift+Tab leave it (with rows in
    // the table or not), and the keys type nothing.
    void everyPage()
    {
        QFETCH(QString, id);
        window->activatePanel(id);
        QCOMPARE(window->currentPanelId(), id);
        QWidget *page = window->panel(id);
        QVERIFY(page);
        QCoreApplication::processEvents();
        QStringList traps;
        for (QWidget *widget : page->findChildren<QWidget *>()) {
            if (!widget->isVisible() || !widget->isEnabled() || widget->focusPolicy() == Qt::NoFocus)
                continue;
            const bool table = qobject_cast<QAbstractItemView *>(widget) && !qobject_cast<QHeaderView *>(widget);
            const QString before = editableText(widget);
            if (!table && before.isNull())
                continue;
            if (keepsTab(widget)) {
                traps << describe(widget) + QStringLiteral(" keeps Tab");
                continue;
            }
            for (const auto key : {Qt::Key_Tab, Qt::Key_Backtab}) {
                widget->setFocus(Qt::TabFocusReason);
                if (!QTest::qWaitFor([widget] { return widget->hasFocus(); }, 2000)) {
                    traps << describe(widget) + QStringLiteral(" takes no focus");
                    break;
                }
                QTest::keyClick(widget, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
                if (isInside(QApplication::focusWidget(), widget))
                    traps << describe(widget) + (key == Qt::Key_Tab ? QStringLiteral(" holds Tab")
                                                                    : QStringLiteral(" holds Shift+Tab"));
                if (editableText(widget) != before)
                    traps << describe(widget) + QStringLiteral(" typed a tab");
            }
        }
        if (!traps.isEmpty())
            QFAIL(qPrintable(traps.join(QStringLiteral("; "))));
    }
};

QTEST_MAIN(TestKeyboardTraps)
#include "tst_keyboardtraps.moc"
