#include "services/clipboardservice.h"

#include <QClipboard>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>

#include "base/appfolders.h"
#include "platform/linkfreepath.h"

namespace kelvoranth {

namespace {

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
    load();
}

QString ClipboardService::filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/clipboard.json");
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
    // A new clip: whatever was still being tried for the last one no longer matters.
    m_readRetry.stop();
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
    // text may belong to another clip (or the formats read may have failed).
    const QStringList formats = data->formats();
    if (formats.isEmpty()) {
        readAgain();
        return;
    }
    if (isPrivateIn(*data, formats))
        return;
    const QString text = data->text();
    if (data->formats() != formats) {
        readAgain();
        return;
    }
    if (text.isEmpty()) {
        if (formats.contains(QStringLiteral("text/plain")))
            readAgain();
        return;
    }
    if (!m_items.isEmpty() && m_items.first().text == text)
        return;
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    m_items.prepend({now, text});
    while (m_items.size() > kMaxItems)
        m_items.removeLast();
    save();
    emit itemsChanged();
}

void ClipboardService::removeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    m_items.removeAt(index);
    save();
    emit itemsChanged();
}

void ClipboardService::clear()
{
    m_items.clear();
    save();
    emit itemsChanged();
}

void ClipboardService::copyToClipboard(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text, QClipboard::Clipboard);
}

void ClipboardService::load()
{
    m_items.clear();
    QFile file(filePath());
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_keepUnreadableFile = true;
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        m_keepUnreadableFile = true;
        return;
    }
    const QJsonArray array = document.array();
    for (const QJsonValue &value : array) {
        if (m_items.size() >= kMaxItems)
            break;
        const QJsonObject object = value.toObject();
        m_items.append({QDateTime::fromString(object.value(QStringLiteral("time")).toString(), Qt::ISODate),
                        object.value(QStringLiteral("text")).toString()});
    }
}

void ClipboardService::save()
{
    const QString path = filePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (const QString link = platform::linkOnPath(path, appDataPath()); !link.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[Clipboard]") << platform::linkRefusal(path, link);
        return;
    }
    if (m_keepUnreadableFile) {
        // A history the program could not read may still matter to the user: it is set
        // aside under a name of its own rather than overwritten.
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString aside = path + QStringLiteral(".corrupt-") + stamp;
        for (int n = 2; QFileInfo::exists(aside); ++n)
            aside = path + QStringLiteral(".corrupt-%1-%2").arg(stamp).arg(n);
        if (!QFile::rename(path, aside) && QFileInfo::exists(path))
            return; // keep the memory's change rather than lose the unreadable file
        m_keepUnreadableFile = false;
    }
    QJsonArray array;
    for (const ClipboardItem &item : m_items)
        array.append(QJsonObject{{QStringLiteral("time"), item.time.toString(Qt::ISODate)},
                                 {QStringLiteral("text"), item.text}});
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
    // A link planted while the file was written is refused as well.
    if (const QString link = platform::linkOnPath(path, appDataPath()); !link.isEmpty()) {
        file.cancelWriting();
        qWarning().noquote() << QStringLiteral("[Clipboard]") << platform::linkRefusal(path, link);
        return;
    }
    file.commit();
}

} // namespace kelvoranth

#include "moc_clipboardservice.cpp"
