// The capped read of the clipboard's text: only the beginning of a large clip is read, a text
// ends at its first null character, a clipboard without text reads as empty, and a clipboard
// another thread holds open reads as busy. Windows only: on Linux the toolkit reads the X
// clipboard whole, and the read says so.
#include <QTest>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>

#include <atomic>
#endif

#include "platform/clipboardtext.h"

using kelvoranth::platform::ClipboardTextRead;
using kelvoranth::platform::readClipboardText;

namespace {

#ifdef Q_OS_WIN
// Puts `chars` (copied whole, with a null character after them) on the clipboard as
// CF_UNICODETEXT, or empties it for an empty list.
bool putOnClipboard(const std::wstring &chars, bool withText = true)
{
    if (!::OpenClipboard(nullptr))
        return false;
    bool ok = ::EmptyClipboard() != FALSE;
    if (ok && withText) {
        HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, (chars.size() + 1) * sizeof(wchar_t));
        ok = block != nullptr;
        if (ok) {
            auto *target = static_cast<wchar_t *>(::GlobalLock(block));
            std::copy(chars.begin(), chars.end(), target);
            target[chars.size()] = L'\0';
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

} // namespace

class TestClipboardText : public QObject
{
    Q_OBJECT

private slots:
    void reads_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<bool>("withText");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<QString>("expected");
        const QString large(1000000, QLatin1Char('x'));
        QTest::newRow("short text whole")
            << QStringLiteral("复制的文字") << true << 100 << QStringLiteral("复制的文字");
        QTest::newRow("at the limit") << QStringLiteral("abcd") << true << 4 << QStringLiteral("abcd");
        QTest::newRow("large clip: its beginning") << large << true << 32769 << large.left(32769);
        QTest::newRow("ends at its null")
            << QStringLiteral("ab") + QChar(0) + QStringLiteral("cd") << true << 100 << QStringLiteral("ab");
        QTest::newRow("no text on the clipboard") << QString() << false << 100 << QString();
    }
    void reads()
    {
#ifndef Q_OS_WIN
        QString text = QStringLiteral("untouched");
        QCOMPARE(readClipboardText(100, &text), ClipboardTextRead::NotHere);
        QSKIP("the X clipboard is read whole by the toolkit");
#else
        QFETCH(QString, clip);
        QFETCH(bool, withText);
        QFETCH(int, maxChars);
        QFETCH(QString, expected);
        QVERIFY(putOnClipboard(clip.toStdWString(), withText));
        QString text = QStringLiteral("left from before");
        QCOMPARE(readClipboardText(maxChars, &text), ClipboardTextRead::Read);
        QCOMPARE(text.size(), expected.size());
        QCOMPARE(text, expected);
#endif
    }

    void busyWhileAnotherHoldsItOpen()
    {
#ifndef Q_OS_WIN
        QSKIP("the X clipboard is read whole by the toolkit");
#else
        QVERIFY(putOnClipboard(L"held"));
        std::atomic<bool> opened{false};
        std::atomic<bool> release{false};
        QScopedPointer<QThread> holder(QThread::create([&] {
            opened = ::OpenClipboard(nullptr) != FALSE;
            while (opened && !release)
                QThread::msleep(5);
            if (opened)
                ::CloseClipboard();
        }));
        holder->start();
        QTRY_VERIFY(opened || holder->isFinished());
        QVERIFY(opened);
        QString text;
        const ClipboardTextRead whileHeld = readClipboardText(100, &text);
        release = true;
        QVERIFY(holder->wait(10000));
        QCOMPARE(whileHeld, ClipboardTextRead::Busy);
        QCOMPARE(readClipboardText(100, &text), ClipboardTextRead::Read);
        QCOMPARE(text, QStringLiteral("held"));
#endif
    }
};

QTEST_GUILESS_MAIN(TestClipboardText)
#include "tst_clipboardtext.moc"
