#include "services/clipboardservice.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QtEndian>

#include <algorithm>

#include "base/appfolders.h"
#include "base/datafilecap.h"
#include "base/handedover.h"
#include "base/jsonarrayscan.h"
#include "base/textcap.h"
#include "platform/clipboardtext.h"

namespace kelvoranth {

namespace {

// Now, to the second: what the history shows of a time.
QDateTime currentSecond()
{
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return now;
}

const QString kExcludeFormat = QStringLiteral("ExcludeClipboardContentFromMonitorProcessing");
const QString kHistoryFormat = QStringLiteral("CanIncludeInClipboardHistory");
const QString kPasswordHintFormat = QStringLiteral("x-kde-passwordManagerHint");

// Windows clipboard formats that a program registered by name reach Qt under a MIME type
// of their own; the bare name is what other platforms' bridges use.
QString findFormat(const QStringList &formats, const QString &name)
{
    const QString windowsForm = QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(name);
    for (const QString &format : formats) {
        if (format == name || format == windowsForm)
            return format;
    }
    return QString();
}

} // namespace

ClipboardService &ClipboardService::instance()
{
    static ClipboardService s_instance;
    return s_instance;
}

ClipboardService::ClipboardService(QObject *parent) : QObject(parent)
{
    m_readRetry.setSingleShot(true);
    m_readRetry.setInterval(kReadRetryMs);
    connect(&m_readRetry, &QTimer::timeout, this, &ClipboardService::readClip);
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &ClipboardService::readSettled);
    m_io.setMaxThreadCount(1);
    m_reader.setMaxThreadCount(1);
    connect(&m_textRead, &QFutureWatcher<TextRead>::finished, this, &ClipboardService::takeTextRead);
    // A clip recorded just before the program ends still reaches the file.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ClipboardService::waitForIdle);
    const QString path = filePath();
    m_io.start([this, path] {
        LoadResult result = readFile(path);
        {
            QMutexLocker lock(&m_loadMutex);
            m_loadResult = std::move(result);
            m_loadReady = true;
        }
        QMetaObject::invokeMethod(this, &ClipboardService::finishLoad, Qt::QueuedConnection);
    });
}

ClipboardService::~ClipboardService()
{
    m_reader.waitForDone();
    // Without the application its data folder is unknown: the program's own history was
    // written when the application was about to quit.
    if (QCoreApplication::instance())
        waitForIdle();
    else
        m_io.waitForDone();
}

QString ClipboardService::filePath()
{
    return appDataPath() + QStringLiteral("/clipboard.json");
}

bool ClipboardService::isPrivate(const QMimeData &data)
{
    return isPrivateIn(data, data.formats());
}

bool ClipboardService::isPrivateIn(const QMimeData &data, const QStringList &formats)
{
    if (!findFormat(formats, kExcludeFormat).isEmpty())
        return true;
    // A DWORD: 0 keeps the clip out of the history, 1 explicitly allows it.
    const QString history = findFormat(formats, kHistoryFormat);
    if (!history.isEmpty()) {
        const QByteArray value = data.data(history);
        if (value.size() >= 4 && qFromLittleEndian<quint32>(value.constData()) == 0)
            return true;
    }
    const QString hint = findFormat(formats, kPasswordHintFormat);
    return !hint.isEmpty() && data.data(hint).trimmed() == "secret";
}

void ClipboardService::startMonitoring()
{
    if (m_monitoring)
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    connect(clipboard, &QClipboard::dataChanged, this, &ClipboardService::onClipboardChanged);
    m_monitoring = true;
}

void ClipboardService::onClipboardChanged()
{
    // A read of the last clip still on its way is of no use now.
    ++m_change;
    // A new clip: whatever was still being tried for the last one no longer matters. A burst
    // of changes (a program copying in a loop) is read once it settles, so its last clip is
    // the one recorded and the GUI is not held by a read per change; a burst that never ends
    // is still read once a second.
    m_readRetry.stop();
    m_readTries = 0;
    if (!m_settle.isActive())
        m_burst.start();
    if (m_burst.elapsed() < kMaxSettleMs - kSettleMs)
        m_settle.start();
}

void ClipboardService::readSettled()
{
    m_readTries = 0;
    readClip();
}

void ClipboardService::readAgain()
{
    if (++m_readTries < kReadTries)
        m_readRetry.start();
}

void ClipboardService::readClip()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    const QMimeData *data = clipboard->mimeData(QClipboard::Clipboard);
    if (!data)
        return;
    // On Windows every read opens the clipboard anew and fails while another program holds it
    // open. A clip without its formats cannot be judged private or not, so nothing is taken
    // from it; and the formats seen before the text must still be there after it, or the
    // text may belong to another clip (or the formats read may have failed). Where the system
    // numbers its clips, the same number before and after the formats, and while the text is
    // read, tells that all of them are of one clip.
    const quint32 sequence = platform::clipboardSequence();
    const QStringList formats = data->formats();
    if (formats.isEmpty()) {
        readAgain();
        return;
    }
    if (isPrivateIn(*data, formats))
        return;
    // A clip of this program is its own text in memory already. Of another program's clip only
    // the beginning is read where the system allows it, and on a thread of the history's own:
    // the toolkit would copy and convert all of it (fifty megabytes: seconds) on this thread.
    if (clipboard->ownsClipboard() || !platform::clipboardReadsInPart()) {
        const QString text = data->text();
        if (data->formats() != formats) {
            readAgain();
            return;
        }
        recordText(text, text.size(), formats);
        return;
    }
    if (platform::clipboardSequence() != sequence) {
        readAgain();
        return;
    }
    m_textRead.setFuture(runOnPool(&m_reader, [sequence, formats, change = m_change] {
        TextRead read;
        read.clip = platform::readClipboardText(kMaxTextChars + 1);
        read.sequence = sequence;
        read.formats = formats;
        read.change = change;
        return read;
    }));
}

void ClipboardService::takeTextRead()
{
    const TextRead read = m_textRead.result();
    if (read.change != m_change)
        return;
    if (read.clip.status != platform::ClipboardTextRead::Read || read.clip.sequence != read.sequence) {
        readAgain();
        return;
    }
    recordText(read.clip.text, read.clip.wholeLength, read.formats);
}

void ClipboardService::recordText(const QString &text, qsizetype length, const QStringList &formats)
{
    if (text.isEmpty()) {
        if (formats.contains(QStringLiteral("text/plain")))
            readAgain();
        return;
    }
    const QString kept = cappedText(text, kMaxTextChars, length);
    if (!m_items.isEmpty() && m_items.first().text == kept)
        return;
    m_items.prepend({currentSecond(), kept});
    while (m_items.size() > kMaxItems)
        m_items.removeLast();
    m_writer.schedule();
    emit itemsChanged();
}

void ClipboardService::removeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    m_items.removeAt(index);
    m_writer.schedule();
    emit itemsChanged();
}

void ClipboardService::clear()
{
    m_items.clear();
    if (!m_loaded)
        m_clearedBeforeLoad = true;
    m_writer.schedule();
    emit itemsChanged();
}

void ClipboardService::copyToClipboard(const QString &text)
{
    // An entry put back on the clipboard is the newest clip again: it moves to the front
    // instead of being recorded a second time, and the clip that comes back through the
    // monitoring then matches the newest entry and adds nothing.
    const auto found = std::find_if(m_items.cbegin(), m_items.cend(),
                                    [&text](const ClipboardItem &item) { return item.text == text; });
    const qsizetype at = m_monitoring && found != m_items.cend() ? found - m_items.cbegin() : -1;
    if (at > 0) {
        ClipboardItem item = m_items.takeAt(at);
        item.time = currentSecond();
        m_items.prepend(item);
        m_writer.schedule();
        emit itemsChanged();
    }
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text, QClipboard::Clipboard);
}

ClipboardService::LoadResult ClipboardService::readFile(const QString &path)
{
    LoadResult result;
    // Through the held data folder, never through a link: a folder swapped for a link to a
    // decoy history would otherwise put clips nobody copied on the page.
    const datafile::StoreFile file = datafile::readStoreFile(path, kMaxFileBytes, QStringLiteral("[Clipboard]"),
                                                             QStringLiteral("剪贴板历史"), QStringLiteral("历史"));
    switch (file.outcome) {
    case platform::LinkFreeRead::Missing:
        return result;
    case platform::LinkFreeRead::TooLarge:
        result.unreadable = true;
        return result;
    case platform::LinkFreeRead::Failed:
        // Not an empty history: what the file holds is unknown, so it is not written over.
        result.refusal = file.problem;
        return result;
    case platform::LinkFreeRead::Read:
        break;
    }
    const QByteArray &content = file.bytes;
    // Only the first 200 entries are kept, so only they are parsed, one at a time: an older
    // file's large clips never stand in memory all at once.
    QList<JsonSpan> elements;
    if (!jsonArrayElements(content, &elements)) {
        result.unreadable = true;
        return result;
    }
    for (const JsonSpan &span : elements) {
        if (result.items.size() >= kMaxItems)
            break;
        QJsonParseError error;
        const QJsonDocument element = QJsonDocument::fromJson(
            "[" + QByteArray::fromRawData(content.constData() + span.first, span.second - span.first) + "]", &error);
        if (error.error != QJsonParseError::NoError) {
            result.items.clear();
            result.unreadable = true;
            return result;
        }
        const QJsonObject object = element.array().at(0).toObject();
        result.items.append({QDateTime::fromString(object.value(QStringLiteral("time")).toString(), Qt::ISODate),
                             cappedText(object.value(QStringLiteral("text")).toString(), kMaxTextChars)});
    }
    return result;
}

void ClipboardService::finishLoad()
{
    LoadResult result;
    {
        QMutexLocker lock(&m_loadMutex);
        if (!m_loadReady)
            return;
        m_loadReady = false;
        result = std::move(m_loadResult);
    }
    m_keepUnreadableFile = result.unreadable;
    m_readRefusal = result.refusal;
    if (!m_readRefusal.isEmpty() && m_told.first(m_readRefusal))
        qWarning().noquote() << QStringLiteral("[Clipboard] %1; 本次运行的剪贴板历史不写入文件").arg(m_readRefusal);
    m_loaded = true;
    if (!m_clearedBeforeLoad) {
        // Clips recorded while the file was read are newer than its entries.
        m_items.append(result.items);
        while (m_items.size() > kMaxItems)
            m_items.removeLast();
    }
    m_writer.setReady();
    emit itemsChanged();
}

void ClipboardService::waitForIdle()
{
    m_io.waitForDone();
    finishLoad();
    m_writer.writeNow();
}

void ClipboardService::writeFile(const QList<ClipboardItem> &items)
{
    const QString path = filePath();
    QString refusal = appDataWriteRefusal(path);
    if (refusal.isEmpty())
        makeAppDataFolder(QFileInfo(path).absolutePath(), &refusal);
    if (!refusal.isEmpty()) {
        if (m_told.first(refusal))
            qWarning().noquote() << QStringLiteral("[Clipboard]") << refusal;
        return;
    }
    // The history the file holds was never read: a write would replace it with this run's clips
    // alone. Said when the load was refused.
    if (!m_readRefusal.isEmpty())
        return;
    if (m_keepUnreadableFile) {
        // A history the program could not read may still matter to the user: it is set
        // aside under a name of its own rather than overwritten.
        QString aside;
        if (!datafile::setAside(path, &aside) && QFileInfo::exists(path))
            return; // keep the memory's change rather than lose the unreadable file
        m_keepUnreadableFile = false;
    }
    QJsonArray array;
    for (const ClipboardItem &item : items)
        array.append(QJsonObject{{QStringLiteral("time"), item.time.toString(Qt::ISODate)},
                                 {QStringLiteral("text"), item.text}});
    // Written beside it and renamed over it while the way to it is held: a link swapped in
    // on the way is refused, never followed.
    QString problem;
    if (!replaceAppDataFile(path, QJsonDocument(array).toJson(QJsonDocument::Compact), &problem) &&
        m_told.first(problem))
        qWarning().noquote() << QStringLiteral("[Clipboard]") << problem;
}

} // namespace kelvoranth

#include "moc_clipboardservice.cpp"
