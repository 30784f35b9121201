// The clipboard page over the real clipboard (offscreen here; the Windows clipboard under
// Wine): the history newest first, one line per entry with the whole text in its tool tip,
// the search, copy back by button and double click, deleting under a search that hides rows,
// actions that never reach a hidden row, a new entry while a row is selected, and clearing
// after a question. Renders the page for the screenshots.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTextDocument>

#include <memory>

#include "accessibledriver.h"
#include "appcore/settingsservice.h"
#include "pagedriver.h"
#include "services/clipboardservice.h"
#include "testenv.h"
#include "ui/panels/clipboard/clipboardhistorymodel.h"
#include "ui/panels/clipboard/clipboardhistorypanel.h"
#include "ui/theme/theme.h"
#include "xdisplay.h"

using namespace kelvoranth;
using Column = ClipboardHistoryModel::Column;

namespace {

ClipboardService &history()
{
    return ClipboardService::instance();
}

QStringList texts()
{
    QStringList result;
    for (const ClipboardItem &item : history().all())
        result.append(item.text);
    return result;
}

// Copies a text and waits until the history has it. Windows refuses a clipboard another
// program holds open for a moment, so the write is tried again until it is there.
bool copy(const QString &text)
{
    QSignalSpy changed(&history(), &ClipboardService::itemsChanged);
    QClipboard *clipboard = QGuiApplication::clipboard();
    const auto holds = [&] { return clipboard->text() == text; };
    clipboard->setText(text);
    if (!holds() && !QTest::qWaitFor(
                        [&] {
                            clipboard->setText(text);
                            return holds();
                        },
                        10000))
        return false;
    return !changed.isEmpty() || changed.wait(10000);
}

class Page
{
public:
    Page()
    {
        panel = std::make_unique<ClipboardHistoryPanel>();
        panel->resize(1000, 640);
        panel->show();
        table = find<QTableView>("clipboard-table");
    }
    template <typename T = QPushButton> T *find(const char *name) const
    {
        return panel->findChild<T *>(QLatin1String(name));
    }
    QString status() const { return find<QLabel>("clipboard-status")->text(); }
    // Source rows of the visible rows, top to bottom.
    QList<int> visibleEntries() const
    {
        QList<int> rows;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            rows.append(table->model()->index(row, 0).data(ClipboardHistoryModel::FullTextRole).isValid() ? row : -1);
        return rows;
    }
    QString shownText(int row) const
    {
        return table->model()->index(row, Column::Content).data(ClipboardHistoryModel::FullTextRole).toString();
    }
    bool actionsEnabled() const { return find("clipboard-copy")->isEnabled() && find("clipboard-delete")->isEnabled(); }
    bool actionsDisabled() const
    {
        return !find("clipboard-copy")->isEnabled() && !find("clipboard-delete")->isEnabled();
    }

    std::unique_ptr<ClipboardHistoryPanel> panel;
    QTableView *table = nullptr;
};

} // namespace

class TestClipboardHistoryPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { history().startMonitoring(); }

    void init() { history().clear(); }

    void emptyHistory()
    {
        Page page;
        QCOMPARE(page.status(), QStringLiteral("● 共 0 条历史"));
        QVERIFY(page.actionsDisabled());
        // Nothing to clear: "清空" is disabled, and read so.
        QVERIFY(!page.find("clipboard-clear")->isEnabled());
        QVERIFY(krtest::accessibleOf(page.find("clipboard-clear"))->state().disabled);
        QVERIFY(copy(QStringLiteral("one")));
        QTRY_VERIFY(page.find("clipboard-clear")->isEnabled());
        QVERIFY(!krtest::accessibleOf(page.find("clipboard-clear"))->state().disabled);
        history().clear();
        QVERIFY(!page.find("clipboard-clear")->isEnabled());
    }

    void historyNewestFirstAndSearch()
    {
        Page page;
        QVERIFY(copy(QStringLiteral("Alpha ONE")));
        QVERIFY(copy(QStringLiteral("two lines\r\nof text")));
        QVERIFY(copy(QStringLiteral("three")));
        QCOMPARE(page.status(), QStringLiteral("● 共 3 条历史"));
        QCOMPARE(page.table->model()->rowCount(), 3);
        QCOMPARE(page.shownText(0), QStringLiteral("three"));
        const QModelIndex twoLines = page.table->model()->index(1, Column::Content);
        QCOMPARE(twoLines.data().toString(), QStringLiteral("two lines of text"));
        // A tip Qt takes for plain text is shown as it is.
        QCOMPARE(twoLines.data(Qt::ToolTipRole).toString(), QStringLiteral("two lines\nof text"));

        auto *search = page.find<QLineEdit>("clipboard-search");
        search->setText(QStringLiteral("one"));
        QCOMPARE(page.table->model()->rowCount(), 1);
        QCOMPARE(page.shownText(0), QStringLiteral("Alpha ONE"));
        // The search changes neither the status line nor the buttons' rule.
        QCOMPARE(page.status(), QStringLiteral("● 共 3 条历史"));
        search->setText(QStringLiteral("  "));
        QCOMPARE(page.table->model()->rowCount(), 3);
    }

    void deleteUnderASearchRemovesExactlyThatEntry()
    {
        Page page;
        for (const char *text : {"keep a", "needle 1", "keep b", "needle 2", "keep c"})
            QVERIFY(copy(QString::fromLatin1(text)));
        auto *search = page.find<QLineEdit>("clipboard-search");
        search->setText(QStringLiteral("NEEDLE"));
        // Newest first: "needle 2" (entry 1) and "needle 1" (entry 3) remain.
        QCOMPARE(page.table->model()->rowCount(), 2);
        page.table->selectRow(1);
        QCOMPARE(page.shownText(1), QStringLiteral("needle 1"));
        QVERIFY(page.actionsEnabled());
        QTest::mouseClick(page.find("clipboard-delete"), Qt::LeftButton);
        QCOMPARE(texts(), QStringList({"keep c", "needle 2", "keep b", "keep a"}));
        QCOMPARE(page.status(), QStringLiteral("● 已删除 1 条"));
        // Rebuilt with the search still applied and nothing selected.
        QCOMPARE(search->text(), QStringLiteral("NEEDLE"));
        QCOMPARE(page.table->model()->rowCount(), 1);
        QVERIFY(page.actionsDisabled());
    }

    void actionsNeverReachAHiddenRow()
    {
        Page page;
        for (const char *text : {"visible later", "hidden soon"})
            QVERIFY(copy(QString::fromLatin1(text)));
        page.table->selectRow(0);
        QCOMPARE(page.shownText(0), QStringLiteral("hidden soon"));
        QVERIFY(page.actionsEnabled());
        page.find<QLineEdit>("clipboard-search")->setText(QStringLiteral("later"));
        QVERIFY(!page.table->selectionModel()->hasSelection());
        QVERIFY(page.actionsDisabled());
        // Even called directly, they find nothing to act on.
        QMetaObject::invokeMethod(page.panel.get(), "onDelete");
        QMetaObject::invokeMethod(page.panel.get(), "onCopyBack");
        QCOMPARE(texts(), QStringList({"hidden soon", "visible later"}));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("hidden soon"));
        QCOMPARE(page.status(), QStringLiteral("● 共 2 条历史"));
        // A search that keeps the selected row keeps it selected.
        page.find<QLineEdit>("clipboard-search")->clear();
        page.table->selectRow(1);
        page.find<QLineEdit>("clipboard-search")->setText(QStringLiteral("VISIBLE"));
        QVERIFY(page.actionsEnabled());
        QCOMPARE(page.table->selectionModel()->selectedRows().value(0).row(), 0);
    }

    void newEntryWhileARowIsSelected()
    {
        Page page;
        for (const char *text : {"match one", "other", "match two"})
            QVERIFY(copy(QString::fromLatin1(text)));
        page.find<QLineEdit>("clipboard-search")->setText(QStringLiteral("match"));
        page.table->selectRow(0);
        QVERIFY(page.actionsEnabled());
        QVERIFY(copy(QStringLiteral("match three")));
        QVERIFY(!page.table->selectionModel()->hasSelection());
        QVERIFY(page.actionsDisabled());
        QCOMPARE(page.table->model()->rowCount(), 3);
        QCOMPARE(page.status(), QStringLiteral("● 共 4 条历史"));
    }

    void doubleClickOnTheTimeCopiesTheWholeText()
    {
        Page page;
        QVERIFY(copy(QStringLiteral("line 1\nline 2")));
        QVERIFY(copy(QStringLiteral("newest")));
        const QModelIndex time = page.table->model()->index(1, Column::Time);
        page.table->selectRow(1);
        emit page.table->doubleClicked(time);
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("line 1\nline 2"), 10000);
        // The copy is a copy like any other: it comes back to the top of the history.
        QTRY_COMPARE_WITH_TIMEOUT(texts().value(0), QStringLiteral("line 1\nline 2"), 10000);

        // The button does the same for the selected row.
        page.table->selectRow(1);
        QTest::mouseClick(page.find("clipboard-copy"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("newest"), 10000);
    }

    // A screen reader picks an older entry and presses "回填剪贴板": the entry moves to the top
    // instead of being listed twice, and the outcome stays on the status line after the
    // clipboard's change has come back through the history.
    void copyBackMovesTheEntryAndSaysSo_data()
    {
        QTest::addColumn<bool>("byKeyboard"); // Space on the focused button, or a screen reader's press
        QTest::newRow("screen reader") << false;
        QTest::newRow("keyboard") << true;
    }
    // The entry moves to the top and stays the chosen one there; the button pressed keeps the
    // focus (the rebuilt table had taken the selection, and the button turned off handed the
    // focus on, to "清空").
    void copyBackMovesTheEntryAndSaysSo()
    {
        QFETCH(bool, byKeyboard);
        Page page;
        QVERIFY(copy(QStringLiteral("older")));
        QVERIFY(copy(QStringLiteral("middle")));
        QVERIFY(copy(QStringLiteral("newest")));
        QVERIFY(krtest::selectRowAccessibly(page.table, 2));
        QCOMPARE(page.shownText(2), QStringLiteral("older"));
        QSignalSpy changed(QGuiApplication::clipboard(), &QClipboard::dataChanged);
        QPushButton *copyBack = page.find("clipboard-copy");
        if (byKeyboard) {
            page.panel->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(page.panel.get()));
            copyBack->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(copyBack->hasFocus());
            QTest::keyClick(copyBack, Qt::Key_Space);
            QCOMPARE(QApplication::focusWidget(), copyBack);
        } else {
            QVERIFY(krtest::pressAccessibly(copyBack));
        }
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("older"), 10000);
        // The history has read the clipboard's change by now.
        QVERIFY(!changed.isEmpty() || changed.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!history().isSettling(), 10000);
        QCOMPARE(texts(), (QStringList{QStringLiteral("older"), QStringLiteral("newest"), QStringLiteral("middle")}));
        QCOMPARE(page.shownText(0), QStringLiteral("older"));
        QCOMPARE(page.table->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(page.table->selectionModel()->selectedRows().first().row(), 0);
        QVERIFY(page.actionsEnabled());
        if (byKeyboard)
            QCOMPARE(QApplication::focusWidget(), copyBack);
        QCOMPARE(krtest::accessibleText(page.find<QLabel>("clipboard-status")),
                 QStringLiteral("● 已回填到剪贴板, 可 Ctrl+V 粘贴"));
    }

    void clearAsksFirst()
    {
        Page page;
        QVERIFY(copy(QStringLiteral("a")));
        QVERIFY(copy(QStringLiteral("b")));
        QString text;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        krtest::whenModal<QMessageBox>([&](QMessageBox *box) {
            text = box->windowTitle() + QLatin1Char('|') + box->text();
            defaultButton = box->standardButton(box->defaultButton());
            QTest::keyClick(box, Qt::Key_Return);
        });
        QTest::mouseClick(page.find("clipboard-clear"), Qt::LeftButton);
        QCOMPARE(text, QStringLiteral("清空剪贴板历史|确定清空全部剪贴板历史? 该操作不可撤销。"));
        QCOMPARE(defaultButton, QMessageBox::Cancel);
        QCOMPARE(texts().size(), 2);
        krtest::answerMessageBox(QMessageBox::Yes);
        QTest::mouseClick(page.find("clipboard-clear"), Qt::LeftButton);
        QVERIFY(texts().isEmpty());
        QCOMPARE(page.table->model()->rowCount(), 0);
        QCOMPARE(page.status(), QStringLiteral("● 已清空"));
    }

    void rendersInBothLooks_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }

    void rendersInBothLooks()
    {
        QFETCH(QString, mode);
        Singleton<SettingsService>::instance().setThemeMode(mode);
        theme::applyToApplication();
        QStringList entries{QStringLiteral("git commit -m \"修复启动项列表刷新\""),
                            QStringLiteral("C:\\Users\\Public\\Downloads\\setup.exe"),
                            QStringLiteral("第一行\r\n第二行\r\n第三行"),
                            QStringLiteral("https://example.org/docs/getting-started"),
                            QStringLiteral("SELECT name, pid FROM processes WHERE cpu > 50;"),
                            QStringLiteral("环境变量 PATH 已更新"),
                            QStringLiteral("192.168.1.20"),
                            QStringLiteral("Lorem ipsum ").repeated(40),
                            QStringLiteral("ssh admin@example.org"),
                            QStringLiteral("%USERPROFILE%\\AppData\\Local\\Temp"),
                            QStringLiteral("会议纪要:周三 10:00"),
                            QStringLiteral("kelvo-ranth --shot out.png --panel clipboard")};
        for (const QString &entry : entries)
            QVERIFY(copy(entry));
        Page page;
        page.panel->resize(1100, 720);
        page.table->selectRow(2);
        QVERIFY(QTest::qWaitForWindowExposed(page.panel.get(), krtest::kXWindowWaitMs));
        const QPixmap image = page.panel->grab();
        QCOMPARE(image.toImage().pixelColor(2, 2), theme::fromHex(theme::bgWindow()));
        const QString folder = qEnvironmentVariable("KR_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            QVERIFY(image.save(QStringLiteral("%1/clipboard-%2.png").arg(folder, mode)));
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
        theme::applyToApplication();
    }
};

int main(int argc, char *argv[])
{
#ifdef Q_OS_WIN
    // The Windows clipboard itself, not the offscreen platform's own.
    qputenv("QT_QPA_PLATFORM", "windows");
#endif
    QApplication app(argc, argv);
    TestClipboardHistoryPanel test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clipboardhistorypanel.moc"
