// Clipboard history through the real Qt clipboard (offscreen here; the Windows clipboard
// under Wine): what is recorded, what private clips are skipped in each form their sources
// use, and the file: compact, ordered keys, trimmed, an unreadable one kept aside.
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <memory>

#include "plantedlink.h"
#include "services/clipboardservice.h"
#include "standin.h"
#include "testenv.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace kelvoranth;

namespace {

QClipboard *clipboard()
{
    return QGuiApplication::clipboard();
}

QByteArray dword(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Puts something on the clipboard and returns whether it is there. Windows refuses a new
// clipboard while another program holds it open (CLIPBRD_E_CANT_OPEN), and Qt then gives up.
// Under Wine every test's prefix mirrors its clipboard through the stage's one X display, so
// another prefix's clipboard manager answering a request holds this one open for a moment:
// the write is tried again until the clipboard holds it.
template <typename Set, typename Holds> bool put(Set set, Holds holds)
{
    set();
    return holds() || QTest::qWaitFor(
                          [&] {
                              set();
                              return holds();
                          },
                          10000);
}

bool putText(const QString &text)
{
    return put([&] { clipboard()->setText(text); }, [&] { return clipboard()->text() == text; });
}

// A clip whose formats cannot be read the first `failures` times they are asked for, as when
// another program holds the Windows clipboard open during that read; its text reads fine.
class UnreadableFormats : public QMimeData
{
public:
    mutable int failures = 0;
    QStringList formats() const override
    {
        if (failures > 0) {
            --failures;
            return {};
        }
        return QMimeData::formats();
    }
};

QStringList texts(const ClipboardService &service)
{
    QStringList result;
    for (const ClipboardItem &item : service.all())
        result.append(item.text);
    return result;
}

} // namespace

class TestClipboardService : public QObject
{
    Q_OBJECT

    std::unique_ptr<ClipboardService> m_service;

    // A new history over whatever the file holds now, watching the clipboard.
    ClipboardService &fresh()
    {
        m_service = std::make_unique<ClipboardService>();
        m_service->waitForIdle();
        m_service->startMonitoring();
        return *m_service;
    }

    // Copies a text and waits until the history has taken it (the Windows clipboard tells
    // its listeners through the message loop).
    void copy(const QString &text, bool expectRecorded = true)
    {
        QSignalSpy changed(m_service.get(), &ClipboardService::itemsChanged);
        QVERIFY2(putText(text), qPrintable(QStringLiteral("the clipboard never took \"%1\"").arg(text)));
        if (expectRecorded)
            QTRY_VERIFY2(changed.size() == 1,
                         qPrintable(QStringLiteral("\"%1\": %2 changes, the clipboard holds \"%3\", the history starts "
                                                   "with \"%4\"")
                                        .arg(text)
                                        .arg(changed.size())
                                        .arg(clipboard()->text(),
                                             m_service->all().isEmpty() ? QString() : m_service->all().first().text)));
        else
            settle();
    }

    // Lets a clipboard change that Windows announces asynchronously arrive, and the history
    // read the clipboard once it has settled: first the clip just put there (where its change
    // has been announced already), then the marker that follows it.
    void waitForTheRead()
    {
        if (m_service)
            QTRY_VERIFY(!m_service->isSettling());
    }
    void settle()
    {
        waitForTheRead();
        const QString marker = QStringLiteral("settle-%1").arg(++m_settles);
        QSignalSpy changed(clipboard(), &QClipboard::dataChanged);
        const QString format = QStringLiteral("application/x-kelvoranth-test");
        QVERIFY(put(
            [&] {
                auto *data = new QMimeData;
                data->setData(format, marker.toUtf8());
                clipboard()->setMimeData(data);
            },
            [&] {
                const QMimeData *held = clipboard()->mimeData();
                return held && held->data(format) == marker.toUtf8();
            }));
        QVERIFY(changed.size() > 0 || changed.wait(5000));
        waitForTheRead();
    }

    int m_settles = 0;

private slots:
    void init()
    {
        QFile::remove(ClipboardService::filePath());
        const QStringList aside = QDir(QFileInfo(ClipboardService::filePath()).absolutePath())
                                      .entryList({QStringLiteral("clipboard.json.corrupt-*")}, QDir::Files);
        for (const QString &name : aside)
            QFile::remove(QFileInfo(ClipboardService::filePath()).absolutePath() + QLatin1Char('/') + name);
        m_service.reset();
        clipboard()->clear();
    }

    void cleanup() { m_service.reset(); }

    void repeatsAndReturns()
    {
        ClipboardService &service = fresh();
        copy(QStringLiteral("A"));
        QSignalSpy changed(&service, &ClipboardService::itemsChanged);
        QVERIFY(putText(QStringLiteral("A")));
        settle();
        QCOMPARE(changed.size(), 0);
        QCOMPARE(texts(service), QStringList{QStringLiteral("A")});
        copy(QStringLiteral("B"));
        copy(QStringLiteral("A"));
        QCOMPARE(texts(service), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")}));
        QVERIFY(service.all().first().time.isValid());
    }

    void copyBack()
    {
        ClipboardService &service = fresh();
        copy(QStringLiteral("older"));
        copy(QStringLiteral("newest"));
        QSignalSpy changed(&service, &ClipboardService::itemsChanged);
        QVERIFY(put([&] { service.copyToClipboard(QStringLiteral("newest")); },
                    [] { return clipboard()->text() == QStringLiteral("newest"); }));
        settle();
        QCOMPARE(changed.size(), 0);
        // An older entry put back moves to the front as the newest clip: it is not listed twice,
        // and its time is the time it was put back.
        const QDateTime olderTime = service.all().last().time;
        QVERIFY(put([&] { service.copyToClipboard(QStringLiteral("older")); },
                    [] { return clipboard()->text() == QStringLiteral("older"); }));
        QCOMPARE(changed.size(), 1);
        settle();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(texts(service), (QStringList{QStringLiteral("older"), QStringLiteral("newest")}));
        QVERIFY(service.all().first().time >= olderTime);
        service.waitForIdle();
        QCOMPARE(QJsonDocument::fromJson(readFile(ClipboardService::filePath())).array().size(), 2);
        // A text copied again in another program is a new copy, as before.
        copy(QStringLiteral("newest"));
        QCOMPARE(texts(service),
                 (QStringList{QStringLiteral("newest"), QStringLiteral("older"), QStringLiteral("newest")}));
    }

    void theTwoHundredAndFirst()
    {
        ClipboardService &service = fresh();
        for (int i = 1; i <= 201; ++i)
            copy(QStringLiteral("text %1").arg(i));
        service.waitForIdle();
        QCOMPARE(service.all().size(), 200);
        QCOMPARE(service.all().first().text, QStringLiteral("text 201"));
        QCOMPARE(service.all().last().text, QStringLiteral("text 2"));
        QCOMPARE(QJsonDocument::fromJson(readFile(ClipboardService::filePath())).array().size(), 200);
    }

    void removeAndClear()
    {
        ClipboardService &service = fresh();
        copy(QStringLiteral("one"));
        copy(QStringLiteral("two"));
        service.waitForIdle();
        const QByteArray saved = readFile(ClipboardService::filePath());
        QSignalSpy changed(&service, &ClipboardService::itemsChanged);
        for (int index : {-1, 2, 100}) {
            service.removeAt(index);
            QCOMPARE(changed.size(), 0);
        }
        QCOMPARE(readFile(ClipboardService::filePath()), saved);
        service.removeAt(1);
        QCOMPARE(texts(service), QStringList{QStringLiteral("two")});
        QCOMPARE(changed.size(), 1);
        service.clear();
        service.clear();
        service.waitForIdle();
        QCOMPARE(changed.size(), 3);
        QCOMPARE(readFile(ClipboardService::filePath()), QByteArray("[]"));
    }

    void clipsWithoutText()
    {
        ClipboardService &service = fresh();
        QSignalSpy changed(&service, &ClipboardService::itemsChanged);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(put([&] { clipboard()->setImage(image); },
                    [] { return clipboard()->mimeData() && clipboard()->mimeData()->hasImage(); }));
        settle();
        clipboard()->setText(QString());
        settle();
        QCOMPARE(changed.size(), 0);
        QVERIFY(service.all().isEmpty());
    }

    void privateClips_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("recorded");
        const QString windows = QStringLiteral("application/x-qt-windows-mime;value=\"%1\"");
        const QString exclude = QStringLiteral("ExcludeClipboardContentFromMonitorProcessing");
        const QString history = QStringLiteral("CanIncludeInClipboardHistory");
        QTest::newRow("exclusion, bare name") << exclude << QByteArray() << false;
        QTest::newRow("exclusion, Windows name") << windows.arg(exclude) << QByteArray("\0", 1) << false;
        QTest::newRow("history 0, bare name") << history << dword(0) << false;
        QTest::newRow("history 0, Windows name") << windows.arg(history) << dword(0) << false;
        QTest::newRow("history 1 allows it") << windows.arg(history) << dword(1) << true;
        QTest::newRow("password manager hint")
            << QStringLiteral("x-kde-passwordManagerHint") << QByteArray("secret") << false;
        QTest::newRow("other hint") << QStringLiteral("x-kde-passwordManagerHint") << QByteArray("public") << true;
        QTest::newRow("other format") << QStringLiteral("application/x-other") << QByteArray("x") << true;
    }

    void privateClips()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, value);
        QFETCH(bool, recorded);
        auto *data = new QMimeData;
        data->setText(QStringLiteral("hunter2"));
        data->setData(format, value);
        QCOMPARE(ClipboardService::isPrivate(*data), !recorded);

#ifdef Q_OS_WIN
        // Through the Windows clipboard a format comes back under Qt's own name for it; the
        // names as Windows presents them are checked in windowsPrivacyFormats.
        delete data;
#else
        ClipboardService &service = fresh();
        QSignalSpy changed(&service, &ClipboardService::itemsChanged);
        clipboard()->setMimeData(data);
        // Read once the clipboard has settled.
        QVERIFY(service.isSettling());
        QTRY_VERIFY(!service.isSettling());
        QCOMPARE(changed.size(), recorded ? 1 : 0);
        QCOMPARE(texts(service), recorded ? QStringList{QStringLiteral("hunter2")} : QStringList());
#endif
    }

    // A clip is judged on one read that saw its formats and its text: a private clip whose
    // formats could not be read is not recorded for its text, the read is tried again a few
    // times, and a clip that never reads whole is left out.
    void failedReadsRecordNothing_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("isPrivate");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("private, formats unread once") << 1 << true << false;
        QTest::newRow("private, formats never read") << 1000 << true << false;
        QTest::newRow("plain, formats unread twice") << 2 << false << true;
        QTest::newRow("plain, formats never read") << 1000 << false << false;
    }
    void failedReadsRecordNothing()
    {
        QFETCH(int, failures);
        QFETCH(bool, isPrivate);
        QFETCH(bool, recorded);
        ClipboardService &service = fresh();
        auto *data = new UnreadableFormats;
        data->setText(QStringLiteral("hunter2"));
        if (isPrivate)
            data->setData(QStringLiteral("ExcludeClipboardContentFromMonitorProcessing"), QByteArray());
        data->failures = failures;
        QPointer<QMimeData> set(data);
        clipboard()->setMimeData(data);
        if (clipboard()->mimeData() != set)
            QSKIP("this platform's clipboard hands out a copy of the clip, not the clip a test can make unreadable");
        if (recorded) {
            QTRY_COMPARE(texts(service), QStringList{QStringLiteral("hunter2")});
            return;
        }
        if (failures > ClipboardService::kReadTries) {
            // Each try asks once, and then it stops. Under Wine the clipboard announces changes of
            // its own and asks for the formats again: there only the tries are checked.
            if (krtest::runningUnderWine()) {
                QTRY_VERIFY(data->failures <= failures - ClipboardService::kReadTries);
            } else {
                QTRY_COMPARE(data->failures, failures - ClipboardService::kReadTries);
                QTest::qWait(3 * ClipboardService::kReadRetryMs);
                QCOMPARE(data->failures, failures - ClipboardService::kReadTries);
            }
        } else {
            QTRY_COMPARE(data->failures, 0);
        }
        QVERIFY(texts(service).isEmpty());
    }

#ifdef Q_OS_WIN
    void windowsPrivacyFormats_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("isPrivate");
        QTest::newRow("exclusion") << "ExcludeClipboardContentFromMonitorProcessing" << QByteArray("\0", 1) << true;
        QTest::newRow("history 0") << "CanIncludeInClipboardHistory" << dword(0) << true;
        QTest::newRow("history 1") << "CanIncludeInClipboardHistory" << dword(1) << false;
    }

    // A password manager's clip as it really arrives: set through the Win32 clipboard with a
    // registered format, read back by Qt.
    void windowsPrivacyFormats()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, value);
        QFETCH(bool, isPrivate);
        const HWND owner =
            CreateWindowExW(0, L"STATIC", L"kr-clip", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        QVERIFY(owner);
        const std::wstring wideName = name.toStdWString();
        const UINT format = RegisterClipboardFormatW(wideName.c_str());
        QVERIFY(format != 0);
        const QString text = QStringLiteral("secret-%1").arg(QTest::currentDataTag());
        const std::wstring wideText = text.toStdWString();
        // Held open by another program for a moment (see put): try again.
        QVERIFY(OpenClipboard(owner) || QTest::qWaitFor([&] { return OpenClipboard(owner) != FALSE; }, 10000));
        EmptyClipboard();
        const SIZE_T textBytes = (wideText.size() + 1) * sizeof(wchar_t);
        HGLOBAL textMemory = GlobalAlloc(GMEM_MOVEABLE, textBytes);
        memcpy(GlobalLock(textMemory), wideText.c_str(), textBytes);
        GlobalUnlock(textMemory);
        SetClipboardData(CF_UNICODETEXT, textMemory);
        HGLOBAL valueMemory = GlobalAlloc(GMEM_MOVEABLE, SIZE_T(value.size()));
        memcpy(GlobalLock(valueMemory), value.constData(), size_t(value.size()));
        GlobalUnlock(valueMemory);
        SetClipboardData(format, valueMemory);
        CloseClipboard();

        // Every read opens the clipboard again, and fails while another program holds it open:
        // the clip is judged on one copy of the whole of it, taken once a read returns it all.
        const QString qtName = QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(name);
        QMimeData held;
        const bool arrived = QTest::qWaitFor(
            [&] {
                held.clear();
                const QMimeData *data = clipboard()->mimeData();
                if (!data)
                    return false;
                for (const QString &format : data->formats())
                    held.setData(format, data->data(format));
                return held.text() == text && held.data(qtName).startsWith(value);
            },
            10000);
        DestroyWindow(owner);
        QVERIFY2(arrived, qPrintable(QStringLiteral("the clipboard holds \"%1\" in %2")
                                         .arg(held.text(), held.formats().join(QLatin1Char(' ')))));
        QCOMPARE(ClipboardService::isPrivate(held), isPrivate);
    }
#endif

#ifdef Q_OS_WIN
    void clipOfAnotherProgram_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<int>("wholeLength");
        QTest::newRow("CR LF as LF") << QStringList{QStringLiteral("text"), QStringLiteral("第一条\\r\\nline\\r\\n")}
                                     << QStringLiteral("第一条\nline\n") << 0;
        QTest::newRow("held open a moment")
            << QStringList{QStringLiteral("text"), QStringLiteral("held"), QStringLiteral("hold")}
            << QStringLiteral("held") << 0;
        // 13 characters a line with its CR LF, 12 as the toolkit reads it: 52 MB of memory.
        QTest::newRow("50 MB of lines") << QStringList{QStringLiteral("lines"), QStringLiteral("2000000")}
                                        << QStringLiteral("第 0000000 行\n第 0000001 行\n") << 2000000 * 12;
    }

    // Another program's clip as Windows holds it: line ends as the toolkit gives them, a read
    // while that program holds the clipboard open tried again, and of a large clip only the
    // beginning read, with the whole length in its mark.
    void clipOfAnotherProgram()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, recorded);
        QFETCH(int, wholeLength);
        ClipboardService &service = fresh();
        QSignalSpy changed(&service, &ClipboardService::itemsChanged);
        QProcess owner;
        owner.start(krtest::helperProgram(), QStringList{QStringLiteral("clipboard-put")} + arguments);
        QVERIFY2(owner.waitForStarted(10000), qPrintable(owner.errorString()));
        QByteArray said;
        if (arguments.contains(QStringLiteral("hold"))) {
            // The owner keeps the clipboard open until told: the history waits for it.
            while (!said.contains("open") && owner.waitForReadyRead(60000))
                said += owner.readAllStandardOutput();
            QVERIFY2(said.contains("open"), said.constData());
            owner.write("close\n");
        }
        while (!said.contains("put") && owner.waitForReadyRead(60000))
            said += owner.readAllStandardOutput();
        QVERIFY2(said.contains("put"), said.constData());
        QTRY_VERIFY_WITH_TIMEOUT(changed.size() == 1, 20000);
        const QString kept = service.all().first().text;
        owner.closeWriteChannel();
        QVERIFY(owner.waitForFinished(10000));
        QCOMPARE(owner.exitCode(), 0);
        if (wholeLength == 0) {
            QCOMPARE(kept, recorded);
            return;
        }
        QVERIFY(kept.size() <= ClipboardService::kMaxTextChars);
        QVERIFY2(kept.startsWith(recorded), qPrintable(kept.left(40)));
        QVERIFY(!kept.contains(QLatin1Char('\r')));
        QVERIFY2(kept.endsWith(QStringLiteral("…(已截断,原文共 %1 字符)").arg(wholeLength)),
                 qPrintable(kept.right(40)));
    }
#endif

    // A link planted at the history file's place is refused with its reason; neither the link
    // nor what it points at changes, and the history still changes in memory.
    void plantedLinkIsRefused_data()
    {
        krtest::plantedLinkRows();
    }
    void plantedLinkIsRefused()
    {
        KR_REQUIRE_SYMLINKS();
        QFETCH(bool, dangling);
        QDir().mkpath(QFileInfo(ClipboardService::filePath()).absolutePath());
        krtest::PlantedLink link;
        QVERIFY(link.plant(ClipboardService::filePath(), dangling));
        ClipboardService &service = fresh();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^\\[Clipboard\\] 拒绝写入 .*clipboard.json: .* 是符号链接或重解析点")));
        copy(QStringLiteral("planted"));
        service.waitForIdle();
        QCOMPARE(texts(service), QStringList{QStringLiteral("planted")});
        QVERIFY(link.untouched(ClipboardService::filePath()));
        QVERIFY(QFile::remove(ClipboardService::filePath()));
    }

    void fileFormat()
    {
        ClipboardService &service = fresh();
        copy(QStringLiteral("第一条 \"quoted\"\nline"));
        copy(QStringLiteral("second"));
        service.waitForIdle();
        const QByteArray bytes = readFile(ClipboardService::filePath());
        QVERIFY(!bytes.contains('\n'));
        QVERIFY(!bytes.contains(": ") && !bytes.contains(", "));
        const QRegularExpression shape(
            QStringLiteral("^\\[\\{\"text\":\"second\",\"time\":\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\"\\},"
                           "\\{\"text\":\"第一条 \\\\\"quoted\\\\\"\\\\nline\",\"time\":\"[^\"]+\"\\}\\]$"));
        QVERIFY2(shape.match(QString::fromUtf8(bytes)).hasMatch(), bytes.constData());

        // A new history reads it back as it was.
        ClipboardService again;
        again.waitForIdle();
        QCOMPARE(texts(again), texts(service));
        QCOMPARE(again.all().first().time, service.all().first().time);
    }

    void aLongFileLoadsTrimmed()
    {
        QJsonArray array;
        for (int i = 0; i < 500; ++i)
            array.append(QJsonObject{{QStringLiteral("time"), QStringLiteral("2026-01-01T10:00:00")},
                                     {QStringLiteral("text"), QStringLiteral("entry %1").arg(i)}});
        writeFile(ClipboardService::filePath(), QJsonDocument(array).toJson(QJsonDocument::Compact));
        ClipboardService service;
        service.waitForIdle();
        QCOMPARE(service.all().size(), 200);
        QCOMPARE(service.all().first().text, QStringLiteral("entry 0"));
        QCOMPARE(service.all().last().text, QStringLiteral("entry 199"));
        QCOMPARE(service.all().first().time, QDateTime(QDate(2026, 1, 1), QTime(10, 0)));
    }

    void anUnreadableFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("truncated") << QByteArray("[{\"text\":\"a\",\"ti");
        QTest::newRow("not an array") << QByteArray("{\"text\":\"a\"}");
    }

    void anUnreadableFileIsKeptAside()
    {
        QFETCH(QByteArray, content);
        writeFile(ClipboardService::filePath(), content);
        ClipboardService &service = fresh();
        QVERIFY(service.all().isEmpty());
        // Nothing is touched until the history changes.
        QCOMPARE(readFile(ClipboardService::filePath()), content);
        copy(QStringLiteral("fresh start"));
        service.waitForIdle();
        const QDir folder = QFileInfo(ClipboardService::filePath()).absoluteDir();
        const QStringList aside = folder.entryList({QStringLiteral("clipboard.json.corrupt-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QVERIFY(QRegularExpression(QStringLiteral("^clipboard\\.json\\.corrupt-\\d{8}-\\d{6}$"))
                    .match(aside.first())
                    .hasMatch());
        QCOMPARE(readFile(folder.filePath(aside.first())), content);
        QCOMPARE(QJsonDocument::fromJson(readFile(ClipboardService::filePath())).array().size(), 1);
        // Only once.
        copy(QStringLiteral("again"));
        service.waitForIdle();
        QCOMPARE(folder.entryList({QStringLiteral("clipboard.json.corrupt-*")}, QDir::Files).size(), 1);
    }

    // A program copying in a loop: the changes are read once the clipboard settles, so the
    // last clip of the burst is recorded (and not each one on the way).
    void aBurstRecordsItsLastClip()
    {
        ClipboardService &service = fresh();
        QSignalSpy changed(&service, &ClipboardService::itemsChanged);
        const int count = 60;
        int sent = 0;
        QTimer feeder;
        feeder.setInterval(5);
        connect(&feeder, &QTimer::timeout, this, [&] {
            if (++sent < count)
                clipboard()->setText(QStringLiteral("burst %1").arg(sent));
            else
                feeder.stop();
        });
        feeder.start();
        QTRY_VERIFY(!feeder.isActive());
        const QString last = QStringLiteral("burst %1").arg(count);
        QVERIFY(putText(last));
        QTRY_VERIFY(!texts(service).isEmpty() && texts(service).first() == last);
        QVERIFY2(service.all().size() < count, qPrintable(texts(service).join(QLatin1Char(','))));
        QVERIFY(changed.size() < count);
        // And it reaches the file: a restarted history reads it back.
        service.waitForIdle();
        ClipboardService restarted;
        restarted.waitForIdle();
        QCOMPARE(texts(restarted), texts(service));
    }

    // A history of what was copied, not a copy of every large paste: a long text is recorded
    // cut with a visible mark, in memory, in the file and when an older file is read.
    void aLongClipIsRecordedCut_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("at the cap") << ClipboardService::kMaxTextChars;
        QTest::newRow("one above") << ClipboardService::kMaxTextChars + 1;
        QTest::newRow("5 MB") << 5 * 1024 * 1024;
    }
    void aLongClipIsRecordedCut()
    {
        QFETCH(int, length);
        QString text(length, QLatin1Char('p'));
        text.replace(0, 6, QStringLiteral("start:"));
        ClipboardService &service = fresh();
        copy(text);
        const QString kept = service.all().first().text;
        if (length <= ClipboardService::kMaxTextChars) {
            QCOMPARE(kept, text);
        } else {
            QVERIFY(kept.size() <= ClipboardService::kMaxTextChars);
            QVERIFY(kept.startsWith(QStringLiteral("start:ppp")));
            QVERIFY(kept.endsWith(QStringLiteral("…(已截断,原文共 %1 字符)").arg(length)));
        }
        // The same clip again is no new entry.
        QSignalSpy changed(&service, &ClipboardService::itemsChanged);
        QVERIFY(putText(text + QString()));
        settle();
        QCOMPARE(changed.size(), 0);
        service.waitForIdle();
        QVERIFY(readFile(ClipboardService::filePath()).size() < 2 * ClipboardService::kMaxTextChars);

        // A file an older version wrote with the whole text reads as the cut text.
        QJsonArray array{QJsonObject{{QStringLiteral("time"), QStringLiteral("2026-01-01T10:00:00")},
                                     {QStringLiteral("text"), text}}};
        m_service.reset();
        writeFile(ClipboardService::filePath(), QJsonDocument(array).toJson(QJsonDocument::Compact));
        ClipboardService older;
        older.waitForIdle();
        QCOMPARE(texts(older), QStringList{kept});
    }

    // A file larger than any history this program writes is not read; it is kept aside whole
    // before the first write.
    void aHugeFileIsNotRead()
    {
        writeFile(ClipboardService::filePath(), "[");
        {
            QFile file(ClipboardService::filePath());
            QVERIFY(file.resize(ClipboardService::kMaxFileBytes + 1));
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Clipboard\\] 剪贴板历史过大")));
        ClipboardService &service = fresh();
        QVERIFY(service.all().isEmpty());
        copy(QStringLiteral("after"));
        service.waitForIdle();
        QCOMPARE(QJsonDocument::fromJson(readFile(ClipboardService::filePath())).array().size(), 1);
        const QDir folder = QFileInfo(ClipboardService::filePath()).absoluteDir();
        const QStringList aside = folder.entryList({QStringLiteral("clipboard.json.corrupt-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(QFileInfo(folder.filePath(aside.first())).size(), ClipboardService::kMaxFileBytes + 1);
    }

    // The same, while another program holds the file open without letting it be moved: it is
    // never copied (no second file of its size appears, nothing of it is written), it is tried
    // once and not again at every clip, the log says so once, and the history goes on in
    // memory.
    void aHeldHugeFileIsNeitherCopiedNorRetried()
    {
        KR_REQUIRE_STANDIN();
        const QString path = ClipboardService::filePath();
        writeFile(path, "[");
        {
            QFile file(path);
            QVERIFY(file.resize(ClipboardService::kMaxFileBytes + 1));
        }
        krtest::standin::holdWithoutDeleteSharing(path, true);
        const auto release = qScopeGuard([path] { krtest::standin::holdWithoutDeleteSharing(path, false); });
        QMutex mutex;
        int writes = 0;
        krtest::standin::setCallHook([&](const char *function) {
            QMutexLocker lock(&mutex);
            writes += qstrcmp(function, "WriteFile") == 0 ? 1 : 0;
        });
        const auto unhook = qScopeGuard([] { krtest::standin::setCallHook({}); });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Clipboard\\] 剪贴板历史过大")));
        // Each try that fails says so: a second try would say it again.
        const QRegularExpression triedAside(
            QStringLiteral("^\\[DataFile\\] 无法另存 .*另一个程序正在使用该文件.*本次运行不再重试"));
        QTest::ignoreMessage(QtWarningMsg, triedAside);
        QTest::failOnWarning(triedAside);
        ClipboardService &service = fresh();
        for (const QString &text : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}) {
            copy(text);
            service.waitForIdle();
        }
        QCOMPARE(texts(service), (QStringList{QStringLiteral("three"), QStringLiteral("two"), QStringLiteral("one")}));
        {
            QMutexLocker lock(&mutex);
            QCOMPARE(writes, 0);
        }
        const QDir folder = QFileInfo(path).absoluteDir();
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("clipboard.json")});
        QCOMPARE(QFileInfo(path).size(), ClipboardService::kMaxFileBytes + 1);
    }

    void oneInstance()
    {
        QCOMPARE(&ClipboardService::instance(), &ClipboardService::instance());
    }
};

int main(int argc, char *argv[])
{
#ifdef Q_OS_WIN
    // The Windows clipboard itself, not the offscreen platform's own.
    qputenv("QT_QPA_PLATFORM", "windows");
#endif
    QGuiApplication app(argc, argv);
    TestClipboardService test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clipboardservice.moc"
