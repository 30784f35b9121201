// Large-file and duplicate-file scanners against the free tools that do the same job,
// side by side on the same tree, warm cache.
//
//   bench_filescanners [--shape mixed|deep] [--files N] [--size BYTES[K|M|G]] [--seed S]
//                      [--out DIR] [--top N] [--runs R] [--cold-runs R] [--regenerate] [FOLDER]
//
// Without FOLDER it generates a seeded tree under --out (default
// $TMPDIR/kr-bench-filescanners-[deep-]<seed>-<files>-<size>) and keeps it for the next run.
// Shape "mixed" (the default: 40,000 files, 10 GiB, which needs that much free disk and as
// much free memory for a warm cache; pass for example --size 2G for a smaller one) mixes
// small and large files in folders of about 30 files. Shape "deep" is many small files
// (default 80,000, 100 bytes to 256 KiB, --size is not used) in folders of about ten files
// nested up to 28 levels deep, so paths are long and folders many. Both have exact copies
// in groups of two to five, same-size decoys differing in the first, the last or a middle
// byte, hard links, empty files and hidden files and folders. With FOLDER it runs on that
// folder instead.
//
// Each tool runs once to warm the cache, then --runs times (default 5); the median wall
// time counts, with the peak memory of that run (through /usr/bin/time when present,
// Debian package "time") and its processor time (user and system, which a loaded machine
// disturbs less than the wall time: the load average is printed with the figures). Then, when this program may drop the
// page cache (it runs as root and /proc/sys/vm/drop_caches is writable), each tool runs --cold-runs times (default 1; 0
// skips them) after the cache was dropped, and the median of those is the cold figure; otherwise it says that no cold
// figure was taken. The table gives the ratio of our wall time, processor time and peak memory to each tool's, and the
// targets are checked at the end (duplicates: peak at most 2x and wall at most 0.25x `jdupes -r`; largest files: wall
// at most 0.5x `gdu -n`). Our scanners run in a child process of this program like the tools; they also report the scan
// alone (without loading the process and its libraries), which is what the program's user waits for, and the table
// gives the ratio to each tool for both. Duplicates: our scanner, `jdupes -r`, `rdfind`; their groups are compared by
// file identity (hard links are one file for all three). Largest files: our scanner, `gdu -n` (and its JSON export for
// the list), and `find -printf | sort -rn`; their top lists are compared by size, and by path above the cut-off size.
// The last lines are one per tool: `<tool> <wall seconds> <groups or files found>`. Exit code 1 when the results
// disagree.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <random>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "services/duplicatefilescanner.h"
#include "services/largefilescanner.h"

extern char **environ;

using namespace kelvoranth;

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// ---------------------------------------------------------------- tree generator

// xoshiro256**: fast, seeded, good enough for file content.
class Rng
{
public:
    explicit Rng(quint64 seed)
    {
        std::seed_seq seq{static_cast<quint32>(seed), static_cast<quint32>(seed >> 32), 0x6b72u};
        std::array<quint32, 8> words{};
        seq.generate(words.begin(), words.end());
        for (int i = 0; i < 4; ++i)
            s[i] = (quint64(words[2 * i]) << 32) | words[2 * i + 1];
    }
    quint64 next()
    {
        const quint64 result = rotl(s[1] * 5, 7) * 9;
        const quint64 t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl(s[3], 45);
        return result;
    }
    double uniform() { return (next() >> 11) * (1.0 / 9007199254740992.0); }
    quint64 below(quint64 n) { return n ? next() % n : 0; }

private:
    static quint64 rotl(quint64 x, int k) { return (x << k) | (x >> (64 - k)); }
    quint64 s[4];
};

enum class Kind { Original, Copy, Decoy, HardLink, Empty };

struct PlannedFile {
    QString relativePath;
    Kind kind = Kind::Original;
    int source = -1; // the file copied, imitated or linked
    qint64 size = 0;
    qint64 flipAt = -1; // decoys: the byte that differs from the source
    quint64 contentId = 0;
};

// Content of a file: a 16-byte header (content id, size) and then a slice of a random
// pool chosen by the id, so different files differ from their first block on, as real
// files mostly do; decoys change one byte of their source.
class ContentPool
{
public:
    explicit ContentPool(quint64 seed) : m_pool(kPoolBytes)
    {
        Rng rng(seed ^ 0x9e3779b97f4a7c15ull);
        for (size_t i = 0; i + 8 <= m_pool.size(); i += 8) {
            const quint64 v = rng.next();
            std::memcpy(m_pool.data() + i, &v, 8);
        }
    }

    // Writes `size` bytes of content `id` (byte `flipAt` changed) to `fd`.
    bool write(int fd, quint64 id, qint64 size, qint64 flipAt)
    {
        std::vector<char> &buffer = m_buffer;
        buffer.resize(kChunk);
        const size_t start = (id * 0x9e3779b97f4a7c15ull) % (kPoolBytes - kChunk);
        qint64 written = 0;
        while (written < size) {
            const qint64 n = std::min<qint64>(kChunk, size - written);
            const size_t offset = (start + static_cast<size_t>(written) * 7) % (kPoolBytes - kChunk);
            std::memcpy(buffer.data(), m_pool.data() + offset, static_cast<size_t>(n));
            if (written == 0) {
                char header[16];
                std::memcpy(header, &id, 8);
                std::memcpy(header + 8, &size, 8);
                std::memcpy(buffer.data(), header, static_cast<size_t>(std::min<qint64>(16, n)));
            }
            if (flipAt >= written && flipAt < written + n)
                buffer[static_cast<size_t>(flipAt - written)] ^= 0x5a;
            const char *p = buffer.data();
            qint64 left = n;
            while (left > 0) {
                const ssize_t w = ::write(fd, p, static_cast<size_t>(left));
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    return false;
                }
                p += w;
                left -= w;
            }
            written += n;
        }
        return true;
    }

private:
    static constexpr size_t kPoolBytes = 64u * 1024 * 1024;
    static constexpr size_t kChunk = 1024 * 1024;
    std::vector<char> m_pool;
    std::vector<char> m_buffer;
};

enum class Shape { Mixed, Deep };

std::vector<PlannedFile> planTree(Shape shape, int fileCount, qint64 totalBytes, quint64 seed, QStringList *folders)
{
    Rng rng(seed);
    static const char *const kFolderNames[] = {"Documents", "Photos", "Music",  "Videos",  "Downloads", "backup",
                                               "src",       "build",  "assets", "archive", "projects",  "cache",
                                               "data",      "logs",   "old",    "2023",    "2024",      "misc"};
    static const char *const kExtensions[] = {".txt", ".jpg", ".png", ".mp4",  ".zip", ".pdf", ".docx",
                                              ".dll", ".bin", ".log", ".json", ".iso", ".mp3", ".dat"};
    const bool deep = shape == Shape::Deep;
    const int folderCount = std::max(1, fileCount / (deep ? 10 : 30));
    folders->clear();
    folders->append(QString());
    std::vector<int> depth{0};
    for (int i = 1; i < folderCount; ++i) {
        // Mostly below a recent folder, so the tree gets depth as well as breadth. The
        // deep shape mostly nests in the folder made last, down to a limit.
        int parent;
        if (deep) {
            constexpr int kMaxDepth = 28;
            parent = rng.uniform() < 0.85 ? i - 1 : static_cast<int>(rng.below(static_cast<quint64>(i)));
            while (depth[static_cast<size_t>(parent)] >= kMaxDepth)
                parent = static_cast<int>(rng.below(static_cast<quint64>(i)));
        } else {
            parent = rng.uniform() < 0.7 ? std::max(0, i - 1 - static_cast<int>(rng.below(8)))
                                         : static_cast<int>(rng.below(static_cast<quint64>(i)));
        }
        depth.push_back(depth[static_cast<size_t>(parent)] + 1);
        QString name = QString::fromLatin1(kFolderNames[rng.below(std::size(kFolderNames))]) + QString::number(i);
        if (rng.uniform() < 0.04)
            name.prepend(QLatin1Char('.'));
        const QString &base = folders->at(parent);
        folders->append(base.isEmpty() ? name : base + QLatin1Char('/') + name);
    }

    std::vector<PlannedFile> files(static_cast<size_t>(fileCount));
    std::vector<int> originals;
    double rawTotal = 0;
    for (int i = 0; i < fileCount; ++i) {
        PlannedFile &file = files[static_cast<size_t>(i)];
        QString name = QStringLiteral("file%1").arg(i, 6, 10, QLatin1Char('0')) +
                       QString::fromLatin1(kExtensions[rng.below(std::size(kExtensions))]);
        if (rng.uniform() < 0.05)
            name.prepend(QLatin1Char('.'));
        const QString &folder = folders->at(static_cast<int>(rng.below(static_cast<quint64>(folders->size()))));
        file.relativePath = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
        file.contentId = static_cast<quint64>(i) + 1;

        const double roll = rng.uniform();
        const bool haveSources = originals.size() > 10;
        if (roll < 0.02) {
            file.kind = Kind::Empty;
        } else if (haveSources && roll < 0.03) {
            file.kind = Kind::HardLink;
            file.source = originals[rng.below(originals.size())];
        } else if (haveSources && roll < 0.13) {
            file.kind = Kind::Copy;
            // Now and then copy a copy's source again: groups of three to five.
            file.source = originals[originals.size() - 1 - rng.below(std::min<size_t>(originals.size(), 40))];
        } else if (haveSources && roll < 0.17) {
            file.kind = Kind::Decoy;
            file.source = originals[rng.below(originals.size())];
        } else {
            file.kind = Kind::Original;
            const double u = rng.uniform();
            double lo, hi;
            if (deep) {
                lo = u < 0.9 ? 100 : 16.0 * 1024;
                hi = u < 0.9 ? 16.0 * 1024 : 256.0 * 1024;
            } else if (u < 0.65) {
                lo = 100;
                hi = 16.0 * 1024;
            } else if (u < 0.93) {
                lo = 16.0 * 1024;
                hi = 512.0 * 1024;
            } else if (u < 0.99) {
                lo = 1024.0 * 1024;
                hi = 32.0 * 1024 * 1024;
            } else {
                lo = 32.0 * 1024 * 1024;
                hi = 1024.0 * 1024 * 1024;
            }
            file.size = static_cast<qint64>(std::exp(std::log(lo) + rng.uniform() * (std::log(hi) - std::log(lo))));
            originals.push_back(i);
        }
    }
    // Scale the big originals (and with them their copies and decoys) so that all bytes
    // written come to the total asked for; small files keep their sizes, so equal sizes
    // among them stay as common as on a real disk. Only when the small files alone
    // exceed the total is everything scaled.
    constexpr qint64 kScaledFrom = 1024 * 1024;
    std::vector<int> weight(files.size(), 0);
    for (const PlannedFile &file : files) {
        if (file.kind == Kind::Copy || file.kind == Kind::Decoy)
            ++weight[static_cast<size_t>(file.source)];
    }
    double smallTotal = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].kind != Kind::Original)
            continue;
        const double bytes = static_cast<double>(files[i].size) * (1 + weight[i]);
        (files[i].size >= kScaledFrom ? rawTotal : smallTotal) += bytes;
    }
    // The deep shape keeps its small sizes as they are.
    const bool scaleAll = !deep && (smallTotal >= static_cast<double>(totalBytes) || rawTotal <= 0);
    const double scale = scaleAll ? static_cast<double>(totalBytes) / std::max(1.0, smallTotal + rawTotal)
                                  : (static_cast<double>(totalBytes) - smallTotal) / rawTotal;
    for (PlannedFile &file : files) {
        if (!deep && file.kind == Kind::Original && (scaleAll || file.size >= kScaledFrom))
            file.size = std::max<qint64>(1, static_cast<qint64>(static_cast<double>(file.size) * scale));
    }
    for (size_t i = 0; i < files.size(); ++i) {
        PlannedFile &file = files[i];
        if (file.kind == Kind::Copy || file.kind == Kind::Decoy || file.kind == Kind::HardLink) {
            const PlannedFile &source = files[static_cast<size_t>(file.source)];
            file.size = source.size;
            file.contentId = source.contentId;
        }
        if (file.kind == Kind::Decoy) {
            const double where = rng.uniform();
            file.flipAt = where < 0.4 ? 0 : where < 0.8 ? file.size - 1 : file.size / 2;
        }
    }
    return files;
}

bool generateTree(const QString &root, Shape shape, int fileCount, qint64 totalBytes, quint64 seed)
{
    QStringList folders;
    const std::vector<PlannedFile> files = planTree(shape, fileCount, totalBytes, seed, &folders);
    QDir(root).removeRecursively();
    for (const QString &folder : std::as_const(folders)) {
        if (!QDir().mkpath(root + QLatin1Char('/') + folder)) {
            out() << "cannot create " << root << '/' << folder << Qt::endl;
            return false;
        }
    }
    ContentPool pool(seed);
    qint64 written = 0;
    QElapsedTimer timer;
    timer.start();
    for (const PlannedFile &file : files) {
        const QByteArray path = QFile::encodeName(root + QLatin1Char('/') + file.relativePath);
        if (file.kind == Kind::HardLink) {
            const QByteArray target =
                QFile::encodeName(root + QLatin1Char('/') + files[static_cast<size_t>(file.source)].relativePath);
            if (::link(target.constData(), path.constData()) != 0) {
                out() << "cannot link " << path << ": " << std::strerror(errno) << Qt::endl;
                return false;
            }
            continue;
        }
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            out() << "cannot create " << path << ": " << std::strerror(errno) << Qt::endl;
            return false;
        }
        const qint64 size = file.kind == Kind::Empty ? 0 : file.size;
        const bool ok = pool.write(fd, file.contentId, size, file.flipAt);
        ::close(fd);
        if (!ok) {
            out() << "cannot write " << path << ": " << std::strerror(errno) << Qt::endl;
            return false;
        }
        written += size;
    }
    int copies = 0, decoys = 0, links = 0, empties = 0;
    for (const PlannedFile &file : files) {
        copies += file.kind == Kind::Copy;
        decoys += file.kind == Kind::Decoy;
        links += file.kind == Kind::HardLink;
        empties += file.kind == Kind::Empty;
    }
    out() << "generated " << files.size() << " files in " << folders.size() << " folders, "
          << QString::number(written / 1048576.0, 'f', 0) << " MiB, in " << timer.elapsed() / 1000.0 << " s (" << copies
          << " copies, " << decoys << " decoys, " << links << " hard links, " << empties << " empty)" << Qt::endl;
    return true;
}

// ---------------------------------------------------------------- running the tools

struct Measurement {
    bool ok = false;
    double seconds = 0;
    // Processor time, user and system, of the tool and all it waited for: on a machine
    // others load as well, wall times say more about the moment than this does.
    double cpuSeconds = 0;
    long peakKiB = 0;
    int exitCode = -1;
};

double now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Runs a program with its output to a file and its errors discarded; wall time from
// start to reaped, peak memory from the kernel's accounting of the child (and of the
// children it waited for, for pipelines run by a shell).
Measurement runMeasured(const QStringList &toolCommand, const QString &outputFile)
{
    Measurement m;
    // The kernel's peak for a child started from this process starts at this process's
    // own peak (the child begins life in a copy of it), so the peak is taken through
    // GNU time when it is there: its child starts from a process of a few hundred KiB.
    static const QString timeProgram = QStringLiteral("/usr/bin/time");
    const bool viaTime = QFileInfo(timeProgram).isExecutable();
    const QString peakFile = outputFile + QStringLiteral(".peak");
    QStringList command = toolCommand;
    if (viaTime)
        command = QStringList{timeProgram, QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), peakFile} +
                  toolCommand;
    std::vector<QByteArray> args;
    for (const QString &arg : command)
        args.push_back(QFile::encodeName(arg));
    std::vector<char *> argv;
    for (QByteArray &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray outPath = QFile::encodeName(outputFile);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const double start = now();
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        out() << "cannot start " << command.first() << ": " << std::strerror(rc) << Qt::endl;
        return m;
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            return m;
    }
    m.seconds = now() - start;
    m.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.peakKiB = usage.ru_maxrss;
    if (viaTime) {
        QFile peak(peakFile);
        if (peak.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = peak.readAll().trimmed().split('\n');
            m.peakKiB = lines.last().trimmed().toLong();
        }
    }
    m.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m.ok = m.exitCode == 0;
    return m;
}

struct ToolResult {
    QString name;
    QString job;             // "duplicates" or "largest"
    Measurement median;      // the run of median wall time
    double scanSeconds = -1; // ours: the scan alone, without starting the process (median)
    double coldSeconds = -1; // median wall time after the page cache was dropped
    int found = 0;
    bool available = true;
};

// Whether the page cache may be dropped: only root may, through the kernel's switch.
bool mayDropCaches()
{
    return ::geteuid() == 0 && ::access("/proc/sys/vm/drop_caches", W_OK) == 0;
}

// Writes dirty pages out, then drops clean cached pages, folder entries and inodes.
bool dropCaches()
{
    ::sync();
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, "3\n", 2) == 2;
    ::close(fd);
    return ok;
}

// Our child modes end their output with "elapsed <seconds>".
double scanSecondsIn(const QString &outputFile)
{
    QFile file(outputFile);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray all = file.readAll();
    const int at = all.lastIndexOf("\nelapsed ");
    if (at < 0)
        return -1;
    return all.mid(at + 9).trimmed().toDouble();
}

ToolResult measure(const QString &name, const QString &job, const QStringList &command, const QString &outputFile,
                   int runs, int coldRuns)
{
    ToolResult result;
    result.name = name;
    result.job = job;
    // One untimed run first: the timed runs all see a warm cache.
    const Measurement warm = runMeasured(command, outputFile);
    if (!warm.ok) {
        out() << name << ": failed (exit " << warm.exitCode << ")" << Qt::endl;
        result.available = false;
        return result;
    }
    // The median, not the best: on a shared machine the best run says more about the
    // moment than about the tool.
    std::vector<Measurement> timed;
    std::vector<double> scans;
    for (int i = 0; i < runs; ++i) {
        const Measurement m = runMeasured(command, outputFile);
        if (m.ok)
            timed.push_back(m);
        const double scan = scanSecondsIn(outputFile);
        if (scan >= 0)
            scans.push_back(scan);
    }
    if (timed.empty()) {
        result.available = false;
        return result;
    }
    std::sort(timed.begin(), timed.end(),
              [](const Measurement &a, const Measurement &b) { return a.seconds < b.seconds; });
    result.median = timed[timed.size() / 2];
    if (!scans.empty()) {
        std::sort(scans.begin(), scans.end());
        result.scanSeconds = scans[scans.size() / 2];
    }
    out() << name << ": wall s of " << timed.size() << " runs:";
    for (const Measurement &m : timed)
        out() << ' ' << QString::number(m.seconds, 'f', 3);
    out() << Qt::endl;

    std::vector<double> cold;
    for (int i = 0; i < coldRuns; ++i) {
        if (!dropCaches())
            break;
        const Measurement m = runMeasured(command, outputFile);
        if (m.ok)
            cold.push_back(m.seconds);
    }
    if (!cold.empty()) {
        std::sort(cold.begin(), cold.end());
        result.coldSeconds = cold[cold.size() / 2];
        out() << name << ": cold wall s of " << cold.size() << " runs:";
        for (const double seconds : cold)
            out() << ' ' << QString::number(seconds, 'f', 3);
        out() << Qt::endl;
    }
    return result;
}

// ---------------------------------------------------------------- our scanners (child modes)

int runOurLarge(const QString &root, int topN, qint64 minSize)
{
    LargeFileScanner scanner(root, minSize, topN);
    int status = 1;
    QElapsedTimer timer;
    QObject::connect(&scanner, &LargeFileScanner::finished, [&](const QList<LargeFileItem> &items, int scanned) {
        const double elapsed = timer.nsecsElapsed() / 1e9;
        QTextStream stream(stdout);
        stream << "scanned " << scanned << '\n';
        for (const LargeFileItem &item : items)
            stream << item.size << '\t' << item.path << '\n';
        stream << "elapsed " << QString::number(elapsed, 'f', 6) << '\n';
        status = 0;
    });
    QObject::connect(&scanner, &LargeFileScanner::failed,
                     [](const QString &reason) { QTextStream(stderr) << reason << '\n'; });
    timer.start();
    scanner.process();
    return status;
}

int runOurDuplicates(const QString &root)
{
    DuplicateFileScanner scanner(root, 0, INT_MAX);
    // For trying other thread counts by hand; the figures are taken with the default.
    if (const int readers = qEnvironmentVariableIntValue("KR_BENCH_READER_THREADS"); readers > 0)
        scanner.setReaderThreads(readers);
    int status = 1;
    QElapsedTimer timer;
    QObject::connect(&scanner, &DuplicateFileScanner::finished,
                     [&](const QList<DuplicateFileItem> &items, int scanned, int groups) {
                         const double elapsed = timer.nsecsElapsed() / 1e9;
                         QTextStream stream(stdout);
                         stream << "scanned " << scanned << " groups " << groups << '\n';
                         for (const DuplicateFileItem &item : items)
                             stream << item.groupId << '\t' << item.hash << '\t' << item.path << '\n';
                         stream << "elapsed " << QString::number(elapsed, 'f', 6) << '\n';
                         status = 0;
                     });
    QObject::connect(&scanner, &DuplicateFileScanner::failed,
                     [](const QString &reason) { QTextStream(stderr) << reason << '\n'; });
    timer.start();
    scanner.process();
    return status;
}

// ---------------------------------------------------------------- reading the results

using Identity = QPair<quint64, quint64>;
using Group = QList<Identity>; // sorted
using GroupSet = QSet<Group>;

Identity identityOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {0, 0};
    return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
}

GroupSet toGroupSet(const QList<QStringList> &groups)
{
    GroupSet set;
    for (const QStringList &paths : groups) {
        QSet<Identity> ids;
        for (const QString &path : paths)
            ids.insert(identityOf(path));
        Group group(ids.begin(), ids.end());
        std::sort(group.begin(), group.end());
        if (group.size() >= 2)
            set.insert(group);
    }
    return set;
}

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        lines.append(QFile::decodeName(line));
    }
    return lines;
}

QList<QStringList> ourGroups(const QString &file, int *scanned)
{
    QMap<int, QStringList> byId;
    const QStringList lines = readLines(file);
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("scanned "))) {
            *scanned = line.section(QLatin1Char(' '), 1, 1).toInt();
            continue;
        }
        const int tab1 = line.indexOf(QLatin1Char('\t'));
        const int tab2 = line.indexOf(QLatin1Char('\t'), tab1 + 1);
        if (tab1 < 0 || tab2 < 0)
            continue;
        byId[line.left(tab1).toInt()].append(line.mid(tab2 + 1));
    }
    return byId.values();
}

QList<QStringList> jdupesGroups(const QString &file)
{
    QList<QStringList> groups;
    QStringList current;
    for (const QString &line : readLines(file)) {
        if (line.isEmpty()) {
            if (!current.isEmpty())
                groups.append(current);
            current.clear();
        } else {
            current.append(line);
        }
    }
    if (!current.isEmpty())
        groups.append(current);
    return groups;
}

// rdfind's results: "duptype id depth size device inode priority name", a group's
// members sharing the id up to its sign.
QList<QStringList> rdfindGroups(const QString &file)
{
    QMap<qint64, QStringList> byId;
    for (const QString &line : readLines(file)) {
        if (line.startsWith(QLatin1Char('#')) || line.isEmpty())
            continue;
        int field = 0;
        int pos = 0;
        qint64 id = 0;
        while (field < 7 && pos >= 0) {
            const int space = line.indexOf(QLatin1Char(' '), pos);
            if (space < 0) {
                pos = -1;
                break;
            }
            if (field == 1)
                id = std::llabs(line.mid(pos, space - pos).toLongLong());
            pos = space + 1;
            ++field;
        }
        if (pos < 0)
            continue;
        byId[id].append(line.mid(pos));
    }
    return byId.values();
}

struct TopList {
    QList<QPair<qint64, QString>> items; // largest first
    int files = 0;
};

TopList ourTop(const QString &file)
{
    TopList list;
    for (const QString &line : readLines(file)) {
        if (line.startsWith(QLatin1String("scanned "))) {
            list.files = line.section(QLatin1Char(' '), 1, 1).toInt();
            continue;
        }
        const int tab = line.indexOf(QLatin1Char('\t'));
        if (tab > 0)
            list.items.append({line.left(tab).toLongLong(), line.mid(tab + 1)});
    }
    return list;
}

TopList findTop(const QString &file, int topN)
{
    TopList list;
    for (const QString &line : readLines(file)) {
        const int space = line.indexOf(QLatin1Char(' '));
        if (space <= 0)
            continue;
        ++list.files;
        if (list.items.size() < topN)
            list.items.append({line.left(space).toLongLong(), line.mid(space + 1)});
    }
    return list;
}

// gdu's export: a folder is [info, entries...], an entry a file object or a folder.
void collectGdu(const QJsonArray &folder, const QString &folderPath, QList<QPair<qint64, QString>> *files)
{
    for (int i = 1; i < folder.size(); ++i) {
        const QJsonValue entry = folder.at(i);
        if (entry.isArray()) {
            const QJsonArray sub = entry.toArray();
            const QString name = sub.at(0).toObject().value(QLatin1String("name")).toString();
            collectGdu(sub, folderPath + QLatin1Char('/') + name, files);
        } else {
            const QJsonObject object = entry.toObject();
            files->append({static_cast<qint64>(object.value(QLatin1String("asize")).toDouble()),
                           folderPath + QLatin1Char('/') + object.value(QLatin1String("name")).toString()});
        }
    }
}

TopList gduTop(const QString &jsonFile, int topN)
{
    TopList list;
    QFile file(jsonFile);
    if (!file.open(QIODevice::ReadOnly))
        return list;
    const QJsonArray document = QJsonDocument::fromJson(file.readAll()).array();
    if (document.size() < 4)
        return list;
    const QJsonArray root = document.at(3).toArray();
    // The root folder's name is its full path.
    const QString rootPath = root.at(0).toObject().value(QLatin1String("name")).toString();
    QList<QPair<qint64, QString>> files;
    collectGdu(root, rootPath, &files);
    list.files = static_cast<int>(files.size());
    std::sort(files.begin(), files.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    list.items = files.mid(0, topN);
    return list;
}

// Same sizes in the same order, and the same paths wherever the size is above the
// smallest listed one (which of several files of the cut-off size is kept is open).
QString compareTop(const TopList &ours, const TopList &theirs)
{
    if (ours.items.size() != theirs.items.size())
        return QStringLiteral("%1 items against %2").arg(ours.items.size()).arg(theirs.items.size());
    for (int i = 0; i < ours.items.size(); ++i) {
        if (ours.items.at(i).first != theirs.items.at(i).first)
            return QStringLiteral("size at rank %1: %2 against %3")
                .arg(i + 1)
                .arg(ours.items.at(i).first)
                .arg(theirs.items.at(i).first);
    }
    if (ours.items.isEmpty())
        return QString();
    const qint64 cut = ours.items.last().first;
    QSet<QString> a, b;
    for (const auto &item : ours.items) {
        if (item.first > cut)
            a.insert(QDir::cleanPath(item.second));
    }
    for (const auto &item : theirs.items) {
        if (item.first > cut)
            b.insert(QDir::cleanPath(item.second));
    }
    if (a != b)
        return QStringLiteral("%1 paths differ").arg((a - b).size() + (b - a).size());
    return QString();
}

QString compareGroups(const GroupSet &ours, const GroupSet &theirs)
{
    if (ours == theirs)
        return QString();
    return QStringLiteral("%1 groups only ours, %2 only theirs")
        .arg((ours - theirs).size())
        .arg((theirs - ours).size());
}

qint64 parseSize(const QString &text)
{
    QString t = text.trimmed().toUpper();
    qint64 factor = 1;
    if (t.endsWith(QLatin1Char('K')))
        factor = 1024;
    else if (t.endsWith(QLatin1Char('M')))
        factor = 1024 * 1024;
    else if (t.endsWith(QLatin1Char('G')))
        factor = qint64(1024) * 1024 * 1024;
    if (factor > 1)
        t.chop(1);
    bool ok = false;
    const double value = t.toDouble(&ok);
    return ok ? static_cast<qint64>(value * static_cast<double>(factor)) : -1;
}

QString formatRatio(double ours, double theirs)
{
    return ours >= 0 && theirs > 0 ? QString::number(ours / theirs, 'f', 2) : QStringLiteral("-");
}

// The 1-, 5- and 15-minute load averages: figures from a shared machine need them.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() >= 3 ? QString::fromLatin1(fields.at(0) + ' ' + fields.at(1) + ' ' + fields.at(2))
                              : QStringLiteral("unknown");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();

    // Child modes: one scanner run, its result on standard output.
    if (args.size() >= 5 && args.at(1) == QLatin1String("--run-large"))
        return runOurLarge(args.at(2), args.at(3).toInt(), args.at(4).toLongLong());
    if (args.size() >= 3 && args.at(1) == QLatin1String("--run-duplicates"))
        return runOurDuplicates(args.at(2));

    Shape shape = Shape::Mixed;
    int fileCount = -1; // the shape's own default
    qint64 totalBytes = qint64(10) * 1024 * 1024 * 1024;
    int coldRuns = 1;
    quint64 seed = 1;
    int topN = 500;
    int runs = 5;
    bool regenerate = false;
    QString outDir;
    QString folder;
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        const auto value = [&]() -> QString { return i + 1 < args.size() ? args.at(++i) : QString(); };
        if (arg == QLatin1String("--shape")) {
            const QString name = value();
            if (name == QLatin1String("deep"))
                shape = Shape::Deep;
            else if (name != QLatin1String("mixed"))
                fileCount = 0; // refused below
        } else if (arg == QLatin1String("--cold-runs"))
            coldRuns = value().toInt();
        else if (arg == QLatin1String("--files"))
            fileCount = value().toInt();
        else if (arg == QLatin1String("--size"))
            totalBytes = parseSize(value());
        else if (arg == QLatin1String("--seed"))
            seed = value().toULongLong();
        else if (arg == QLatin1String("--top"))
            topN = value().toInt();
        else if (arg == QLatin1String("--runs"))
            runs = value().toInt();
        else if (arg == QLatin1String("--out"))
            outDir = value();
        else if (arg == QLatin1String("--regenerate"))
            regenerate = true;
        else if (arg.startsWith(QLatin1String("--"))) {
            out() << "usage: bench_filescanners [--shape mixed|deep] [--files N] [--size BYTES[K|M|G]] [--seed S]"
                     " [--out DIR] [--top N] [--runs R] [--cold-runs R] [--regenerate] [FOLDER]"
                  << Qt::endl;
            return 2;
        } else
            folder = arg;
    }
    if (fileCount < 0)
        fileCount = shape == Shape::Deep ? 80000 : 40000;
    if (fileCount < 1 || totalBytes < 0 || topN < 1 || runs < 1 || coldRuns < 0) {
        out() << "bad arguments" << Qt::endl;
        return 2;
    }

    const QString scratch = QDir::tempPath() + QStringLiteral("/kr-bench-filescanners-work");
    QDir().mkpath(scratch);
    if (folder.isEmpty()) {
        folder = outDir.isEmpty()
                     ? QDir::tempPath() + QStringLiteral("/kr-bench-filescanners-%1%2-%3-%4")
                                              .arg(shape == Shape::Deep ? QStringLiteral("deep-") : QString())
                                              .arg(seed)
                                              .arg(fileCount)
                                              .arg(shape == Shape::Deep ? 0 : totalBytes)
                     : outDir;
        const QString stamp = folder + QStringLiteral(".complete");
        if (regenerate || !QFileInfo::exists(stamp)) {
            QFile::remove(stamp);
            out() << "generating " << folder << " (" << (shape == Shape::Deep ? "deep" : "mixed") << ", seed " << seed
                  << ", " << fileCount << " files";
            if (shape == Shape::Mixed)
                out() << ", " << totalBytes / 1048576 << " MiB";
            out() << ")" << Qt::endl;
            if (!generateTree(folder, shape, fileCount, totalBytes, seed))
                return 1;
            QFile(stamp).open(QIODevice::WriteOnly);
        } else {
            out() << "reusing " << folder << Qt::endl;
        }
    }
    folder = QFileInfo(folder).absoluteFilePath();
    if (!QFileInfo(folder).isDir()) {
        out() << "not a folder: " << folder << Qt::endl;
        return 2;
    }
    const QString self = QCoreApplication::applicationFilePath();
    out() << "folder " << folder << ", " << QThread::idealThreadCount() << " processors, median of " << runs
          << ", load average " << loadAverage() << Qt::endl;
    // Cold runs drop the whole page cache, which slows everything else on the machine for
    // a while: they are few, and only where this program may do it.
    int cold = 0;
    if (coldRuns == 0)
        out() << "cold cache: not measured (--cold-runs 0)" << Qt::endl;
    else if (!mayDropCaches())
        out() << "cold cache: not measured (dropping the page cache needs root and a writable "
                 "/proc/sys/vm/drop_caches)"
              << Qt::endl;
    else
        cold = coldRuns;

    bool agree = true;
    QList<ToolResult> results;

    // Duplicates.
    const QString ourDupOut = scratch + QStringLiteral("/ours-duplicates.txt");
    ToolResult ourDup = measure(QStringLiteral("kelvoranth-duplicates"), QStringLiteral("duplicates"),
                                {self, QStringLiteral("--run-duplicates"), folder}, ourDupOut, runs, cold);
    int ourScanned = 0;
    const GroupSet ourGroupSet = toGroupSet(ourGroups(ourDupOut, &ourScanned));
    ourDup.found = static_cast<int>(ourGroupSet.size());
    results.append(ourDup);

    const QString jdupesOut = scratch + QStringLiteral("/jdupes.txt");
    ToolResult jdupes = measure(QStringLiteral("jdupes"), QStringLiteral("duplicates"),
                                {QStringLiteral("jdupes"), QStringLiteral("-r"), folder}, jdupesOut, runs, cold);
    if (jdupes.available) {
        const GroupSet set = toGroupSet(jdupesGroups(jdupesOut));
        jdupes.found = static_cast<int>(set.size());
        const QString diff = compareGroups(ourGroupSet, set);
        out() << "duplicates vs jdupes: " << (diff.isEmpty() ? QStringLiteral("same groups") : diff) << Qt::endl;
        agree = agree && diff.isEmpty();
    }
    results.append(jdupes);

    const QString rdfindOut = scratch + QStringLiteral("/rdfind-results.txt");
    ToolResult rdfind = measure(QStringLiteral("rdfind"), QStringLiteral("duplicates"),
                                {QStringLiteral("rdfind"), QStringLiteral("-outputname"), rdfindOut, folder},
                                scratch + QStringLiteral("/rdfind-stdout.txt"), runs, cold);
    if (rdfind.available) {
        const GroupSet set = toGroupSet(rdfindGroups(rdfindOut));
        rdfind.found = static_cast<int>(set.size());
        const QString diff = compareGroups(ourGroupSet, set);
        out() << "duplicates vs rdfind: " << (diff.isEmpty() ? QStringLiteral("same groups") : diff) << Qt::endl;
        agree = agree && diff.isEmpty();
    }
    results.append(rdfind);

    // Largest files.
    const QString ourLargeOut = scratch + QStringLiteral("/ours-largest.txt");
    ToolResult ourLarge =
        measure(QStringLiteral("kelvoranth-largest"), QStringLiteral("largest"),
                {self, QStringLiteral("--run-large"), folder, QString::number(topN), QStringLiteral("0")}, ourLargeOut,
                runs, cold);
    const TopList ourTopList = ourTop(ourLargeOut);
    ourLarge.found = ourTopList.files;
    results.append(ourLarge);

    ToolResult gdu =
        measure(QStringLiteral("gdu"), QStringLiteral("largest"),
                {QStringLiteral("gdu"), QStringLiteral("-n"), QStringLiteral("-p"), QStringLiteral("-a"), folder},
                scratch + QStringLiteral("/gdu.txt"), runs, cold);
    if (gdu.available) {
        // The list comes from an untimed export of the same walk.
        const QString json = scratch + QStringLiteral("/gdu.json");
        runMeasured({QStringLiteral("gdu"), QStringLiteral("-n"), QStringLiteral("-p"), QStringLiteral("-a"),
                     QStringLiteral("-o"), json, folder},
                    scratch + QStringLiteral("/gdu-export.txt"));
        const TopList list = gduTop(json, topN);
        gdu.found = list.files;
        const QString diff = compareTop(ourTopList, list);
        out() << "largest vs gdu: " << (diff.isEmpty() ? QStringLiteral("same top list") : diff) << Qt::endl;
        agree = agree && diff.isEmpty();
    }
    results.append(gdu);

    const QString findOut = scratch + QStringLiteral("/find-sort.txt");
    const QString quoted =
        QLatin1Char('\'') + QString(folder).replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
    ToolResult findSort = measure(QStringLiteral("find-sort"), QStringLiteral("largest"),
                                  {QStringLiteral("sh"), QStringLiteral("-c"),
                                   QStringLiteral("find %1 -type f -printf '%s %p\\n' | sort -rn").arg(quoted)},
                                  findOut, runs, cold);
    if (findSort.available) {
        const TopList list = findTop(findOut, topN);
        findSort.found = list.files;
        const QString diff = compareTop(ourTopList, list);
        out() << "largest vs find|sort: " << (diff.isEmpty() ? QStringLiteral("same top list") : diff) << Qt::endl;
        agree = agree && diff.isEmpty();
    }
    results.append(findSort);

    // Ours are timed twice: the whole process, as the tools are, and the scan alone,
    // which is what the program's user waits for (the program is already running).
    const QString format = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12");
    out() << Qt::endl
          << format.arg(QStringLiteral("tool"), -22)
                 .arg(QStringLiteral("wall s"), 8)
                 .arg(QStringLiteral("cpu s"), 7)
                 .arg(QStringLiteral("scan s"), 8)
                 .arg(QStringLiteral("cold s"), 8)
                 .arg(QStringLiteral("peak MiB"), 9)
                 .arg(QStringLiteral("found"), 8)
                 .arg(QStringLiteral("ours/tool"), 10)
                 .arg(QStringLiteral("scan/tool"), 10)
                 .arg(QStringLiteral("cold/tool"), 10)
                 .arg(QStringLiteral("peak/tool"), 10)
                 .arg(QStringLiteral("cpu/tool"), 9)
          << Qt::endl;
    for (const ToolResult &r : std::as_const(results)) {
        const ToolResult &ours = r.job == QLatin1String("duplicates") ? ourDup : ourLarge;
        const bool isOurs = r.name == ours.name;
        const bool compare = !isOurs && r.available && ours.available;
        const QString none = QStringLiteral("-");
        out() << format.arg(r.name, -22)
                     .arg(r.available ? QString::number(r.median.seconds, 'f', 3) : QStringLiteral("n/a"), 8)
                     .arg(r.available ? QString::number(r.median.cpuSeconds, 'f', 2) : QStringLiteral("n/a"), 7)
                     .arg(r.scanSeconds >= 0 ? QString::number(r.scanSeconds, 'f', 3) : none, 8)
                     .arg(r.coldSeconds >= 0 ? QString::number(r.coldSeconds, 'f', 3) : none, 8)
                     .arg(r.available ? QString::number(r.median.peakKiB / 1024.0, 'f', 1) : QStringLiteral("n/a"), 9)
                     .arg(r.found, 8)
                     .arg(compare ? formatRatio(ours.median.seconds, r.median.seconds) : none, 10)
                     .arg(compare ? formatRatio(ours.scanSeconds, r.median.seconds) : none, 10)
                     .arg(compare ? formatRatio(ours.coldSeconds, r.coldSeconds) : none, 10)
                     .arg(compare ? formatRatio(double(ours.median.peakKiB), double(r.median.peakKiB)) : none, 10)
                     .arg(compare ? formatRatio(ours.median.cpuSeconds, r.median.cpuSeconds) : none, 9)
              << Qt::endl;
    }

    // The targets, on the whole process's wall time and on the scan alone.
    const auto target = [](const QString &what, double ours, double theirs, double limit) {
        if (ours < 0 || theirs <= 0)
            return;
        const double ratio = ours / theirs;
        out() << "target " << what << ": " << QString::number(ratio, 'f', 2) << " (at most "
              << QString::number(limit, 'f', 2) << ") " << (ratio <= limit ? "met" : "NOT MET") << Qt::endl;
    };
    out() << Qt::endl;
    if (ourDup.available && jdupes.available) {
        target(QStringLiteral("duplicates peak / jdupes"), double(ourDup.median.peakKiB), double(jdupes.median.peakKiB),
               2.0);
        target(QStringLiteral("duplicates wall / jdupes"), ourDup.median.seconds, jdupes.median.seconds, 0.25);
        target(QStringLiteral("duplicates scan / jdupes"), ourDup.scanSeconds, jdupes.median.seconds, 0.25);
    }
    if (ourLarge.available && gdu.available) {
        target(QStringLiteral("largest wall / gdu"), ourLarge.median.seconds, gdu.median.seconds, 0.5);
        target(QStringLiteral("largest scan / gdu"), ourLarge.scanSeconds, gdu.median.seconds, 0.5);
    }
    out() << "load average now " << loadAverage() << Qt::endl;
    out() << (agree ? "results agree" : "RESULTS DISAGREE") << Qt::endl << Qt::endl;
    for (const ToolResult &r : std::as_const(results)) {
        if (r.available)
            out() << r.name << ' ' << QString::number(r.median.seconds, 'f', 3) << ' ' << r.found << Qt::endl;
    }
    return agree ? 0 : 1;
}
