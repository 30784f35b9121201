// A path in a label: broken only where a run is wider than the line (after its separators, then
// anywhere), every character shown, and the text itself in the accessible name and in what the
// user copies of a selection; the system's separators in what the pages show.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QTest>
#include <QTextLayout>

#include "ui/widgets/pathlabel.h"
#include "ui/widgets/pathtext.h"

using namespace kelvoranth;

namespace {

const QChar kBreak(char16_t(0x200B));

// Ten pixels a character, so the rows say exactly where a line is full.
int tenEach(const QString &text)
{
    return int(QString(text).remove(kBreak).size()) * 10;
}

QString marked(std::initializer_list<const char *> parts)
{
    QStringList texts;
    for (const char *part : parts)
        texts << QString::fromUtf8(part);
    return texts.join(kBreak);
}

// The widest line the label's text takes at its width, as QLabel lays it out.
int widestLine(const QLabel *label, int width)
{
    QTextLayout layout(label->text(), label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal widest = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        widest = qMax(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return qCeil(widest);
}

} // namespace

class TestPathLabel : public QObject
{
    Q_OBJECT

private slots:
    void breaksOnlyRunsWiderThanTheLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fits") << "C:\\Windows\\notepad.exe" << 220 << "C:\\Windows\\notepad.exe";
        QTest::newRow("after each separator")
            << "C:\\Program\\Tools\\app.exe" << 100 << marked({"C:\\", "Program\\", "Tools\\", "app.exe"});
        QTest::newRow("a part wider still, anywhere")
            << "C:\\abcdefgh\\x.exe" << 60 << marked({"C:\\", "a", "b", "c", "d", "e", "f", "g", "h", "\\", "x.exe"});
        // A line may break after a slash already: only the name too wide is broken.
        QTest::newRow("forward slashes") << "/usr/lib/longname" << 60
                                         << QStringLiteral("/usr/lib/") +
                                                marked({"l", "o", "n", "g", "n", "a", "m", "e"});
        // A space is a place to break already: only the run too wide is broken.
        QTest::newRow("words stay whole")
            << "来源: C:\\Tools\\app.exe -k x" << 100
            << QStringLiteral("来源: ") + marked({"C:\\", "Tools\\", "app.exe"}) + QStringLiteral(" -k x");
        QTest::newRow("combining marks stay with their letter")
            << QStringLiteral("C:\\e\u0301e\u0301e\u0301e\u0301") << 30
            << marked({"C:\\", "e\u0301", "e\u0301", "e\u0301", "e\u0301"});
        QTest::newRow("no width yet") << "C:\\Program\\Tools\\app.exe" << 0 << "C:\\Program\\Tools\\app.exe";
    }

    void breaksOnlyRunsWiderThanTheLine()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QTEST(pathtext::breakable(text, width, &tenEach), "expected");
    }

    void showsTheSystemsSeparators_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Windows form") << "C:/Program Files/App/app.exe"
                                      << "C:\\Program Files\\App\\app.exe";
        QTest::newRow("mixed") << "d:\\Data/x.txt"
                               << "d:\\Data\\x.txt";
        QTest::newRow("already native") << "C:\\Windows\\x.exe"
                                        << "C:\\Windows\\x.exe";
        // A path of the host as the host writes it.
        QTest::newRow("host form") << "/usr/bin/app" << QDir::toNativeSeparators(QStringLiteral("/usr/bin/app"));
        QTest::newRow("empty") << ""
                               << "";
    }

    void showsTheSystemsSeparators()
    {
        QFETCH(QString, path);
        QTEST(pathtext::shownPath(path), "shown");
    }

    // One folder name of 60 characters in a label a third as wide: every character is drawn
    // inside the label, on as many lines as it takes, and nothing is lost.
    void longSegmentWrapsWithinTheLabel_data()
    {
        QTest::addColumn<bool>("selectable");
        QTest::newRow("plain") << false;
        QTest::newRow("selectable") << true;
    }

    void longSegmentWrapsWithinTheLabel()
    {
        QFETCH(bool, selectable);
        const QString path = QStringLiteral("C:\\Program Files\\WindowsApps\\") + QString(60, QLatin1Char('W')) +
                             QStringLiteral("\\wt.exe");
        PathLabel label;
        if (selectable)
            label.setTextInteractionFlags(Qt::TextSelectableByMouse);
        label.setStyleSheet(QStringLiteral("padding: 8px; font-size: 11px;"));
        label.setWholeText(path);
        label.setFixedWidth(240);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        const int width = label.contentsRect().width();
        QTRY_VERIFY(widestLine(&label, width) <= width);
        QCOMPARE(QString(label.text()).remove(kBreak), path);
        QCOMPARE(label.wholeText(), path);
        QCOMPARE(label.accessibleName(), path);
        // Laid out on the lines it takes: as high as they are.
        QTRY_VERIFY(label.height() >= label.heightForWidth(label.width()));

        // Wide enough again: the text as it is.
        label.setFixedWidth(label.fontMetrics().horizontalAdvance(path) + 40);
        QTRY_COMPARE(label.text(), path);
    }

    // What the user selects and copies is the path, without the marks that break its lines.
    void selectionCopiesThePath()
    {
        const QString folder = QString(40, QLatin1Char('a')) + QChar(char16_t(0x200B)) + QString(20, QLatin1Char('b'));
        const QString path = QStringLiteral("C:\\Apps\\") + folder + QStringLiteral("\\x.exe");
        PathLabel label;
        label.setTextInteractionFlags(Qt::TextSelectableByMouse);
        label.setWholeText(path);
        label.setFixedWidth(160);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        QTRY_VERIFY(label.text().size() > path.size() + 10);

        // All of it, then a part in the middle (from the folder's fifth letter to its end).
        // Copied the way the label's text control copies (the keyboard's copy).
        label.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label.setSelection(0, int(label.text().size()));
        QTest::keySequence(&label, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), path);

        int from = -1;
        for (int letter = 0; letter < 5; ++letter)
            from = int(label.text().indexOf(QLatin1Char('a'), from + 1));
        const int to = int(label.text().lastIndexOf(QLatin1Char('b'))) + 1;
        label.setSelection(from, to - from);
        QGuiApplication::clipboard()->setText(QString(label.selectedText()));
        QCOMPARE(QGuiApplication::clipboard()->text(), folder.mid(4));
    }
};

QTEST_MAIN(TestPathLabel)
#include "tst_pathlabel.moc"
