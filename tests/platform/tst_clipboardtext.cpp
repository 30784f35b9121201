// The clipboard's text read in part: the toolkit's text of clipboard memory made only as far as
// it is kept (ends at its first null, CR LF as LF, the whole length counted in those terms);
// and, on Windows, the clipboard itself: a large clip's beginning, a clipboard without text, and
// one another program holds open, which reads as failed until it is closed. On Linux the
// toolkit reads the X clipboard whole, and the read says so.
#include <QProcess>
#include <QTest>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>

#include <algorithm>
#endif

#include "platform/clipboardtext.h"
#include "testenv.h"

using kelvoranth::platform::ClipboardTextRead;

namespace {

#ifdef Q_OS_WIN
// Puts `units` (copied whole, with a null unit after them) on the clipboard as CF_UNICODETEXT,
// or empties it when `withText` is false.
bool putOnClipboard(const QString &units, bool withText = true)
{
    if (!::OpenClipboard(nullptr) && !QTest::qWaitFor([] { return ::OpenClipboard(nullptr) != FALSE; }, 10000))
        return false;
    bool ok = ::EmptyClipboard() != FALSE;
    if (ok && withText) {
        const SIZE_T bytes = SIZE_T(units.size() + 1) * sizeof(WCHAR);
        HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
        ok = block != nullptr;
        if (ok) {
            auto *target = static_cast<char16_t *>(::GlobalLock(block));
            std::copy_n(reinterpret_cast<const char16_t *>(units.utf16()), units.size(), target);
            target[units.size()] = u'\0';
            ::GlobalUnlock(block);
            ok = ::SetClipboardData(CF_UNICODETEXT, block) != nullptr;
            if (!ok)
                ::GlobalFree(block);
        }
    }
    ::CloseClipboard();
    return ok;
}
#endif

void textTable()
{
    QTest::addColumn<QString>("units");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("wholeLength");
    const QString large(1000000, QLatin1Char('x'));
    QTest::newRow("short text whole") << QStringLiteral("复制的文字") << 100 << QStringLiteral("复制的文字") << 5;
    QTest::newRow("at the limit") << QStringLiteral("abcd") << 4 << QStringLiteral("abcd") << 4;
    QTest::newRow("large clip: its beginning") << large << 32769 << large.left(32769) << 1000000;
    QTest::newRow("ends at its null") << QStringLiteral("ab") + QChar(0) + QStringLiteral("cd") << 100
                                      << QStringLiteral("ab") << 2;
    QTest::newRow("empty") << QString() << 100 << QString() << 0;
    QTest::newRow("CR LF as LF") << QStringLiteral("a\r\nb\r\n") << 100 << QStringLiteral("a\nb\n") << 4;
    QTest::newRow("lone CR and LF stay") << QStringLiteral("a\rb\nc\r") << 100 << QStringLiteral("a\rb\nc\r") << 6;
    QTest::newRow("CR CR LF") << QStringLiteral("a\r\r\nb") << 100 << QStringLiteral("a\r\nb") << 4;
    QTest::newRow("CR LF across the limit") << QStringLiteral("ab\r\ncd") << 3 << QStringLiteral("ab\n") << 5;
    QTest::newRow("CR LF after the limit counts once")
        << QStringLiteral("abc\r\nd\r\ne\rf") << 2 << QStringLiteral("ab") << 9;
    QString lines;
    for (int i = 0; i < 100000; ++i)
        lines += QStringLiteral("第 %1 行\r\n").arg(i, 6, 10, QLatin1Char('0'));
    QString shown = lines;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTest::newRow("many lines") << lines << 32769 << shown.left(32769) << int(shown.size());
}

} // namespace

class TestClipboardText : public QObject
{
    Q_OBJECT

private slots:
    void textOf_data() { textTable(); }
    void textOf()
    {
        QFETCH(QString, units);
        QFETCH(int, maxChars);
        QFETCH(QString, text);
        QFETCH(int, wholeLength);
        qsizetype length = -1;
        // As the clipboard holds it: with its null unit, in a block that may be larger still.
        QString block = units + QChar(0) + QStringLiteral("garbage");
        const QString made = kelvoranth::platform::clipboardTextOf(reinterpret_cast<const char16_t *>(block.utf16()),
                                                                   block.size(), maxChars, &length);
        QCOMPARE(made.size(), text.size());
        QCOMPARE(made, text);
        QCOMPARE(length, qsizetype(wholeLength));
        // A block without a null unit ends where the block ends.
        QCOMPARE(kelvoranth::platform::clipboardTextOf(
                     reinterpret_cast<const char16_t *>(units.utf16()),
                     units.indexOf(QChar(0)) < 0 ? units.size() : units.indexOf(QChar(0)), maxChars, &length),
                 text);
        QCOMPARE(length, qsizetype(wholeLength));
    }

    void reads_data() { textTable(); }
    void reads()
    {
#ifndef Q_OS_WIN
        QVERIFY(!kelvoranth::platform::clipboardReadsInPart());
        QCOMPARE(kelvoranth::platform::readClipboardText(100).status, ClipboardTextRead::NotHere);
        QCOMPARE(kelvoranth::platform::clipboardSequence(), quint32(0));
        QSKIP("the X clipboard is read whole by the toolkit");
#else
        QFETCH(QString, units);
        QFETCH(int, maxChars);
        QFETCH(QString, text);
        QFETCH(int, wholeLength);
        QVERIFY(kelvoranth::platform::clipboardReadsInPart());
        const quint32 before = kelvoranth::platform::clipboardSequence();
        QVERIFY(putOnClipboard(units));
        const quint32 after = kelvoranth::platform::clipboardSequence();
        QVERIFY(after != before);
        // From a thread of its own, as the clipboard history reads.
        kelvoranth::platform::ClipboardText read;
        QScopedPointer<QThread> reader(
            QThread::create([&read, maxChars] { read = kelvoranth::platform::readClipboardText(maxChars); }));
        reader->start();
        QVERIFY(reader->wait(60000));
        QCOMPARE(read.status, ClipboardTextRead::Read);
        QCOMPARE(read.text.size(), text.size());
        QCOMPARE(read.text, text);
        QCOMPARE(read.wholeLength, qsizetype(wholeLength));
        QCOMPARE(read.sequence, after);
#endif
    }

    void noTextOnTheClipboard()
    {
#ifndef Q_OS_WIN
        QSKIP("the X clipboard is read whole by the toolkit");
#else
        QVERIFY(putOnClipboard(QString(), false));
        const kelvoranth::platform::ClipboardText read = kelvoranth::platform::readClipboardText(100);
        QCOMPARE(read.status, ClipboardTextRead::Read);
        QVERIFY(read.text.isEmpty());
        QCOMPARE(read.wholeLength, qsizetype(0));
#endif
    }

    // A clipboard another program holds open cannot be read now: the read says to try again,
    // and reads once it has been closed. (Another program: Wine lets a second thread of the
    // same one open a clipboard the first holds open.)
    void failedWhileAnotherHoldsItOpen()
    {
#ifndef Q_OS_WIN
        QSKIP("the X clipboard is read whole by the toolkit");
#else
        QProcess holder;
        holder.start(krtest::helperProgram(), {QStringLiteral("clipboard-put"), QStringLiteral("text"),
                                               QStringLiteral("held"), QStringLiteral("hold")});
        QVERIFY2(holder.waitForStarted(10000), qPrintable(holder.errorString()));
        QByteArray said;
        while (!said.contains("open") && holder.waitForReadyRead(30000))
            said += holder.readAllStandardOutput();
        QVERIFY2(said.contains("open"), said.constData());
        const kelvoranth::platform::ClipboardText whileHeld = kelvoranth::platform::readClipboardText(100);
        // Held until told: the read above met it open however slowly either side ran.
        holder.write("close\n");
        while (!said.contains("put") && holder.waitForReadyRead(30000))
            said += holder.readAllStandardOutput();
        QVERIFY2(said.contains("put"), said.constData());
        QCOMPARE(whileHeld.status, ClipboardTextRead::Failed);
        QVERIFY(whileHeld.text.isEmpty());
        const kelvoranth::platform::ClipboardText after = kelvoranth::platform::readClipboardText(100);
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(after.status, ClipboardTextRead::Read);
        QCOMPARE(after.text, QStringLiteral("held"));
        QCOMPARE(after.wholeLength, qsizetype(4));
#endif
    }
};

QTEST_GUILESS_MAIN(TestClipboardText)
#include "tst_clipboardtext.moc"
