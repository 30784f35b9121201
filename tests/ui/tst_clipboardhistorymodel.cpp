// The clipboard page's table and search without a page: time and one-line cells, the whole
// text as a literal tool tip and as the search's and copy's text, and a search that hides
// rows without moving them.
#include <QAbstractItemModelTester>
#include <QBrush>
#include <QTest>
#include <QTextDocument>

#include "appcore/settingsservice.h"
#include "ui/panels/clipboard/clipboardfilterproxy.h"
#include "ui/panels/clipboard/clipboardhistorymodel.h"
#include "ui/panels/clipboard/clipboardtexts.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;
using Column = ClipboardHistoryModel::Column;

namespace {

// What a tool tip shows: Qt renders it as markup only when its guess says so.
QString plain(const QString &html)
{
    // The same guess a tool tip makes, so a text taken for plain comes back untouched.
    if (!Qt::mightBeRichText(html))
        return html;
    QTextDocument document;
    // Reading the rendered text back shows whether tags were escaped: an unescaped <b> would be
    // missing from the result.
    document.setHtml(html);
    return document.toPlainText();
}

QDateTime at(int second)
{
    // Only the second varies, so at(7) reads 05:06:07 on 4 March.
    return QDateTime(QDate(2026, 3, 4), QTime(5, 6, second));
}

} // namespace

// Feeds fixed entries straight into the model, checks what each role returns, then puts the filter
// proxy on top and checks which source rows remain.
class TestClipboardHistoryModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light")); }

    void cells()
    {
        ClipboardHistoryModel model;
        // Attached before the items are set, so it also watches that change and reports a broken
        // model contract as a test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The first text carries outer blanks, a Windows line break, tags and a final newline; the
        // second a tab and a right-to-left override.
        model.setItems({{at(7), QStringLiteral("  first line\r\nsecond <b>line</b>\n")},
                        {at(8), QStringLiteral("tab\there \u202Egnp.exe")}});
        QCOMPARE(model.headerData(Column::Time, Qt::Horizontal).toString(), QStringLiteral("时间"));
        QCOMPARE(model.headerData(Column::Content, Qt::Horizontal).toString(), QStringLiteral("内容"));
        QCOMPARE(model.index(0, Column::Time).data().toString(), QStringLiteral("03-04 05:06:07"));
        QCOMPARE(model.index(0, Column::Time).data(Qt::ForegroundRole).value<QBrush>().color(),
                 theme::fromHex(theme::textMuted()));
        // One line, blanks kept, nothing cut.
        QCOMPARE(model.index(0, Column::Content).data().toString(), QStringLiteral("  first line second <b>line</b> "));
        // The tip shows the tags as typed, and the \r\n has become a single \n.
        QCOMPARE(plain(model.index(0, Column::Content).data(Qt::ToolTipRole).toString()),
                 QStringLiteral("  first line\nsecond <b>line</b>\n"));
        // This role returns the text unchanged, \r\n included.
        QCOMPARE(model.index(0, Column::Content).data(ClipboardHistoryModel::FullTextRole).toString(),
                 QStringLiteral("  first line\r\nsecond <b>line</b>\n"));
        // The override is spelled out, since left in place it would make the rest display
        // reversed, as exe.png.
        QCOMPARE(model.index(1, Column::Content).data().toString(), QStringLiteral("tab␉here <U+202E>gnp.exe"));
        // Only the content column has a tip.
        QVERIFY(!model.index(1, Column::Time).data(Qt::ToolTipRole).isValid());
        QCOMPARE(clipboardpage::countText(3), QStringLiteral("共 3 条历史"));
    }

    // The key is trimmed, then looked for as one literal piece of the text, ignoring case. The
    // second column lists the source rows that stay.
    void search_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QList<int>>("shown");
        QTest::newRow("empty") << QString() << QList<int>{0, 1, 2, 3};
        // Trimming leaves an empty key, which hides nothing.
        QTest::newRow("blanks") << QStringLiteral("   ") << QList<int>{0, 1, 2, 3};
        QTest::newRow("lower finds upper") << QStringLiteral("hello") << QList<int>{0, 2};
        QTest::newRow("trimmed key") << QStringLiteral(" WORLD ") << QList<int>{0};
        // Matches the whole text, as the one-line cell has a blank where the break was.
        QTest::newRow("across the line break") << QStringLiteral("a\nb") << QList<int>{1};
        // As a pattern the dot would match hello in rows 0 and 2; taken literally it matches
        // nothing.
        QTest::newRow("no pattern") << QStringLiteral("h.llo") << QList<int>{};
        // Searching word by word could find hello in rows 0 and 2, but the key as a whole occurs
        // nowhere.
        QTest::newRow("no words split") << QStringLiteral("hello there") << QList<int>{};
    }

    void search()
    {
        QFETCH(QString, key);
        QFETCH(QList<int>, shown);
        ClipboardHistoryModel model;
        model.setItems({{at(1), QStringLiteral("HELLO World")},
                        {at(2), QStringLiteral("a\nb")},
                        {at(3), QStringLiteral("say hello")},
                        {at(4), QStringLiteral("other")}});
        ClipboardFilterProxy proxy;
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setSourceModel(&model);
        proxy.setSearch(key);
        QList<int> rows;
        // Mapping back to source rows tells which entries stayed, and comparing the lists in order
        // also shows that none moved.
        for (int row = 0; row < proxy.rowCount(); ++row)
            rows.append(proxy.mapToSource(proxy.index(row, 0)).row());
        QCOMPARE(rows, shown);
    }
};

QTEST_MAIN(TestClipboardHistoryModel)
#include "tst_clipboardhistorymodel.moc"
