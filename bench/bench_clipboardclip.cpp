// The clipboard history when another program puts a large text on the clipboard: the longest
// stall of the window's thread from the change until the clip is recorded, and the process's
// memory at its peak. The other program is this one started again with --put: on Windows it
// puts the text through the Win32 clipboard and stays its owner, as a text editor does;
// elsewhere through the toolkit, as another X client owning the selection.
//   bench_clipboardclip [lines]            Windows, or under Wine
//   xvfb-run -a bench_clipboardclip [lines]
// The text is `lines` lines "第 0000000 行" ended by CR LF, 13 UTF-16 units each (by default
// 2 000 000 lines: 26 million units, 52 MB). Target: no stall above 100 ms.
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "../tests/support/processmemory.h"
#include "guistall.h"
#include "services/clipboardservice.h"

using namespace kelvoranth;

namespace {

QString linesOf(int count)
{
    QString text;
    text.reserve(qsizetype(count) * 13);
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("第 %1 行\r\n").arg(i, 7, 10, QLatin1Char('0'));
    return text;
}

// Makes the text, says "ready", waits for a line on standard input, puts the text, says "put"
// and stays the clip's owner until standard input closes.
int put(int lines)
{
    QString text = linesOf(lines);
    std::printf("ready\n");
    std::fflush(stdout);
    char go[16];
    if (!std::fgets(go, sizeof go, stdin))
        return 4;
#ifdef Q_OS_WIN
    const HWND owner =
        CreateWindowExW(0, L"STATIC", L"kr-bench-clip", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    bool open = false;
    for (int tries = 0; owner && tries < 1000 && !(open = OpenClipboard(owner) != FALSE); ++tries)
        QThread::msleep(10);
    if (!open)
        return 3;
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, SIZE_T(text.size() + 1) * sizeof(WCHAR));
    auto *target = static_cast<char16_t *>(GlobalLock(block));
    std::copy_n(reinterpret_cast<const char16_t *>(text.utf16()), text.size(), target);
    target[text.size()] = u'\0';
    GlobalUnlock(block);
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
    text.clear();
#else
    // The toolkit's clipboard wants the line ends of the platform it runs on.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QGuiApplication::clipboard()->setText(text);
    text.clear();
#endif
    std::printf("put\n");
    std::fflush(stdout);
    // The event loop answers the system (Windows) and serves the selection (X) meanwhile.
    bool inputClosed = false;
    std::unique_ptr<QThread> reader(QThread::create([&inputClosed] {
        char rest[64];
        while (std::fread(rest, 1, sizeof rest, stdin) > 0) {
        }
        QMetaObject::invokeMethod(
            qApp, [&inputClosed] { inputClosed = true; }, Qt::QueuedConnection);
    }));
    reader->start();
    QElapsedTimer clock;
    clock.start();
    while (!inputClosed && clock.elapsed() < 300000)
        krbench::settle(20);
    reader->wait();
#ifdef Q_OS_WIN
    DestroyWindow(owner);
#endif
    return 0;
}

double peakMb()
{
    return double(krtest::processMemory(QCoreApplication::applicationPid()).peak) / 1048576.0;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.value(0) == QLatin1String("--put"))
        return put(arguments.value(1).toInt());
    const int lines = arguments.isEmpty() ? 2000000 : arguments.value(0).toInt();

    // A history of its own: the user's is never touched.
    QTemporaryDir home;
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "APPDATA", "LOCALAPPDATA"})
        qputenv(name, home.path().toLocal8Bit() + '/' + name);
    ClipboardService &service = ClipboardService::instance();
    service.waitForIdle();
    service.clear();
    service.startMonitoring();
    int recorded = 0;
    QObject::connect(&service, &ClipboardService::itemsChanged, &service, [&recorded] { ++recorded; });
    krbench::settle(300);
    const double idle = peakMb();

    // Measured from the moment the other program is ready to put its clip: starting a program
    // and making fifty megabytes of text take a while, which is not the history's doing.
    krbench::StallMeter meter;
    QProcess owner;
    owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    owner.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--put"), QString::number(lines)});
    QElapsedTimer clock;
    clock.start();
    QByteArray said;
    const auto waitFor = [&](const char *word) {
        while (!said.contains(word) && clock.elapsed() < 120000) {
            krbench::settle(10);
            said += owner.readAllStandardOutput();
        }
    };
    waitFor("ready");
    meter.start();
    owner.write("go\n");
    waitFor("put");
    const qint64 putAt = clock.elapsed();
    while (recorded == 0 && clock.elapsed() < 180000)
        krbench::settle(10);
    const qint64 recordedAt = clock.elapsed();
    krbench::settle(500);
    meter.stop();
    owner.closeWriteChannel();
    owner.waitForFinished(30000);

    QTextStream out(stdout);
    const QString kept = recorded == 0 || service.all().isEmpty() ? QString() : service.all().first().text;
    out << "clip of another program: " << lines << " lines, " << QString::number(lines * 26.0 / 1048576.0, 'f', 1)
        << " MB of UTF-16\n"
        << "recorded " << (recordedAt - putAt) << " ms after it was put: " << kept.size() << " characters, ending \""
        << kept.right(24) << "\"\n"
        << "longest stall of the window's thread: " << krbench::ms(meter.longestMs()) << '\n'
        << "memory: " << QString::number(idle, 'f', 0) << " MB before, peak " << QString::number(peakMb(), 'f', 0)
        << " MB\n";
    return kept.isEmpty() ? 1 : 0;
}
