#pragma once
// The drop channel between the desktop program (the broker, server end) and the drop host
// (client end): one compact JSON object per line, each ended by a line feed. The broker sends
// "geometry" messages that place the host's overlay; the host first proves with "key" that
// the broker started it, then sends "paths" after a drop or a pick.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace kelvoranth::drop {

inline constexpr char kChannelName[] = "kelvoranth-drop-v1";
// The environment variable that carries the one-time key to the host the broker starts.
inline constexpr char kKeyVariable[] = "KELVORANTH_DROP_KEY";
// The longest unfinished line the broker keeps; one byte more aborts the connection.
inline constexpr qsizetype kMaxPendingLineBytes = 262144;
// What a connection that has not yet proved its key may send before its key line ends: a key
// message is under 100 bytes.
inline constexpr qsizetype kMaxKeyLineBytes = 128;

// Where the overlay lies and whether it shows. The hidden form is all zero, not visible and
// no colour, which is also what a default-constructed value holds.
struct Geometry {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool visible = false;
    QString bg;

    bool operator==(const Geometry &other) const
    {
        return x == other.x && y == other.y && w == other.w && h == other.h && visible == other.visible &&
               bg == other.bg;
    }
    bool operator!=(const Geometry &other) const { return !(*this == other); }
};

// The geometry message as compact JSON, without the line feed.
QByteArray encodeGeometry(const Geometry &geometry);
// A geometry message's fields as the host reads them: missing or mistyped numbers are 0,
// a missing "visible" is false, a missing "bg" is empty.
Geometry decodeGeometry(const QJsonObject &message);

// The paths message as compact JSON, without the line feed.
QByteArray encodePaths(const QStringList &paths);
// The paths of a paths message as received: only the entries that are non-empty strings,
// in order. Anything else in the array (numbers, objects, empty strings) is left out.
QStringList decodePaths(const QJsonObject &message);

// The key message the host sends first, as compact JSON without the line feed.
QByteArray encodeKey(const QByteArray &key);
// The key a key message carries; empty for any other line.
QByteArray decodeKey(const QJsonObject &message);
// A fresh random key (64 hexadecimal digits from the system's random source).
QByteArray newKey();
// Compares two keys in time independent of where they differ; empty keys never match.
bool keysMatch(const QByteArray &a, const QByteArray &b);

// Which paths a drop may bring. A drop host runs unelevated, and another program of the user
// may take its place: what it sends is taken only when it names a file on a local drive by its
// full path. Windows rules: "X:\…" or "X:/…", no UNC, device or "\\?\" prefix, no "." or ".."
// step, no stream after a name (a second ":"), no device name (CON, NUL, COM1, …) as a step.
// Where the host's paths are POSIX ones (the stand-in), "/…" without "//" at its start and no
// "." or ".." step is taken as well. Never with control or bidi formatting characters.
enum class PathRules { Windows, WindowsAndPosix };
PathRules hostPathRules();
bool isAcceptablePath(const QString &path, PathRules rules = hostPathRules());

// The "type" of a line, and its object; an empty type for a line that is no JSON object.
QString messageType(const QByteArray &line, QJsonObject *object);

// Collects what arrives on a connection and hands out its complete lines in order.
class LineBuffer
{
public:
    void append(const QByteArray &data) { m_pending += data; }
    // Takes the next complete line (without its line feed); false when none is complete.
    bool takeLine(QByteArray *line);
    // Bytes held that are not yet a complete line.
    qsizetype pendingBytes() const { return m_pending.size(); }
    void clear() { m_pending.clear(); }

private:
    QByteArray m_pending;
};

} // namespace kelvoranth::drop
