/*
 * Keeps each registry hive as a tree in memory, backed by a JSON file that several processes can
 * share. Access goes through withHive(), which takes the process mutex and then the hive's file
 * lock, rereads the file if it changed, runs the callback and saves after a write. A write batch
 * holds the mutex and the locks across calls and saves the changed hives once, at its end. Callers
 * announce a change themselves with noteChange() after writing: it fires matching watches here and
 * appends to a log that a polling thread in other processes reads.
 */
#include "registry_store.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <winreg.h>

#include "filelock.h"
#include "kr_standin.h"
#include "lasting.h"
#include "utf16le.h"

namespace krstandin::reg {

namespace {

// A cached tree with the size, time and inode of the file it was read from, by which refresh()
// tells whether it is still current.
struct Hive {
    std::unique_ptr<Node> root;
    struct timespec mtime {};
    // -1 means that there was no file. `loaded` separates that state from a hive not looked at
    // yet.
    off_t size = -1;
    ino_t inode = 0;
    bool loaded = false;
};

// Built on first use (other translation units may reach the registry during static
// initialisation) and never destroyed (the change-log poller thread may still run while
// statics are torn down).
std::recursive_mutex &registryMutex()
{
    // Recursive because a thread that holds it through a write batch enters withHive() and
    // noteChange() again.
    static auto *mutex = new std::recursive_mutex; // guards hives, watches and the log offset
    return *mutex;
}
std::map<QString, Hive> &hives()
{
    static auto *map = new std::map<QString, Hive>;
    return *map;
}
#define g_mutex registryMutex()
#define g_hives hives()

struct WatchEntry {
    Location location;
    bool subtree;
    DWORD filter;
    // Copied out and called after the mutex of the function that fires it is released.
    std::function<void()> fire;
};
std::map<WatchId, WatchEntry> &watches()
{
    static auto *map = new std::map<WatchId, WatchEntry>;
    return *map;
}
#define g_watches watches()
WatchId g_nextWatch = 1;
qint64 g_logOffset = -1; // how far this process has read the change log

// The open write batch (guarded by the registry mutex, which the batch holds): the hives it
// keeps locked and those it changed.
struct Batch {
    // Number of nested batches; the hives are saved when it returns to 0.
    int depth = 0;
    std::map<QString, std::unique_ptr<FileLock>> locks;
    std::set<QString> changed;
};
krstandin::Lasting<Batch> g_batch;
std::atomic<bool> g_pollerStarted{false};

QString registryFolder()
{
    return root() + QStringLiteral("/registry");
}
QString hiveFile(const QString &hive)
{
    return registryFolder() + QLatin1Char('/') + hive + QStringLiteral(".json");
}
QString changeLog()
{
    return registryFolder() + QStringLiteral("/changes.log");
}

// Missing fields take defaults (empty name, time 0, flag false), which is why nodeToJson() can
// leave the flag out when it is not set.
std::unique_ptr<Node> nodeFromJson(const QJsonObject &object)
{
    auto node = std::make_unique<Node>();
    node->name = object.value(QStringLiteral("name")).toString();
    node->lastWrite = static_cast<qint64>(object.value(QStringLiteral("w")).toDouble());
    node->administratorsOnly = object.value(QStringLiteral("a")).toBool();
    for (const auto &v : object.value(QStringLiteral("values")).toArray()) {
        const QJsonObject vo = v.toObject();
        node->values.push_back(Value{vo.value(QStringLiteral("n")).toString(),
                                     static_cast<DWORD>(vo.value(QStringLiteral("t")).toDouble()),
                                     QByteArray::fromBase64(vo.value(QStringLiteral("d")).toString().toLatin1())});
    }
    for (const auto &k : object.value(QStringLiteral("keys")).toArray()) {
        auto child = nodeFromJson(k.toObject());
        // The map key is not stored but derived from the name. It must be in lower case, as
        // Node::child() searches that way.
        const QString key = child->name.toLower();
        node->children[key] = std::move(child);
    }
    return node;
}

QJsonObject nodeToJson(const Node &node)
{
    QJsonObject object;
    object.insert(QStringLiteral("name"), node.name);
    // JSON numbers are doubles, exact up to 2^53, far above any present time in milliseconds.
    object.insert(QStringLiteral("w"), static_cast<double>(node.lastWrite));
    if (node.administratorsOnly)
        object.insert(QStringLiteral("a"), true);
    QJsonArray values;
    for (const Value &v : node.values)
        values.append(QJsonObject{{QStringLiteral("n"), v.name},
                                  {QStringLiteral("t"), static_cast<double>(v.type)},
                                  {QStringLiteral("d"), QString::fromLatin1(v.data.toBase64())}});
    object.insert(QStringLiteral("values"), values);
    QJsonArray keys;
    for (const auto &entry : node.children)
        keys.append(nodeToJson(*entry.second));
    object.insert(QStringLiteral("keys"), keys);
    return object;
}

// Reloads the hive when another process (or a reset) changed its file.
void refresh(const QString &name, Hive &hive)
{
    struct stat st {};
    const QByteArray path = QFile::encodeName(hiveFile(name));
    if (::stat(path.constData(), &st) != 0) {
        // Without a file the hive is empty, but the tree is replaced only on the first look or
        // when a file existed before. Otherwise keys that an open batch has not saved yet would be
        // lost.
        if (!hive.loaded || hive.size != -1) {
            hive.root = std::make_unique<Node>();
            hive.size = -1;
            hive.loaded = true;
        }
        return;
    }
    // All the marks equal means the tree is current. This also keeps a batch's unsaved changes,
    // since the file stays the same until the batch ends. Past this point the tree is replaced and
    // old node pointers become invalid.
    if (hive.loaded && hive.size == st.st_size && hive.inode == st.st_ino && hive.mtime.tv_sec == st.st_mtim.tv_sec &&
        hive.mtime.tv_nsec == st.st_mtim.tv_nsec)
        return;
    QFile file(hiveFile(name));
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
        hive.root = doc.isObject() ? nodeFromJson(doc.object()) : std::make_unique<Node>();
    } else {
        hive.root = std::make_unique<Node>();
    }
    hive.size = st.st_size;
    hive.inode = st.st_ino;
    hive.mtime = st.st_mtim;
    hive.loaded = true;
}

void save(const QString &name, Hive &hive)
{
    // QSaveFile writes a temporary file and puts it in place on commit, so a reader finds the old
    // or the new content but no half-written file.
    QSaveFile file(hiveFile(name));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(nodeToJson(*hive.root)).toJson(QJsonDocument::Compact));
    if (!file.commit())
        return;
    struct stat st {};
    // Takes the marks of the file just written, so that the next refresh() does not reread this
    // process's own change.
    if (::stat(QFile::encodeName(hiveFile(name)).constData(), &st) == 0) {
        hive.size = st.st_size;
        hive.inode = st.st_ino;
        hive.mtime = st.st_mtim;
    }
}

// Compares whole parts: Software\A\B is under Software\A, Software\AB is not. A path is under
// itself, and an empty prefix covers the whole hive.
bool isUnder(const QStringList &path, const QStringList &prefix)
{
    if (path.size() < prefix.size())
        return false;
    for (int i = 0; i < prefix.size(); ++i)
        if (path.at(i).compare(prefix.at(i), Qt::CaseInsensitive) != 0)
            return false;
    return true;
}

// Fires (and drops) the watches a change of `location` concerns.
void dispatch(const Location &location, bool nameChange)
{
    // Callbacks are gathered under the lock and run after it, so a callback may add a new watch
    // without disturbing the loop.
    std::vector<std::function<void()>> toFire;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        for (auto it = g_watches.begin(); it != g_watches.end();) {
            const WatchEntry &w = it->second;
            // A filter can hold both bits: 0x5 reacts to name changes and to value changes.
            const DWORD wanted = nameChange ? 0x1u /*NAME*/ : 0x4u /*LAST_SET*/;
            const bool sameHive = w.location.hive.compare(location.hive, Qt::CaseInsensitive) == 0;
            // Equal length and a matching prefix together mean the same key.
            const bool exact =
                sameHive && w.location.path.size() == location.path.size() && isUnder(location.path, w.location.path);
            const bool below = sameHive && w.subtree && isUnder(location.path, w.location.path);
            if ((w.filter & wanted) && (exact || below)) {
                toFire.push_back(w.fire);
                // Erased before it fires, so a second change cannot fire the same watch again.
                it = g_watches.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &fire : toFire)
        fire();
}

// Reads lines another process appended to the change log since the last look.
void pollChangeLog()
{
    std::vector<std::pair<Location, bool>> changes;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        // Nothing appended: one look at the size, without opening the file.
        const QFileInfo info(changeLog());
        if (g_logOffset >= 0 && info.exists() && info.size() == g_logOffset)
            return;
        QFile file(changeLog());
        if (!file.open(QIODevice::ReadOnly))
            return;
        // On the first look, or when the log has become shorter than the offset, reading starts at
        // the present end and older lines are passed over.
        if (g_logOffset < 0 || g_logOffset > file.size())
            g_logOffset = file.size();
        if (file.size() == g_logOffset)
            return;
        file.seek(g_logOffset);
        const QByteArray data = file.readAll();
        // A last line without its newline is left for the next look. With "a\nbc" read, the
        // newline is at 1 and the offset moves by 2, to the "b".
        const int lastNewline = data.lastIndexOf('\n');
        if (lastNewline < 0)
            return;
        g_logOffset += lastNewline + 1;
        const QByteArray own = QByteArray::number(static_cast<qint64>(::getpid()));
        for (const QByteArray &line : data.left(lastNewline).split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            // This process's own changes were already dispatched by noteChange(); taking them from
            // the log too would fire watches twice. Lines with too few fields are skipped.
            if (fields.size() < 4 || fields.at(0) == own)
                continue;
            Location location;
            location.hive = QString::fromUtf8(fields.at(1));
            location.path = QString::fromUtf8(fields.at(2)).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
            changes.emplace_back(location, fields.at(3) == "name");
        }
    }
    for (const auto &change : changes)
        dispatch(change.first, change.second);
}

void startPoller()
{
    // exchange() returns the old value, so just the first caller starts the thread, which then
    // runs until the process ends.
    if (g_pollerStarted.exchange(true))
        return;
    std::thread([] {
        for (;;) {
            // Often enough for a watcher in another process, rarely enough to cost nothing
            // while the program waits in the tray.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            bool any = false;
            {
                std::lock_guard<std::recursive_mutex> lock(g_mutex);
                // Without watches the log is not looked at.
                any = !g_watches.empty();
            }
            if (any)
                pollChangeLog();
        }
    }).detach();
}

} // namespace

Node *Node::child(const QString &childName) const
{
    const auto it = children.find(childName.toLower());
    return it == children.end() ? nullptr : it->second.get();
}

// The returned pointer is valid until the list of values changes or the hive is reloaded.
Value *Node::value(const QString &valueName)
{
    for (Value &v : values)
        if (v.name.compare(valueName, Qt::CaseInsensitive) == 0)
            return &v;
    return nullptr;
}

QString Location::text() const
{
    return path.isEmpty() ? hive : hive + QLatin1Char('\\') + path.join(QLatin1Char('\\'));
}

void withHive(const QString &hive, Access access, const std::function<void(Node &)> &fn)
{
    // The mutex is taken before the file lock. A batch keeps the same order, so two threads cannot
    // wait for each other.
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    const QString lockPath = registryFolder() + QLatin1Char('/') + hive + QStringLiteral(".lock");
    const bool batched = g_batch->depth > 0;
    // A batch keeps the hive's lock from its first write to its end (a second lock of this
    // process on the same file would wait for the first).
    if (batched && access == Access::Write && !g_batch->locks.count(hive))
        g_batch->locks.emplace(hive, std::make_unique<FileLock>(lockPath, true));
    std::unique_ptr<FileLock> fileLock;
    // Inside a batch, a hive that has not been written yet is locked for this call only; after its
    // first write the batch's lock covers reads as well.
    if (!batched || !g_batch->locks.count(hive))
        fileLock = std::make_unique<FileLock>(lockPath, access == Access::Write);
    Hive &h = g_hives[hive];
    // Done under the file lock, so that a write builds on the latest state saved by other
    // processes.
    refresh(hive, h);
    // Node references must not be kept beyond the callback, since a later refresh() can replace
    // the tree.
    fn(*h.root);
    if (access != Access::Write)
        return;
    // Saving waits for the end of the batch, so many writes to one hive cost one file write.
    if (batched)
        g_batch->changed.insert(hive);
    else
        save(hive, h);
}

} // namespace krstandin::reg

namespace krstandin {

// The mutex stays locked until the destructor, so other threads wait for the whole batch. The
// object must be destroyed on the thread that made it.
RegistryWriteBatch::RegistryWriteBatch()
{
    reg::registryMutex().lock();
    ++reg::g_batch->depth;
}

RegistryWriteBatch::~RegistryWriteBatch()
{
    // An inner batch only lowers the count; the outermost one saves.
    if (--reg::g_batch->depth == 0) {
        for (const QString &hive : reg::g_batch->changed)
            reg::save(hive, reg::hives()[hive]);
        reg::g_batch->changed.clear();
        // Released after the saves, or another process could write in between and have its changes
        // overwritten.
        reg::g_batch->locks.clear();
    }
    reg::registryMutex().unlock();
}

} // namespace krstandin

namespace krstandin::reg {

// An empty path returns the root itself; a missing part returns null.
Node *find(Node &rootNode, const QStringList &path)
{
    Node *node = &rootNode;
    for (const QString &part : path) {
        node = node->child(part);
        if (!node)
            return nullptr;
    }
    return node;
}

void noteChange(const Location &location, bool nameChange)
{
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        QFile file(changeLog());
        if (file.open(QIODevice::Append)) {
            ::flock(file.handle(), LOCK_EX);
            // One line has process id, hive, path and kind, separated by tabs, such as 4242, HKCU,
            // Software\Demo, value. pollChangeLog() relies on this order.
            const QByteArray line = QByteArray::number(static_cast<qint64>(::getpid())) + '\t' +
                                    location.hive.toUtf8() + '\t' + location.path.join(QLatin1Char('\\')).toUtf8() +
                                    '\t' + (nameChange ? "name" : "value") + '\n';
            file.write(line);
            // Flushed before the lock is released, otherwise the line could reach the file later
            // and mix with another process's line.
            file.flush();
            ::flock(file.handle(), LOCK_UN);
        }
    }
    // Watches of this process are served at once and do not wait for the poller, which skips lines
    // with its own process id.
    dispatch(location, nameChange);
}

WatchId addWatch(const Location &location, bool subtree, DWORD filter, std::function<void()> fire)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (g_logOffset < 0) {
        // Changes made before the first watch are not news.
        QFile file(changeLog());
        g_logOffset = file.exists() ? file.size() : 0;
    }
    // Ids are not reused, so an old id still listed with an open key cannot fire another caller's
    // watch.
    const WatchId id = g_nextWatch++;
    g_watches.emplace(id, WatchEntry{location, subtree, filter, std::move(fire)});
    startPoller();
    return id;
}

// Drops the watch without firing it; an unknown id is ignored.
void removeWatch(WatchId id)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_watches.erase(id);
}

void fireWatch(WatchId id)
{
    std::function<void()> fire;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mutex);
        const auto it = g_watches.find(id);
        if (it == g_watches.end())
            return;
        fire = it->second.fire;
        // Erased under the lock before the call, so a change at the same moment and a closing
        // handle cannot both fire it.
        g_watches.erase(it);
    }
    fire();
}

void resetCache()
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Drops the trees but not the watches; the next withHive() reads the files again.
    g_hives.clear();
    g_logOffset = -1;
}

// Takes long and short hive names in any case: "hkcu\Software\Demo" gives hive HKCU and path
// Software, Demo. The output is written on success only.
bool parseKeyPath(const QString &text, Location *location)
{
    QStringList parts = text.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    const QString first = parts.takeFirst().toUpper();
    QString hive;
    if (first == QLatin1String("HKEY_LOCAL_MACHINE") || first == QLatin1String("HKLM"))
        hive = QStringLiteral("HKLM");
    else if (first == QLatin1String("HKEY_CURRENT_USER") || first == QLatin1String("HKCU"))
        hive = QStringLiteral("HKCU");
    else if (first == QLatin1String("HKEY_USERS") || first == QLatin1String("HKU"))
        hive = QStringLiteral("HKU");
    else if (first == QLatin1String("HKEY_CLASSES_ROOT") || first == QLatin1String("HKCR"))
        hive = QStringLiteral("HKCR");
    else
        return false;
    location->hive = hive;
    location->path = parts;
    return true;
}

bool isStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ || type == REG_LINK;
}

QByteArray utf16FromWide(const BYTE *data, DWORD bytes)
{
    QByteArray out;
    // Bytes that do not fill a whole wchar_t are dropped: with 4-byte units, 10 bytes give 2
    // characters.
    const DWORD count = bytes / sizeof(wchar_t);
    out.reserve(static_cast<int>(count * 2));
    for (DWORD i = 0; i < count; ++i) {
        wchar_t wc;
        // Copied and not cast, because the caller's bytes need not be aligned for wchar_t.
        std::memcpy(&wc, data + i * sizeof(wchar_t), sizeof(wchar_t));
        const uint32_t cp = static_cast<uint32_t>(wc);
        // A character above 0xFFFF becomes two units: for 0x1F600 the rest is 0xF600, giving
        // 0xD83D and 0xDE00. Where wchar_t has 16 bits the pairs are already split and pass
        // through the other branch.
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            utf16le::appendUnit(out, static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            utf16le::appendUnit(out, static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            utf16le::appendUnit(out, static_cast<uint16_t>(cp));
        }
    }
    return out;
}

QByteArray wideFromUtf16(const QByteArray &utf16)
{
    QByteArray out;
    const int units = utf16.size() / 2;
    out.reserve(units * static_cast<int>(sizeof(wchar_t)));
    const auto unitAt = [&utf16](int i) { return utf16le::unitAt(utf16, i); };
    for (int i = 0; i < units; ++i) {
        uint32_t cp = unitAt(i);
        // Joins a high and a low unit again: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
        // 0x1F600. A unit without its partner is passed on unchanged, so such data survives the
        // way there and back.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units) {
            const uint16_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        const wchar_t wc = static_cast<wchar_t>(cp);
        out.append(reinterpret_cast<const char *>(&wc), sizeof(wchar_t));
    }
    return out;
}

} // namespace krstandin::reg
