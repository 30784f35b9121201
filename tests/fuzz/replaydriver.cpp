// Plain driver of a fuzz target, for builds without libFuzzer: replays the files and folders
// named on the command line, then feeds a bounded number of generated inputs. The inputs
// are mutated copies of well-formed seeds that the target makes (krFuzzSeed), so most of
// them get past the first checks and reach the deeper paths.
//
// usage: <target>_replay [--runs N] [--seed S] [file|folder …]
#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "fuzzseed.h"

namespace {

void run(const QByteArray &input)
{
    // A copy in a block of exactly the input's size (a QByteArray has spare room and a
    // terminator after its data), so reading past the end is caught.
    const size_t size = static_cast<size_t>(input.size());
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
    if (size)
        std::memcpy(exact.get(), input.constData(), size);
    LLVMFuzzerTestOneInput(exact.get(), size);
}

void putLE(QByteArray &buffer, qsizetype at, quint32 value, int width)
{
    for (int i = 0; i < width && at + i < buffer.size(); ++i)
        buffer[at + i] = char((value >> (8 * i)) & 0xff);
}

QByteArray mutate(QByteArray buffer, QRandomGenerator &random)
{
    const int edits = random.bounded(0, 5);
    for (int i = 0; i < edits && !buffer.isEmpty(); ++i) {
        const qsizetype at = random.bounded(buffer.size());
        switch (random.bounded(6)) {
        case 0:
            buffer[at] = char(random.bounded(256));
            break;
        case 1:
            buffer.truncate(at);
            break;
        case 2:
            buffer.insert(at, QByteArray(random.bounded(1, 16), char(random.bounded(256))));
            break;
        case 3: { // a small or boundary value in a length-like field
            static const quint32 values[] = {0, 1, 4, 7, 8, 56, 59, 60, 61, 64, 0x7fff, 0xffff, 0xffffffffu};
            putLE(buffer, at, values[random.bounded(int(sizeof(values) / sizeof(values[0])))],
                  random.bounded(2) ? 2 : 4);
            break;
        }
        case 4:
            buffer.append(QByteArray(random.bounded(1, 9), char(random.bounded(256))));
            break;
        default:
            buffer.remove(at, random.bounded(1, 9));
            break;
        }
    }
    return buffer;
}

bool replayPath(const QString &path)
{
    const QFileInfo info(path);
    QStringList files;
    if (info.isDir()) {
        QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
    } else if (info.isFile()) {
        files.append(path);
    } else {
        std::fprintf(stderr, "no such input: %s\n", qPrintable(path));
        return false;
    }
    for (const QString &name : files) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(name));
            return false;
        }
        run(file.readAll());
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    long runs = 10000;
    quint32 seed = 20240601;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::strtol(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = static_cast<quint32>(std::strtoul(argv[++i], nullptr, 10));
        } else if (!replayPath(QString::fromLocal8Bit(argv[i]))) {
            return 2;
        }
    }
    QRandomGenerator random(seed);
    run(QByteArray());
    for (long i = 0; i < runs; ++i) {
        QByteArray input = random.bounded(10) == 0 ? QByteArray(random.bounded(0, 200), '\0') : krFuzzSeed(random);
        if (input.size() > 0 && random.bounded(10) == 0) {
            for (char &byte : input)
                byte = char(random.bounded(256));
        }
        run(mutate(input, random));
    }
    std::printf("%ld generated inputs, seed %u: no fault\n", runs, seed);
    return 0;
}
