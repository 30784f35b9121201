// Platform roles: a local-socket client that stays connected until killed.
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include "platform/revertfailure.h"
#include "role.h"

namespace {

int localClient(const QStringList &arguments)
{
    QLocalSocket socket;
    socket.connectToServer(arguments.value(0));
    if (!socket.waitForConnected(5000))
        return 2;
    socket.write("hello\n");
    socket.waitForBytesWritten(2000);
    // Stay connected until the test is done with us.
    socket.waitForDisconnected(60000);
    return 0;
}
KR_TEST_ROLE("local-client", localClient);

} // namespace

namespace {

// standin-seed-probe: looks at the simulated drive once, as any program's first call into the
// stand-in does, then prints "whole" when the sample machine is all there and "partial" when
// it is not (its seed not finished).
int standinSeedProbe(const QStringList &)
{
#ifndef Q_OS_WIN
    GetFileAttributesW(L"C:\\Windows");
    const QString root = qEnvironmentVariable("KELVORANTH_STANDIN_ROOT");
    std::printf("%s\n", QFileInfo::exists(root + QStringLiteral("/seeded")) ? "whole" : "partial");
    std::fflush(stdout);
    return 0;
#else
    return 2;
#endif
}
KR_TEST_ROLE("standin-seed-probe", standinSeedProbe);

} // namespace

namespace {

// end-after-failed-revert ERROR: what the program does when a thread cannot stop acting as the
// desktop user; prints "went on" should the call ever return.
int endAfterFailedRevert(const QStringList &arguments)
{
    kelvoranth::platform::endAfterFailedRevert(arguments.value(0).toUInt());
    std::printf("went on\n");
    return 0;
}
KR_TEST_ROLE("end-after-failed-revert", endAfterFailedRevert);

// clipboard-put text <text> [hold] | clipboard-put lines <count> [hold]: another program's clip.
// Puts the text ("\r" and "\n" in it written as those two-character escapes) or `count` lines
// "第 0000000 行" ended by CR LF on the Windows clipboard as CF_UNICODETEXT; with "hold", prints
// "open" and keeps the clipboard open until the test writes a line to its standard input (or
// closes it). Then prints "put" and stays the clip's owner until its standard input closes.
int clipboardPut(const QStringList &arguments)
{
#ifdef Q_OS_WIN
    QString text;
    if (arguments.value(0) == QLatin1String("lines")) {
        const int count = arguments.value(1).toInt();
        text.reserve(qsizetype(count) * 13);
        for (int i = 0; i < count; ++i)
            text += QStringLiteral("第 %1 行\r\n").arg(i, 7, 10, QLatin1Char('0'));
    } else {
        text = arguments.value(1);
        text.replace(QStringLiteral("\\r"), QStringLiteral("\r")).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    }
    const bool holdOpen = arguments.value(2) == QLatin1String("hold");
    const HWND owner =
        CreateWindowExW(0, L"STATIC", L"kr-clip", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!owner)
        return 2;
    // Another program may hold the clipboard open for a moment.
    bool open = false;
    for (int tries = 0; tries < 1000 && !(open = OpenClipboard(owner) != FALSE); ++tries)
        QThread::msleep(10);
    if (!open)
        return 3;
    EmptyClipboard();
    const SIZE_T bytes = SIZE_T(text.size() + 1) * sizeof(WCHAR);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!block)
        return 4;
    auto *target = static_cast<char16_t *>(GlobalLock(block));
    std::copy_n(reinterpret_cast<const char16_t *>(text.utf16()), text.size(), target);
    target[text.size()] = u'\0';
    GlobalUnlock(block);
    if (!SetClipboardData(CF_UNICODETEXT, block))
        return 5;
    text.clear();
    bool inputEnded = false;
    if (holdOpen) {
        std::printf("open\n");
        std::fflush(stdout);
        // Held for as long as the test needs, however slowly either side runs.
        char line[64];
        inputEnded = std::fgets(line, sizeof line, stdin) == nullptr;
    }
    CloseClipboard();
    std::printf("put\n");
    std::fflush(stdout);
    // The owner of the clip until the test is done with it; its window answers what the system
    // sends it meanwhile (a program that empties the clipboard waits for that answer).
    std::atomic<bool> inputClosed{inputEnded};
    std::unique_ptr<QThread> reader(QThread::create([&inputClosed] {
        char rest[64];
        while (!inputClosed && std::fread(rest, 1, sizeof rest, stdin) > 0) {
        }
        inputClosed = true;
    }));
    reader->start();
    while (!inputClosed) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    reader->wait();
    DestroyWindow(owner);
    return 0;
#else
    Q_UNUSED(arguments);
    return 2;
#endif
}
KR_TEST_ROLE("clipboard-put", clipboardPut);

} // namespace
