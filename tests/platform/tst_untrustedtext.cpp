// Outside text keeps its own direction and shows its hidden characters, so it cannot rewrite
// the program's text beside it.
#include <QTest>

#include "base/untrustedtext.h"

using namespace kelvoranth;

// Runs strings with direction controls, line breaks and other invisible characters through
// visibleMarks, hasHiddenMarks and untrustedText and compares the results with a table. The shown
// column is used three times: as the result of visibleMarks, wrapped in an isolate pair as the
// result of untrustedText, and as input that must come back unchanged.
class TestUntrustedText : public QObject
{
    Q_OBJECT

private slots:
    void marks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("plain") << QStringLiteral("C:/Program Files/应用/a.exe")
                               << QStringLiteral("C:/Program Files/应用/a.exe") << false;
        QTest::newRow("override") << QStringLiteral("invoice\u202Efdp.exe") << QStringLiteral("invoice<U+202E>fdp.exe")
                                  << true;
        QTest::newRow("isolate and mark")
            << QStringLiteral("a\u2066b\u200Fc") << QStringLiteral("a<U+2066>b<U+200F>c") << true;
        QTest::newRow("line break") << QStringLiteral("a\nPID 4") << QStringLiteral("a\u240APID 4") << true;
        QTest::newRow("delete and C1") << QStringLiteral("a\u007Fb\u0085") << QStringLiteral("a\u2421b<U+0085>")
                                       << true;
        QTest::newRow("line separators") << QStringLiteral("a\u2028PID 4\u2029")
                                         << QStringLiteral("a<U+2028>PID 4<U+2029>") << true;
        // A balanced pair passes unaltered, yet hidden is true: the flag reports that such
        // characters are present, not that one was replaced.
        QTest::newRow("paired isolate stays")
            << QStringLiteral("「\u2068a.exe\u2069」") << QStringLiteral("「\u2068a.exe\u2069」") << true;
        // Left raw, the unmatched U+2069 would close the isolate that untrustedText puts around
        // the text.
        QTest::newRow("closing isolate without its opening")
            << QStringLiteral("a\u2069b\u2068c") << QStringLiteral("a<U+2069>b<U+2068>c") << true;
        QTest::newRow("isolate open across a line break")
            << QStringLiteral("\u2068a\nb\u2069") << QStringLiteral("<U+2068>a\u240Ab<U+2069>") << true;
        QTest::newRow("empty") << QString() << QString() << false;
    }
    void marks()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(bool, hidden);
        QCOMPARE(visibleMarks(text), shown);
        QCOMPARE(hasHiddenMarks(text), hidden);
        QCOMPARE(untrustedText(text), QStringLiteral("\u2068") + shown + QStringLiteral("\u2069"));
        // Shown once more, a shown text stays as it is.
        QCOMPARE(visibleMarks(shown), shown);
    }
};

// No application object is created, so the functions under test have to work without one.
QTEST_APPLESS_MAIN(TestUntrustedText)
#include "tst_untrustedtext.moc"
