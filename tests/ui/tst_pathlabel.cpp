// A path in a label: broken only where a run is wider than the line (after its separators, then
// anywhere), every character shown, and the text itself in the accessible name and in what the
// user copies of a selection; the system's separators in what the pages show.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QMimeData>
#include <QTest>
#include <QTextLayout>

#include "pagedriver.h"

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
        label.setSelection(0, int(label.text().size()));
        QTest::keySequence(&label, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), path);

        int from = -1;
        for (int letter = 0; letter < 5; ++letter)
            from = int(label.text().indexOf(QLatin1Char('a'), from + 1));
        const int to = int(label.text().lastIndexOf(QLatin1Char('b'))) + 1;
        label.setSelection(from, to - from);
        QTest::keySequence(&label, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), folder.mid(4));
    }

    // The label's own copy actions give the text itself: every character of the name (a
    // no-break space, which a Windows name may hold, stays one), none of the marks. The menu is
    // a text field's, opened by the pointer or from the keyboard, and named for a screen reader.
    void ownCopyKeepsEveryCharacter_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Ctrl+C") << "keys";
        QTest::newRow("Ctrl+C beside a window's own") << "keys beside a shortcut";
        QTest::newRow("menu from the pointer") << "pointer";
        QTest::newRow("menu from the Menu key") << "menu key";
        QTest::newRow("menu from Shift+F10") << "shift f10";
        QTest::newRow("menu: 全选 then Ctrl+C") << "select all";
    }

    void ownCopyKeepsEveryCharacter()
    {
        QFETCH(QString, way);
        const QString path =
            QStringLiteral("C:\\Apps\\") + QString(50, QLatin1Char('a')) + QStringLiteral("\\my\u00A0app.exe");
        PathLabel label;
        label.setTextInteractionFlags(Qt::TextSelectableByMouse);
        label.setWholeText(path);
        label.setFixedWidth(160);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        QTRY_VERIFY(label.text().contains(kBreak));
        QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
        if (way != QLatin1String("select all"))
            label.setSelection(0, int(label.text().size()));
        const auto contextEvent = [&label](QContextMenuEvent::Reason reason) {
            const QPoint at = label.contentsRect().center();
            QContextMenuEvent event(reason, at, label.mapToGlobal(at));
            QCoreApplication::sendEvent(&label, &event);
        };

        if (way.startsWith(QLatin1String("keys"))) {
            // A window's own Ctrl+C (a page's copy action) waits while the label has a selection.
            QAction windowCopy(&label);
            windowCopy.setShortcut(QKeySequence::Copy);
            connect(&windowCopy, &QAction::triggered, this,
                    [] { QGuiApplication::clipboard()->setText(QStringLiteral("the window's")); });
            if (way.endsWith(QLatin1String("shortcut")))
                label.addAction(&windowCopy);
            QTest::keySequence(&label, QKeySequence::Copy);
        } else {
            const QString entry = way == QLatin1String("select all") ? QStringLiteral("全选") : QStringLiteral("复制");
            const std::function<void()> open = [&] {
                if (way == QLatin1String("menu key"))
                    QTest::keyClick(&label, Qt::Key_Menu);
                else if (way == QLatin1String("shift f10"))
                    QTest::keyClick(&label, Qt::Key_F10, Qt::ShiftModifier);
                else
                    contextEvent(QContextMenuEvent::Mouse);
            };
            const QList<krtest::MenuEntry> entries = krtest::pickContextMenu(open, entry);
            QCOMPARE(entries.size(), 2);
            QCOMPARE(entries.at(0).shown, QStringLiteral("复制(C)"));
            QCOMPARE(entries.at(0).mnemonic, QKeySequence(QStringLiteral("Alt+C")));
            QCOMPARE(entries.at(1).shown, QStringLiteral("全选"));
            QCOMPARE(entries.at(1).enabled, true);
            if (way == QLatin1String("select all")) {
                // Nothing chosen yet: nothing to copy.
                QCOMPARE(entries.at(0).enabled, false);
                QCOMPARE(label.selectedText().size(), label.text().size());
                QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("earlier"));
                QTest::keySequence(&label, QKeySequence::Copy);
            } else {
                QCOMPARE(entries.at(0).enabled, true);
            }
        }
        QCOMPARE(QGuiApplication::clipboard()->text(), path);
        QVERIFY(QGuiApplication::clipboard()->text().contains(QChar(QChar::Nbsp)));
    }

    // Where the platform has a selection of its own (X11's primary selection), what the user
    // selects in the label is offered there as the text itself; a selection the program makes
    // offers nothing.
    void userSelectionIsOfferedAsTheText()
    {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard->supportsSelection())
            QSKIP("the platform has no selection of its own (X11's primary selection)");
        const QString path =
            QStringLiteral("C:\\Apps\\") + QString(50, QLatin1Char('a')) + QStringLiteral("\\my\u00A0app.exe");
        PathLabel label;
        label.setTextInteractionFlags(Qt::TextSelectableByMouse);
        label.setWholeText(path);
        label.setFixedWidth(160);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        QTRY_VERIFY(label.text().contains(kBreak));
        // As high as its lines, so the drag below passes over all of them.
        label.setFixedHeight(label.heightForWidth(label.width()));
        QTRY_COMPARE(label.height(), label.heightForWidth(label.width()));
        clipboard->setText(QStringLiteral("theirs"), QClipboard::Selection);
        label.setSelection(0, int(label.text().size()));
        QCoreApplication::processEvents();
        QCOMPARE(clipboard->text(QClipboard::Selection), QStringLiteral("theirs"));

        // Dragged from before the first character to past the last.
        const QRect inside = label.contentsRect();
        QTest::mousePress(&label, Qt::LeftButton, {}, inside.topLeft() + QPoint(0, 2));
        QTest::mouseMove(&label, inside.bottomRight() - QPoint(0, 2));
        QTest::mouseRelease(&label, Qt::LeftButton, {}, inside.bottomRight() - QPoint(0, 2));
        QVERIFY(label.hasSelectedText());
        QTRY_COMPARE(clipboard->text(QClipboard::Selection), path);
    }

    // The menu has a name a screen reader reads, as every control has.
    void menuIsNamed()
    {
        PathLabel label;
        label.setTextInteractionFlags(Qt::TextSelectableByMouse);
        label.setWholeText(QStringLiteral("C:\\Windows\\notepad.exe"));
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        QString name;
        QTimer::singleShot(0, [&name] {
            // The menu's own loop runs this once it is open.
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                name = menu->accessibleName();
                menu->close();
            }
        });
        QTest::keyClick(&label, Qt::Key_Menu);
        QCOMPARE(name, QStringLiteral("路径"));
    }

    // What another program copied is that program's: the label never reads or rewrites it, even
    // when it is the very text the label shows, marks and all, in whatever formats it came.
    void anotherProgramsCopyStaysAsItWas_data()
    {
        QTest::addColumn<bool>("wholeSelected");
        QTest::newRow("the whole shown text selected") << true;
        QTest::newRow("nothing selected") << false;
    }

    void anotherProgramsCopyStaysAsItWas()
    {
        QFETCH(bool, wholeSelected);
        const QString path =
            QStringLiteral("C:\\Apps\\") + QString(50, QLatin1Char('a')) + QStringLiteral("\\my\u00A0app.exe");
        PathLabel label;
        label.setTextInteractionFlags(Qt::TextSelectableByMouse);
        label.setWholeText(path);
        label.setFixedWidth(160);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        QTRY_VERIFY(label.text().contains(kBreak));
        if (wholeSelected)
            label.setSelection(0, int(label.text().size()));
        const QString shown = label.text();

        const QByteArray html = "<b>" + shown.toUtf8() + "</b>";
        const QByteArray own = "their own bytes \x01\x02";
        auto *theirs = new QMimeData;
        theirs->setText(shown);
        theirs->setHtml(QString::fromUtf8(html));
        theirs->setData(QStringLiteral("application/x-their-format"), own);
        const QStringList formats = theirs->formats();
        QGuiApplication::clipboard()->setMimeData(theirs);
        QCoreApplication::processEvents();

        const QMimeData *held = QGuiApplication::clipboard()->mimeData();
        QVERIFY(held);
        QCOMPARE(held->formats(), formats);
        QCOMPARE(held->text(), shown);
        QCOMPARE(held->data(QStringLiteral("text/html")), html);
        QCOMPARE(held->data(QStringLiteral("application/x-their-format")), own);
    }
};

QTEST_MAIN(TestPathLabel)
#include "tst_pathlabel.moc"
