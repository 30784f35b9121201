// The pages' data table as a screen reader meets it: its children in the order the view's own
// focus and selection events count them, the Toggle action of a tick box's cell ticking it as
// Space does (and selecting the row on any other cell), cells that follow their rows when rows
// come and go, a row that goes taking the choice with it, and the keys: Space ticks, Tab leaves
// the table.
#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include "accessibledriver.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/selectedrow.h"

using namespace kelvoranth;

namespace {

// Three files with a tick box in front: "a.tmp" ticked, "b.tmp" not, "c.tmp" with three states;
// the header says what the tick column means.
struct Fixture {
    QWidget page;
    QStandardItemModel model{0, 2};
    QTableView *table = nullptr;
    QPushButton *after = nullptr;

    Fixture()
    {
        model.setHorizontalHeaderLabels({QStringLiteral("勾选"), QStringLiteral("文件")});
        const QList<Qt::CheckState> ticks = {Qt::Checked, Qt::Unchecked, Qt::PartiallyChecked};
        const QStringList names = {QStringLiteral("a.tmp"), QStringLiteral("b.tmp"), QStringLiteral("c.tmp")};
        for (int row = 0; row < 3; ++row) {
            auto *tick = new QStandardItem;
            tick->setCheckable(true);
            tick->setCheckState(ticks.at(row));
            tick->setEditable(false);
            if (row == 2)
                tick->setUserTristate(true);
            auto *name = new QStandardItem(names.at(row));
            name->setEditable(false);
            model.appendRow({tick, name});
        }
        auto *layout = new QVBoxLayout(&page);
        table = pageframe::dataTable(&page, &model, {"files", QStringLiteral("文件"), -1, Qt::AscendingOrder, {60}});
        layout->addWidget(table);
        after = new QPushButton(QStringLiteral("清理"), &page);
        layout->addWidget(after);
        page.resize(400, 300);
        page.show();
    }
    QAccessibleInterface *table_() const { return krtest::accessibleOf(table); }
    Qt::CheckState tick(int row) const { return model.item(row, 0)->checkState(); }
};

// A page's own filter: its rule changes, and the page applies it anew with invalidate().
class PageFilter : public QSortFilterProxyModel
{
public:
    QRegularExpression shown{QStringLiteral(".")};

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        return shown.match(sourceModel()->index(row, 0, parent).data().toString()).hasMatch() &&
               QSortFilterProxyModel::filterAcceptsRow(row, parent);
    }
};

// Four processes behind a filter, as the pages list them: the table shows the filter's rows.
struct Listing {
    QWidget page;
    QStandardItemModel model{0, 1};
    PageFilter filter;
    QTableView *table = nullptr;

    Listing()
    {
        for (const char *name : {"a.exe", "b.exe", "c.exe", "d.exe"})
            model.appendRow(new QStandardItem(QLatin1String(name)));
        filter.setSourceModel(&model);
        auto *layout = new QVBoxLayout(&page);
        table = pageframe::dataTable(&page, &filter, {"processes", QStringLiteral("进程"), -1, Qt::AscendingOrder, {}});
        layout->addWidget(table);
        page.resize(300, 240);
        page.show();
    }
    int sourceRow(const QString &name) const { return model.findItems(name).value(0)->row(); }
    int shownRow(const QString &name) const { return filter.mapFromSource(model.index(sourceRow(name), 0)).row(); }
    QString chosen() const
    {
        const int row = selectedRow(table);
        return row < 0 ? QString() : filter.index(row, 0).data().toString();
    }
};

} // namespace

class TestDataTableView : public QObject
{
    Q_OBJECT

private slots:
    // A first row of the corner and the column headers, then each row as its (hidden) row
    // header and its cells: the order the view's focus and selection events count in.
    void childrenInTheViewsOrder()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.page));
        QAccessibleInterface *table = f.table_();
        QVERIFY(table);
        QCOMPARE(table->role(), QAccessible::Table);
        QCOMPARE(table->text(QAccessible::Name), QStringLiteral("文件"));
        QVERIFY(table->tableInterface());
        QCOMPARE(table->tableInterface()->rowCount(), 3);
        QCOMPARE(table->tableInterface()->columnCount(), 2);
        QCOMPARE(table->childCount(), (3 + 1) * (2 + 1));

        QCOMPARE(table->child(0)->role(), QAccessible::Pane);
        QCOMPARE(table->child(1)->role(), QAccessible::ColumnHeader);
        QCOMPARE(table->child(1)->text(QAccessible::Name), QStringLiteral("勾选"));
        QCOMPARE(table->child(2)->text(QAccessible::Name), QStringLiteral("文件"));
        QVERIFY(!table->child(1)->state().invisible);
        QCOMPARE(table->child(3)->role(), QAccessible::RowHeader);
        QVERIFY(table->child(3)->state().invisible);
        QAccessibleInterface *name = table->child(3 * 2 + 2);
        QCOMPARE(name->role(), QAccessible::Cell);
        QCOMPARE(name->text(QAccessible::Name), QStringLiteral("b.tmp"));
        QCOMPARE(name->tableCellInterface()->rowIndex(), 1);
        QCOMPARE(name->tableCellInterface()->columnIndex(), 1);
        QCOMPARE(name->tableCellInterface()->columnHeaderCells().value(0), table->child(2));
        QCOMPARE(name->parent(), table);
        QCOMPARE(table->tableInterface()->cellAt(1, 1), name);
        QCOMPARE(table->childAt(name->rect().center().x(), name->rect().center().y()), name);
        for (int i = 0; i < table->childCount(); ++i)
            QCOMPARE(table->indexOfChild(table->child(i)), i);

        QAccessibleInterface *tick = table->tableInterface()->cellAt(0, 0);
        QVERIFY(tick->state().checkable);
        QVERIFY(tick->state().checked);
        QVERIFY(!name->state().checkable);
        QVERIFY(table->tableInterface()->cellAt(2, 0)->state().checkStateMixed);
    }

    // Toggle on a tick box's cell ticks it as Space does, and leaves the selection alone;
    // on a disabled row it does nothing.
    void toggleTicks_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QList<int>>("states"); // after each of three toggles
        QTest::newRow("ticked") << 0 << true << QList<int>{Qt::Unchecked, Qt::Checked, Qt::Unchecked};
        QTest::newRow("not ticked") << 1 << true << QList<int>{Qt::Checked, Qt::Unchecked, Qt::Checked};
        QTest::newRow("three states") << 2 << true << QList<int>{Qt::Checked, Qt::Unchecked, Qt::PartiallyChecked};
        QTest::newRow("disabled") << 1 << false << QList<int>{Qt::Unchecked, Qt::Unchecked, Qt::Unchecked};
    }
    void toggleTicks()
    {
        QFETCH(int, row);
        QFETCH(bool, enabled);
        QFETCH(QList<int>, states);
        Fixture f;
        f.model.item(row, 0)->setEnabled(enabled);
        f.model.item(row, 1)->setEnabled(enabled);
        for (int state : states) {
            QVERIFY(krtest::toggleCellAccessibly(f.table, row, 0));
            QCOMPARE(int(f.tick(row)), state);
            QCOMPARE(krtest::accessibleCell(f.table, row, 0)->state().checked, state == Qt::Checked);
            QCOMPARE(selectedRow(f.table), -1);
        }
    }

    // Space on the current tick box ticks it too: the keys and the screen reader agree.
    void spaceTicksTheCurrentBox()
    {
        Fixture f;
        f.table->setFocus();
        f.table->setCurrentIndex(f.model.index(1, 0));
        QTest::keyClick(f.table, Qt::Key_Space);
        QCOMPARE(f.tick(1), Qt::Checked);
        QVERIFY(krtest::toggleCellAccessibly(f.table, 1, 0));
        QCOMPARE(f.tick(1), Qt::Unchecked);
    }

    // Any other cell selects its row (and the current index follows it); the row stays selected
    // on a second toggle: one row is always chosen once one was, as with a click.
    void toggleSelectsOnAnyOtherCell()
    {
        Fixture f;
        QVERIFY(krtest::toggleCellAccessibly(f.table, 2, 1));
        QCOMPARE(selectedRow(f.table), 2);
        QCOMPARE(f.table->currentIndex().row(), 2);
        QVERIFY(krtest::accessibleCell(f.table, 2, 1)->state().selected);
        QCOMPARE(f.tick(2), Qt::PartiallyChecked);
        QVERIFY(krtest::toggleCellAccessibly(f.table, 2, 1));
        QCOMPARE(selectedRow(f.table), 2);
        QVERIFY(krtest::toggleCellAccessibly(f.table, 0, 1));
        QCOMPARE(selectedRow(f.table), 0);
        QVERIFY(krtest::selectRowAccessibly(f.table, 1));
        QCOMPARE(f.table_()->tableInterface()->selectedRows(), QList<int>{1});
    }

    // A cell a screen reader holds goes on naming its item when rows above it go, and a cell
    // of a row that went is no longer valid; the table's places name the rows as they are now.
    void cellsFollowTheirRows()
    {
        Fixture f;
        const QAccessible::Id a = QAccessible::uniqueId(krtest::accessibleCell(f.table, 0, 1));
        const QAccessible::Id c = QAccessible::uniqueId(krtest::accessibleCell(f.table, 2, 1));
        QCOMPARE(QAccessible::accessibleInterface(c)->text(QAccessible::Name), QStringLiteral("c.tmp"));
        f.model.removeRow(0);
        QCOMPARE(krtest::accessibleCell(f.table, 1, 1), QAccessible::accessibleInterface(c));
        QCOMPARE(QAccessible::accessibleInterface(c)->text(QAccessible::Name), QStringLiteral("c.tmp"));
        QCOMPARE(QAccessible::accessibleInterface(c)->tableCellInterface()->rowIndex(), 1);
        QAccessibleInterface *gone = QAccessible::accessibleInterface(a);
        QVERIFY(!gone || !gone->isValid());
        QCOMPARE(f.table_()->tableInterface()->rowCount(), 2);
        QCOMPARE(f.table_()->childCount(), 3 * 3);
        QCOMPARE(krtest::accessibleCell(f.table, 0, 1)->text(QAccessible::Name), QStringLiteral("b.tmp"));
        QCOMPARE(krtest::accessibleCell(f.table, 1, 1)->text(QAccessible::Name), QStringLiteral("c.tmp"));
        QVERIFY(!krtest::accessibleCell(f.table, 2, 1));
        // Ticking through a place after the change ticks the row now there.
        QVERIFY(krtest::toggleCellAccessibly(f.table, 0, 0));
        QCOMPARE(f.tick(0), Qt::Checked);
        for (int i = 0; i < f.table_()->childCount(); ++i)
            QCOMPARE(f.table_()->indexOfChild(f.table_()->child(i)), i);
    }

    // The row the user chose goes (its process ended, the filter hides it): nothing is chosen
    // then, whichever row it was and however it was chosen, so a page's buttons act on no row
    // the user did not pick. A row that goes beside the chosen one leaves the choice alone.
    void aRowThatGoesTakesTheChoice_data()
    {
        QTest::addColumn<QString>("choose");
        QTest::addColumn<bool>("accessibly"); // chosen through a screen reader, not the keys
        QTest::addColumn<QString>("goes");    // "remove x.exe", "filter <pattern>" or "page's filter <pattern>"
        QTest::addColumn<QString>("after");   // the row chosen afterwards, empty for none
        QTest::addColumn<int>("rows");
        QTest::newRow("middle row ends") << "b.exe" << false << "remove b.exe" << QString() << 3;
        QTest::newRow("last row ends") << "d.exe" << false << "remove d.exe" << QString() << 3;
        QTest::newRow("first row ends") << "a.exe" << false << "remove a.exe" << QString() << 3;
        QTest::newRow("screen reader's row ends") << "c.exe" << true << "remove c.exe" << QString() << 3;
        QTest::newRow("filter hides it") << "b.exe" << false << "filter ^[acd]" << QString() << 3;
        QTest::newRow("filter hides it and more") << "c.exe" << true << "filter ^[ab]" << QString() << 2;
        QTest::newRow("another row ends") << "c.exe" << false << "remove a.exe" << QStringLiteral("c.exe") << 3;
        QTest::newRow("filter keeps it") << "c.exe" << true << "filter ^[cd]" << QStringLiteral("c.exe") << 2;
        QTest::newRow("page's filter hides it") << "b.exe" << false << "page's filter ^[acd]" << QString() << 3;
        QTest::newRow("page's filter hides it, screen reader's row")
            << "d.exe" << true << "page's filter ^[ab]" << QString() << 2;
        QTest::newRow("page's filter keeps it")
            << "c.exe" << false << "page's filter ^[cd]" << QStringLiteral("c.exe") << 2;
    }
    void aRowThatGoesTakesTheChoice()
    {
        QFETCH(QString, choose);
        QFETCH(bool, accessibly);
        QFETCH(QString, goes);
        QFETCH(QString, after);
        QFETCH(int, rows);
        Listing l;
        if (accessibly)
            QVERIFY(krtest::selectRowAccessibly(l.table, l.shownRow(choose)));
        else
            l.table->setCurrentIndex(l.filter.index(l.shownRow(choose), 0));
        QCOMPARE(l.chosen(), choose);
        QCOMPARE(l.table->currentIndex().row(), l.shownRow(choose));

        // The pages' buttons follow the selection model's word: a choice that goes is told.
        QSignalSpy told(l.table->selectionModel(), &QItemSelectionModel::selectionChanged);
        const QString target = goes.section(QLatin1Char(' '), -1);
        if (goes.startsWith(QLatin1String("remove"))) {
            l.model.removeRow(l.sourceRow(target));
        } else if (goes.startsWith(QLatin1String("filter"))) {
            l.filter.setFilterRegularExpression(target);
        } else {
            l.filter.shown.setPattern(target);
            l.filter.invalidate();
        }
        QCOMPARE(l.filter.rowCount(), rows);
        QCOMPARE(l.chosen(), after);
        if (after.isEmpty())
            QVERIFY(!told.isEmpty());
        QCOMPARE(l.table->selectionModel()->hasSelection(), !after.isEmpty());
        if (after.isEmpty())
            QVERIFY(!l.table->currentIndex().isValid());
        else
            QCOMPARE(l.table->currentIndex().row(), l.shownRow(after));

        // The next choice is the user's again, by the keys as before.
        l.table->setCurrentIndex(l.filter.index(0, 0));
        QCOMPARE(selectedRow(l.table), 0);
    }

    // Tab leaves the table for the next control, Shift+Tab for the one before: the arrow keys
    // move within it.
    void tabLeavesTheTable()
    {
        Fixture f;
        f.page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.page));
        f.table->setFocus(Qt::TabFocusReason);
        f.table->setCurrentIndex(f.model.index(0, 0));
        QTRY_VERIFY(f.table->hasFocus());
        QTest::keyClick(f.table, Qt::Key_Tab);
        QTRY_VERIFY(f.after->hasFocus());
        QCOMPARE(f.table->currentIndex(), f.model.index(0, 0));
    }

    // A table that takes the focus from the keyboard has a current row the arrows move from,
    // chosen by none yet; an arrow with nowhere to go chooses it (the one row a search left,
    // the last row and Down, the first and Up), one that moves chooses the row it reaches.
    void theFocusGivesACurrentRow_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("chosen");
        QTest::newRow("one row, Down") << 1 << int(Qt::Key_Down) << 0;
        QTest::newRow("one row, Up") << 1 << int(Qt::Key_Up) << 0;
        QTest::newRow("one row, End") << 1 << int(Qt::Key_End) << 0;
        QTest::newRow("three rows, Down") << 3 << int(Qt::Key_Down) << 1;
        QTest::newRow("three rows, Up") << 3 << int(Qt::Key_Up) << 0;
    }
    void theFocusGivesACurrentRow()
    {
        QFETCH(int, rows);
        QFETCH(int, key);
        QFETCH(int, chosen);
        Fixture f;
        f.model.setRowCount(rows);
        f.page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.page));
        f.after->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(f.after->hasFocus());
        QTest::keyClick(f.after, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(f.table->hasFocus());
        QCOMPARE(f.table->currentIndex().row(), 0);
        QCOMPARE(selectedRow(f.table), -1);
        QTest::keyClick(f.table, Qt::Key(key));
        QCOMPARE(selectedRow(f.table), chosen);
        QCOMPARE(f.table->currentIndex().row(), chosen);
    }

    // A click chooses the row under the pointer, not the first one on the way.
    void aClickIsNoKeyboardFocus()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.page));
        const QModelIndex third = f.model.index(2, 1);
        QTest::mouseClick(f.table->viewport(), Qt::LeftButton, {}, f.table->visualRect(third).center());
        QTRY_VERIFY(f.table->hasFocus());
        QCOMPARE(selectedRow(f.table), 2);
    }
};

QTEST_MAIN(TestDataTableView)
#include "tst_datatableview.moc"
