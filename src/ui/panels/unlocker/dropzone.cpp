#include "ui/panels/unlocker/dropzone.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPair>
#include <QStandardPaths>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "base/givenpath.h"
#include "platform/extendedlengthpath.h"
#include "platform/sessiondrives.h"
#include "ui/theme/theme.h"
#include "ui/widgets/iconhelper.h"

namespace kelvoranth {

namespace {

QString zoneStyleSheet()
{
    return QStringLiteral("QWidget#dropzone {  background: transparent;  border: 2px dashed %1;  border-radius: 8px;}"
                          "QWidget#dropzone:hover {  border: 2px dashed %2;  background: %3;}"
                          "QWidget#dropzone[state=\"dragover\"] {  border: 2px dashed %2;  background: %3;}"
                          // The keyboard focus is a solid frame, apart from the dashed hover.
                          "QWidget#dropzone:focus {  border: 2px solid %2;  background: %3;}"
                          "QLabel#dropzone-icon { background: transparent; }"
                          "QLabel#dropzone-primary {  color: %4;  font-size: 14px;  font-weight: 500;  "
                          "background: transparent;}"
                          "QLabel#dropzone-hint {  color: %5;  font-size: 12px;  background: transparent;}")
        .arg(QLatin1String(theme::slate300()), QLatin1String(theme::accent()), QLatin1String(theme::accentLight()),
             QLatin1String(theme::textPrimary()), QLatin1String(theme::textSecondary()));
}

// The folder a path lies in, as an absolute path.
QString parentFolder(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

// Where a picker opens: the last folder, or the nearest folder above it that still exists. A
// folder that is gone (deleted with the file just unlocked, or a desktop folder that was never
// made) would open the picker elsewhere with the missing folder's name typed in as the file to
// choose, and a user who pressed Enter would be told that file is not found.
QString existingFolderAt(QString folder)
{
    while (!folder.isEmpty()) {
        if (QFileInfo(folder).isDir())
            return folder;
        const QString up = QFileInfo(folder).absolutePath();
        if (up == folder)
            break;
        folder = up;
    }
    return QString();
}

const QString kFolderAction = QStringLiteral("选择文件夹");

// A screen reader meets the zone as a button: its press action opens the file picker, a
// second action the folder picker, each with the key that does the same.
class DropZoneAccessible : public QAccessibleWidget
{
public:
    explicit DropZoneAccessible(DropZone *zone) : QAccessibleWidget(zone, QAccessible::Button) {}

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << pressAction() << kFolderAction;
        return names + QAccessibleWidget::actionNames();
    }
    QString localizedActionName(const QString &name) const override
    {
        return name == kFolderAction ? name : QAccessibleWidget::localizedActionName(name);
    }
    QString localizedActionDescription(const QString &name) const override
    {
        if (name == pressAction())
            return QStringLiteral("选择被占用的文件");
        if (name == kFolderAction)
            return QStringLiteral("选择被占用的文件夹");
        return QAccessibleWidget::localizedActionDescription(name);
    }
    QStringList keyBindingsForAction(const QString &name) const override
    {
        if (name == pressAction())
            return {QStringLiteral("Enter"), QStringLiteral("Space")};
        if (name == kFolderAction)
            return {QStringLiteral("Shift+Enter")};
        return QAccessibleWidget::keyBindingsForAction(name);
    }
    // The action returns at once and the picker opens afterwards, as a button's press does: a
    // screen reader's call (UI Automation's Invoke, an AT-SPI action) waits for the answer,
    // and a modal picker run inside it would hold that call until the picker closed.
    void doAction(const QString &name) override
    {
        auto *zone = static_cast<DropZone *>(widget());
        if (!zone->isEnabled())
            return;
        if (name == pressAction())
            QMetaObject::invokeMethod(zone, &DropZone::pickFiles, Qt::QueuedConnection);
        else if (name == kFolderAction)
            QMetaObject::invokeMethod(zone, &DropZone::pickFolder, Qt::QueuedConnection);
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface *zoneAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("kelvoranth::DropZone") && object && object->isWidgetType())
        return new DropZoneAccessible(static_cast<DropZone *>(object));
    return nullptr;
}

} // namespace

DropZone::DropZone(QWidget *parent) : QWidget(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(zoneAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("dropzone"));
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches it: without a mouse the keys are the only way to name a target.
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(QStringLiteral("拖入文件或文件夹\n左键选择文件,右键选择文件夹"));
    setAccessibleName(QStringLiteral("选择被占用的文件或文件夹"));
    // The tool tip speaks of the mouse; a screen reader reads the keys as well.
    setAccessibleDescription(QStringLiteral("回车或空格选择文件,Shift+回车选择文件夹,Ctrl+V 粘贴路径"));
    // The dashed border and the hover background come from the style sheet.
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_Hover);
    setStyleSheet(zoneStyleSheet());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(6);
    layout->addStretch();
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("dropzone-icon"));
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(
        utils::IconHelper::pixmap(QStringLiteral("misc/upload.svg"), theme::fromHex(theme::slate400()), 36));
    layout->addWidget(icon);
    m_primary = new QLabel(QStringLiteral("拖入文件 / 文件夹到此处"), this);
    m_primary->setObjectName(QStringLiteral("dropzone-primary"));
    m_primary->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_primary);
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("dropzone-hint"));
    m_hint->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_hint);
    layout->addStretch();

    rebuildHintFromMaxFiles();
    setState("idle");
    m_lastFolder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QSize DropZone::sizeHint() const
{
    return QSize(360, 200);
}

QSize DropZone::minimumSizeHint() const
{
    return QSize(200, 140);
}

void DropZone::setPrimaryText(const QString &text)
{
    if (m_primary && m_primary->text() != text)
        m_primary->setText(text);
}

void DropZone::setHintText(const QString &text)
{
    m_hintSet = true;
    if (m_hint && m_hint->text() != text)
        m_hint->setText(text);
}

void DropZone::setMaxFiles(int maximum)
{
    maximum = qMax(1, maximum);
    if (maximum == m_maxFiles)
        return;
    m_maxFiles = maximum;
    if (!m_hintSet)
        rebuildHintFromMaxFiles();
    emit maxFilesChanged(m_maxFiles);
}

void DropZone::rebuildHintFromMaxFiles()
{
    if (m_hint)
        m_hint->setText(QStringLiteral("点击选择 · 右键文件夹 · 支持批量(最多 %1 个)").arg(m_maxFiles));
}

QStringList DropZone::pathsFromText(const QString &text, int *skipped, QList<RefusedPaste> *refusedLines,
                                    QStringList *trimmedBeside)
{
    QStringList paths;
    int refused = 0;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty())
            continue;
        // A relative path would be resolved against this program's working folder, not against
        // anything the user sees; a quoted name keeps its blanks and periods.
        const GivenPath given = takeGivenPath(line, GivenAs::Line);
        if (!given.taken()) {
            ++refused;
            if (refusedLines) {
                QString shown = line;
                if (shown.endsWith(QLatin1Char('\r')))
                    shown.chop(1);
                refusedLines->append({shown, given.refusal});
            }
            continue;
        }
        paths.append(given.path);
        if (!trimmedBeside)
            continue;
        // The white space the line ended with (a blank, U+00A0, U+3000) was left out: an entry
        // whose name has it is another entry, which the user may have meant.
        QString beside;
        if (given.endTrimmed) {
            QString ended = line;
            while (ended.endsWith(QLatin1Char('\n')) || ended.endsWith(QLatin1Char('\r')))
                ended.chop(1);
            qsizetype end = ended.size();
            while (end > 0 && ended.at(end - 1).isSpace())
                --end;
            const QString withEnd = given.path + ended.mid(end);
            if (!ended.trimmed().startsWith(QLatin1String("file:"), Qt::CaseInsensitive) &&
                platform::spelledEntry(withEnd) != platform::SpelledEntry::Missing)
                beside = withEnd;
        }
        trimmedBeside->append(beside);
    }
    if (skipped)
        *skipped = refused;
    return paths;
}

bool DropZone::acceptsMime(const QMimeData *mime) const
{
    if (!mime || !mime->hasUrls())
        return false;
    const QList<QUrl> urls = mime->urls();
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); });
}

QStringList DropZone::extractLocalPaths(const QMimeData *mime) const
{
    QStringList paths;
    if (!mime)
        return paths;
    for (const QUrl &url : mime->urls()) {
        // A '#' or '?' in a file's name is escaped in its address; unescaped, the address names
        // another file, its fragment or query left out.
        if (!url.isLocalFile() || url.hasFragment() || url.hasQuery())
            continue;
        const GivenPath given = takeGivenPath(url.toLocalFile());
        if (given.taken())
            paths.append(given.path);
    }
    return paths;
}

void DropZone::setState(const QByteArray &state)
{
    setProperty("state", QString::fromLatin1(state));
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void DropZone::deliver(QStringList paths)
{
    if (paths.size() > m_maxFiles) {
        emit tooManyFiles(static_cast<int>(paths.size()), m_maxFiles);
        paths = paths.mid(0, m_maxFiles);
    }
    emit filesDropped(paths);
}

void DropZone::pickFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("选择被占用的文件夹"),
                                                             existingFolderAt(m_lastFolder), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty()) {
        m_lastFolder = parentFolder(QDir::cleanPath(folder));
        emit filesDropped({folder});
    }
}

void DropZone::pickFiles()
{
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QStringLiteral("选择被占用的文件"), existingFolderAt(m_lastFolder), QStringLiteral("所有文件 (*.*)"));
    if (!files.isEmpty()) {
        m_lastFolder = parentFolder(files.first());
        deliver(files);
    }
}

void DropZone::pastePaths()
{
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    if (!mime)
        return;
    QStringList paths;
    QStringList trimmedBeside;
    int skipped = 0;
    QList<RefusedPaste> refused;
    if (mime->hasUrls()) {
        paths = extractLocalPaths(mime);
        skipped = static_cast<int>(mime->urls().size() - paths.size());
        for (const QUrl &url : mime->urls()) {
            if (!url.isLocalFile()) {
                refused.append({url.toDisplayString(), QStringLiteral("不是本机的文件或文件夹")});
                continue;
            }
            if (url.hasFragment() || url.hasQuery()) {
                refused.append({url.toString(), QStringLiteral("不是本机文件的地址")});
                continue;
            }
            const GivenPath given = takeGivenPath(url.toLocalFile());
            if (!given.taken())
                refused.append({url.toLocalFile(), given.refusal});
        }
    } else if (mime->hasText()) {
        paths = pathsFromText(mime->text(), &skipped, &refused, &trimmedBeside);
    }
    QHash<QString, QString> beside;
    for (qsizetype i = 0; i < trimmedBeside.size() && i < paths.size(); ++i) {
        if (!trimmedBeside.at(i).isEmpty())
            beside.insert(paths.at(i), trimmedBeside.at(i));
    }
    // What the user copied names a drive of the user's logon session, which this elevated program
    // does not share: a letter that is no drive here, or another one, is refused with its reason.
    QList<QPair<QString, QString>> driveRefused;
    for (auto it = paths.begin(); it != paths.end();) {
        const QString why = platform::sessionDriveRefusal(*it);
        if (why.isEmpty()) {
            ++it;
            continue;
        }
        driveRefused.append({*it, why});
        it = paths.erase(it);
    }
    for (const auto &[path, why] : std::as_const(driveRefused))
        emit pasteRefused(path, why, static_cast<int>(paths.size()));
    if (skipped > 0 || (paths.isEmpty() && driveRefused.isEmpty()))
        emit pasteSkipped(skipped, static_cast<int>(paths.size()), refused);
    for (const QString &path : std::as_const(paths)) {
        if (beside.contains(path))
            emit pastedTrimmedBeside(path, beside.value(path));
    }
    if (!paths.isEmpty())
        deliver(paths);
}

void DropZone::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        pickFolder();
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        pickFiles();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void DropZone::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste)) {
        pastePaths();
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (modifiers == Qt::ShiftModifier) {
            pickFolder();
            event->accept();
            return;
        }
        if (modifiers == Qt::NoModifier) {
            pickFiles();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Space:
        if (modifiers == Qt::NoModifier) {
            pickFiles();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void DropZone::dragEnterEvent(QDragEnterEvent *event)
{
    if (!acceptsMime(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setState("dragover");
}

void DropZone::dragMoveEvent(QDragMoveEvent *event)
{
    if (acceptsMime(event->mimeData()))
        event->acceptProposedAction();
}

void DropZone::dragLeaveEvent(QDragLeaveEvent *event)
{
    setState("idle");
    event->accept();
}

void DropZone::dropEvent(QDropEvent *event)
{
    setState("idle");
    const QStringList paths = extractLocalPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    deliver(paths);
}

} // namespace kelvoranth

#include "moc_dropzone.cpp"
