// The performance data helper over /proc/stat, /proc/diskstats and /proc/net/dev.
//
// Counters served (English paths, instance "_Total", "*" or one instance):
//   \Processor(…)\% Processor Time         busy share of the processors' time
//   \PhysicalDisk(…)\% Disk Time           share of the time the disk was busy
//   \PhysicalDisk(…)\Disk Read Bytes/sec   \PhysicalDisk(…)\Disk Write Bytes/sec
//   \Network Interface(…)\Bytes Received/sec   \Network Interface(…)\Bytes Sent/sec
// As on Windows, every figure is formed from the two most recent collections of the query;
// after a single collection the values are not yet valid. Physical disks are the block
// devices backed by a device (no partitions, loop, RAM or device-mapper disks). The
// loopback interface is named as Windows names its own, which callers filter out.
#include <windows.h>

#include <pdh.h>
#include <pdhmsg.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSaveFile>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "handles.h"
#include "kr_standin.h"
#include "kr_standin_pdh.h"

namespace krstandin {

namespace {

enum class CounterKind { ProcessorTime, DiskTime, DiskReadBytes, DiskWriteBytes, NetReceivedBytes, NetSentBytes };
enum class CounterObjectKind { Processor, PhysicalDisk, NetworkInterface };

struct CpuTimes {
    quint64 busy = 0;
    quint64 total = 0;
};

struct DiskCounts {
    quint64 readBytes = 0;
    quint64 writtenBytes = 0;
    quint64 busyMs = 0;
};

struct NetCounts {
    quint64 received = 0;
    quint64 sent = 0;
};

struct Override {
    bool perInstance = false;
    double value = 0;
    QList<QPair<QString, double>> instances;
};

struct RawSample {
    double atSeconds = 0;
    std::vector<CpuTimes> cpus; // [0] all processors, then processor 0, 1, …
    QMap<QString, DiskCounts> disks;
    QMap<QString, NetCounts> nets;
    QHash<QString, Override> overrides; // by lower-case counter path
};

QString overridesFile()
{
    return root() + QStringLiteral("/pdh-overrides.json");
}

double secondsNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QByteArray readProcFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QJsonValue encodeNumber(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return value;
}

double decodeNumber(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (text == QLatin1String("inf"))
        return std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-inf"))
        return -std::numeric_limits<double>::infinity();
    return text.toDouble();
}

QJsonObject readOverridesObject()
{
    return QJsonDocument::fromJson(readProcFile(overridesFile())).object();
}

void writeOverridesObject(const QJsonObject &object)
{
    if (object.isEmpty()) {
        QFile::remove(overridesFile());
        return;
    }
    QSaveFile file(overridesFile());
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(object).toJson());
    file.commit();
}

QHash<QString, Override> loadOverrides()
{
    QHash<QString, Override> overrides;
    const QJsonObject object = readOverridesObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        Override entry;
        if (it.value().isObject()) {
            entry.perInstance = true;
            const QJsonObject instances = it.value().toObject();
            for (auto instance = instances.begin(); instance != instances.end(); ++instance)
                entry.instances.append(qMakePair(instance.key(), decodeNumber(instance.value())));
        } else {
            entry.value = decodeNumber(it.value());
        }
        overrides.insert(it.key().toLower(), entry);
    }
    return overrides;
}

bool isPhysicalDisk(const QString &name)
{
    return QFileInfo::exists(QStringLiteral("/sys/block/") + name + QStringLiteral("/device"));
}

RawSample readSample()
{
    RawSample sample;
    sample.atSeconds = secondsNow();

    // "cpu  user nice system idle iowait irq softirq steal guest guest_nice", then "cpuN …".
    const QList<QByteArray> statLines = readProcFile(QStringLiteral("/proc/stat")).split('\n');
    for (const QByteArray &line : statLines) {
        if (!line.startsWith("cpu"))
            break;
        const QList<QByteArray> f = line.simplified().split(' ');
        auto field = [&f](int i) { return i < f.size() ? f.at(i).toULongLong() : 0ULL; };
        CpuTimes times;
        const quint64 idle = field(4) + field(5);
        times.busy = field(1) + field(2) + field(3) + field(6) + field(7) + field(8);
        times.total = times.busy + idle;
        sample.cpus.push_back(times);
    }

    // "major minor name reads merged sectors ms writes merged sectors ms inflight io_ms …"
    const QList<QByteArray> diskLines = readProcFile(QStringLiteral("/proc/diskstats")).split('\n');
    for (const QByteArray &line : diskLines) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 13)
            continue;
        const QString name = QString::fromLatin1(f.at(2));
        if (!isPhysicalDisk(name))
            continue;
        DiskCounts counts;
        counts.readBytes = f.at(5).toULongLong() * 512ULL; // sectors are 512 bytes here
        counts.writtenBytes = f.at(9).toULongLong() * 512ULL;
        counts.busyMs = f.at(12).toULongLong();
        sample.disks.insert(name, counts);
    }

    // "  eth0: rxbytes rxpackets … (8 receive fields) txbytes …"
    const QList<QByteArray> netLines = readProcFile(QStringLiteral("/proc/net/dev")).split('\n');
    for (const QByteArray &line : netLines) {
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QString name = QString::fromLatin1(line.left(colon).trimmed());
        const QList<QByteArray> f = line.mid(colon + 1).simplified().split(' ');
        if (f.size() < 9)
            continue;
        NetCounts counts;
        counts.received = f.at(0).toULongLong();
        counts.sent = f.at(8).toULongLong();
        sample.nets.insert(name == QLatin1String("lo") ? loopbackInstanceName() : name, counts);
    }

    sample.overrides = loadOverrides();
    return sample;
}

class QueryObject;

class CounterObject : public KernelObject
{
public:
    std::shared_ptr<QueryObject> query;
    CounterKind kind = CounterKind::ProcessorTime;
    CounterObjectKind object = CounterObjectKind::Processor;
    QString instance; // "_Total", "*" or one instance
    QString path;     // as added, for the overrides
    bool percent = false;
};

class QueryObject : public KernelObject
{
public:
    std::mutex mutex;
    std::vector<HANDLE> counters;
    RawSample previous;
    RawSample current;
    int collections = 0;
};

struct CounterPath {
    CounterObjectKind object;
    QString instance;
    CounterKind kind;
    bool percent;
};

// Parses "[\\machine]\Object(Instance)\Counter"; the PDH status of a bad path otherwise.
PDH_STATUS parseCounterPath(const QString &fullPath, CounterPath *out)
{
    QString path = fullPath.trimmed();
    if (path.startsWith(QLatin1String("\\\\"))) { // a machine name: only this one is served
        const int next = path.indexOf(QLatin1Char('\\'), 2);
        if (next < 0)
            return PDH_CSTATUS_BAD_COUNTERNAME;
        path = path.mid(next);
    }
    if (!path.startsWith(QLatin1Char('\\')))
        return PDH_CSTATUS_BAD_COUNTERNAME;
    const int counterStart = path.lastIndexOf(QLatin1Char('\\'));
    if (counterStart <= 0)
        return PDH_CSTATUS_BAD_COUNTERNAME;
    QString objectPart = path.mid(1, counterStart - 1);
    const QString counter = path.mid(counterStart + 1);
    QString instance;
    const int open = objectPart.indexOf(QLatin1Char('('));
    if (open >= 0) {
        if (!objectPart.endsWith(QLatin1Char(')')))
            return PDH_CSTATUS_BAD_COUNTERNAME;
        instance = objectPart.mid(open + 1, objectPart.size() - open - 2);
        objectPart = objectPart.left(open);
    }
    auto is = [](const QString &text, const char *name) {
        return text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    if (is(objectPart, "Processor")) {
        out->object = CounterObjectKind::Processor;
        if (!is(counter, "% Processor Time"))
            return PDH_CSTATUS_NO_COUNTER;
        out->kind = CounterKind::ProcessorTime;
        out->percent = true;
    } else if (is(objectPart, "PhysicalDisk")) {
        out->object = CounterObjectKind::PhysicalDisk;
        out->percent = false;
        if (is(counter, "% Disk Time")) {
            out->kind = CounterKind::DiskTime;
            out->percent = true;
        } else if (is(counter, "Disk Read Bytes/sec")) {
            out->kind = CounterKind::DiskReadBytes;
        } else if (is(counter, "Disk Write Bytes/sec")) {
            out->kind = CounterKind::DiskWriteBytes;
        } else {
            return PDH_CSTATUS_NO_COUNTER;
        }
    } else if (is(objectPart, "Network Interface")) {
        out->object = CounterObjectKind::NetworkInterface;
        out->percent = false;
        if (is(counter, "Bytes Received/sec"))
            out->kind = CounterKind::NetReceivedBytes;
        else if (is(counter, "Bytes Sent/sec"))
            out->kind = CounterKind::NetSentBytes;
        else
            return PDH_CSTATUS_NO_COUNTER;
    } else {
        return PDH_CSTATUS_NO_OBJECT;
    }
    if (instance.isEmpty())
        return PDH_CSTATUS_NO_INSTANCE; // all three objects have instances
    out->instance = instance;
    return ERROR_SUCCESS;
}

QString diskInstanceName(int index, const QString &name)
{
    return QString::number(index) + QLatin1Char(' ') + name;
}

// The instances of a counter's object in the current sample, "_Total" last where the
// object has one.
QStringList instancesOf(CounterObjectKind object, const RawSample &sample)
{
    QStringList names;
    switch (object) {
    case CounterObjectKind::Processor:
        for (size_t i = 1; i < sample.cpus.size(); ++i)
            names << QString::number(i - 1);
        names << QStringLiteral("_Total");
        break;
    case CounterObjectKind::PhysicalDisk: {
        int index = 0;
        for (auto it = sample.disks.begin(); it != sample.disks.end(); ++it)
            names << diskInstanceName(index++, it.key());
        names << QStringLiteral("_Total");
        break;
    }
    case CounterObjectKind::NetworkInterface:
        names = sample.nets.keys();
        break;
    }
    return names;
}

// The value of one instance between two samples; false when the instance is unknown.
bool computeValue(const CounterObject &counter, const QString &instance, const RawSample &before,
                  const RawSample &after, double *value)
{
    const double seconds = after.atSeconds - before.atSeconds;
    auto rate = [seconds](quint64 from, quint64 to) {
        return (seconds > 0 && to >= from) ? static_cast<double>(to - from) / seconds : 0.0;
    };
    const bool total = instance.compare(QLatin1String("_Total"), Qt::CaseInsensitive) == 0;
    switch (counter.object) {
    case CounterObjectKind::Processor: {
        size_t index = 0;
        if (!total) {
            bool ok = false;
            index = instance.toUInt(&ok) + 1;
            if (!ok)
                return false;
        }
        if (index >= before.cpus.size() || index >= after.cpus.size())
            return false;
        const CpuTimes &a = before.cpus[index];
        const CpuTimes &b = after.cpus[index];
        const quint64 elapsed = b.total > a.total ? b.total - a.total : 0;
        *value = elapsed == 0 || b.busy < a.busy ? 0.0 : static_cast<double>(b.busy - a.busy) * 100.0 / elapsed;
        return true;
    }
    case CounterObjectKind::PhysicalDisk: {
        QStringList disks;
        if (total) {
            disks = after.disks.keys();
        } else {
            int index = 0;
            for (auto it = after.disks.begin(); it != after.disks.end(); ++it, ++index) {
                if (diskInstanceName(index, it.key()).compare(instance, Qt::CaseInsensitive) == 0 ||
                    it.key().compare(instance, Qt::CaseInsensitive) == 0)
                    disks << it.key();
            }
            if (disks.isEmpty())
                return false;
        }
        double sum = 0;
        int counted = 0;
        for (const QString &disk : disks) {
            if (!before.disks.contains(disk))
                continue;
            const DiskCounts &a = before.disks[disk];
            const DiskCounts &b = after.disks[disk];
            ++counted;
            if (counter.kind == CounterKind::DiskReadBytes)
                sum += rate(a.readBytes, b.readBytes);
            else if (counter.kind == CounterKind::DiskWriteBytes)
                sum += rate(a.writtenBytes, b.writtenBytes);
            else // busy milliseconds per second, as a share of the time
                sum += rate(a.busyMs, b.busyMs) / 10.0;
        }
        // The busy share of all disks is their average; byte rates add up.
        *value = counter.kind == CounterKind::DiskTime && counted > 0 ? sum / counted : sum;
        return true;
    }
    case CounterObjectKind::NetworkInterface: {
        const auto b = after.nets.constFind(instance);
        const auto a = before.nets.constFind(instance);
        if (b == after.nets.constEnd() || a == before.nets.constEnd())
            return false;
        *value =
            counter.kind == CounterKind::NetReceivedBytes ? rate(a->received, b->received) : rate(a->sent, b->sent);
        return true;
    }
    }
    return false;
}

struct InstanceValue {
    QString name;
    double value = 0;
};

// The counter's instances with their values, or the PDH status that prevents them.
PDH_STATUS collectValues(const CounterObject &counter, std::vector<InstanceValue> *values, bool *valid,
                         bool *overridden)
{
    QueryObject &query = *counter.query;
    std::lock_guard<std::mutex> lock(query.mutex);
    if (query.collections == 0)
        return PDH_NO_DATA;
    *valid = query.collections >= 2;
    const bool wildcard = counter.instance == QLatin1String("*");
    const auto override = query.current.overrides.constFind(counter.path.toLower());
    *overridden = override != query.current.overrides.constEnd();
    if (*overridden) {
        if (override->perInstance) {
            for (const auto &entry : override->instances) {
                if (wildcard || entry.first.compare(counter.instance, Qt::CaseInsensitive) == 0)
                    values->push_back({entry.first, *valid ? entry.second : 0.0});
            }
        } else {
            const QStringList names =
                wildcard ? instancesOf(counter.object, query.current) : QStringList{counter.instance};
            for (const QString &name : names)
                values->push_back({name, *valid ? override->value : 0.0});
        }
        return ERROR_SUCCESS;
    }
    const QStringList names = wildcard ? instancesOf(counter.object, query.current) : QStringList{counter.instance};
    for (const QString &name : names) {
        double value = 0;
        if (*valid && !computeValue(counter, name, query.previous, query.current, &value)) {
            if (!wildcard)
                return PDH_CSTATUS_NO_INSTANCE;
            continue;
        }
        // Percentages are capped at 100 unless the caller asks otherwise (below).
        values->push_back({name, value});
    }
    return ERROR_SUCCESS;
}

bool fillValue(double value, DWORD format, bool percent, bool overridden, PDH_FMT_COUNTERVALUE *out)
{
    if (percent && !overridden && !(format & PDH_FMT_NOCAP100) && value > 100.0)
        value = 100.0;
    if (format & PDH_FMT_1000)
        value *= 1000.0;
    if (format & PDH_FMT_DOUBLE)
        out->doubleValue = value;
    else if (format & PDH_FMT_LARGE)
        out->largeValue = static_cast<LONGLONG>(value);
    else if (format & PDH_FMT_LONG)
        out->longValue = static_cast<LONG>(value);
    else
        return false;
    return true;
}

PDH_STATUS addCounter(PDH_HQUERY hQuery, LPCWSTR path, PDH_HCOUNTER *phCounter)
{
    auto query = lookupHandleAs<QueryObject>(hQuery);
    if (!query)
        return PDH_INVALID_HANDLE;
    if (!path || !phCounter)
        return PDH_INVALID_ARGUMENT;
    CounterPath parsed{};
    const QString text = QString::fromWCharArray(path);
    const PDH_STATUS status = parseCounterPath(text, &parsed);
    if (status != ERROR_SUCCESS)
        return status;
    auto counter = std::make_shared<CounterObject>();
    counter->query = query;
    counter->kind = parsed.kind;
    counter->object = parsed.object;
    counter->instance = parsed.instance;
    counter->path = text;
    counter->percent = parsed.percent;
    const HANDLE handle = insertHandle(counter);
    std::lock_guard<std::mutex> lock(query->mutex);
    query->counters.push_back(handle);
    *phCounter = handle;
    return ERROR_SUCCESS;
}

#define KR_PDH_FAULT(fn)                                                                                               \
    do {                                                                                                               \
        DWORD kr_fault_error_ = 0;                                                                                     \
        if (::krstandin::takeFault(fn, &kr_fault_error_))                                                              \
            return static_cast<PDH_STATUS>(kr_fault_error_);                                                           \
    } while (0)

} // namespace

void setCounterOverride(const QString &counterPath, double value)
{
    QJsonObject object = readOverridesObject();
    object.insert(counterPath, encodeNumber(value));
    writeOverridesObject(object);
}

void setCounterInstancesOverride(const QString &counterPath, const QList<QPair<QString, double>> &instances)
{
    QJsonObject object = readOverridesObject();
    QJsonObject values;
    for (const auto &instance : instances)
        values.insert(instance.first, encodeNumber(instance.second));
    object.insert(counterPath, values);
    writeOverridesObject(object);
}

void clearCounterOverrides()
{
    QFile::remove(overridesFile());
}

QString loopbackInstanceName()
{
    return QStringLiteral("Loopback Pseudo-Interface 1");
}

} // namespace krstandin

using namespace krstandin;

PDH_STATUS WINAPI PdhOpenQueryW(LPCWSTR szDataSource, DWORD_PTR, PDH_HQUERY *phQuery)
{
    KR_PDH_FAULT("PdhOpenQueryW");
    if (!phQuery)
        return PDH_INVALID_ARGUMENT;
    if (szDataSource && *szDataSource) // log files are not served
        return PDH_INVALID_ARGUMENT;
    *phQuery = insertHandle(std::make_shared<QueryObject>());
    recordCall(QStringLiteral("PdhOpenQueryW"), QJsonObject());
    return ERROR_SUCCESS;
}

PDH_STATUS WINAPI PdhCloseQuery(PDH_HQUERY hQuery)
{
    KR_PDH_FAULT("PdhCloseQuery");
    auto query = lookupHandleAs<QueryObject>(hQuery);
    if (!query)
        return PDH_INVALID_HANDLE;
    std::vector<HANDLE> counters;
    {
        std::lock_guard<std::mutex> lock(query->mutex);
        counters.swap(query->counters);
    }
    for (HANDLE counter : counters)
        removeHandle(counter);
    removeHandle(hQuery);
    recordCall(QStringLiteral("PdhCloseQuery"), QJsonObject());
    return ERROR_SUCCESS;
}

PDH_STATUS WINAPI PdhAddEnglishCounterW(PDH_HQUERY hQuery, LPCWSTR szFullCounterPath, DWORD_PTR,
                                        PDH_HCOUNTER *phCounter)
{
    KR_PDH_FAULT("PdhAddEnglishCounterW");
    return addCounter(hQuery, szFullCounterPath, phCounter);
}

PDH_STATUS WINAPI PdhAddCounterW(PDH_HQUERY hQuery, LPCWSTR szFullCounterPath, DWORD_PTR, PDH_HCOUNTER *phCounter)
{
    KR_PDH_FAULT("PdhAddCounterW");
    // The display language of this stand-in is English.
    return addCounter(hQuery, szFullCounterPath, phCounter);
}

PDH_STATUS WINAPI PdhRemoveCounter(PDH_HCOUNTER hCounter)
{
    auto counter = lookupHandleAs<CounterObject>(hCounter);
    if (!counter)
        return PDH_INVALID_HANDLE;
    {
        std::lock_guard<std::mutex> lock(counter->query->mutex);
        auto &list = counter->query->counters;
        list.erase(std::remove(list.begin(), list.end(), hCounter), list.end());
    }
    removeHandle(hCounter);
    return ERROR_SUCCESS;
}

PDH_STATUS WINAPI PdhCollectQueryData(PDH_HQUERY hQuery)
{
    KR_PDH_FAULT("PdhCollectQueryData");
    auto query = lookupHandleAs<QueryObject>(hQuery);
    if (!query)
        return PDH_INVALID_HANDLE;
    {
        std::lock_guard<std::mutex> lock(query->mutex);
        if (query->counters.empty())
            return PDH_NO_DATA;
    }
    RawSample sample = readSample();
    std::lock_guard<std::mutex> lock(query->mutex);
    query->previous = std::move(query->current);
    query->current = std::move(sample);
    ++query->collections;
    return ERROR_SUCCESS;
}

PDH_STATUS WINAPI PdhGetFormattedCounterValue(PDH_HCOUNTER hCounter, DWORD dwFormat, LPDWORD lpdwType,
                                              PPDH_FMT_COUNTERVALUE pValue)
{
    KR_PDH_FAULT("PdhGetFormattedCounterValue");
    auto counter = lookupHandleAs<CounterObject>(hCounter);
    if (!counter)
        return PDH_INVALID_HANDLE;
    if (!pValue || counter->instance == QLatin1String("*"))
        return PDH_INVALID_ARGUMENT;
    if (lpdwType)
        *lpdwType = 0;
    std::vector<InstanceValue> values;
    bool valid = false;
    bool overridden = false;
    const PDH_STATUS status = collectValues(*counter, &values, &valid, &overridden);
    if (status != ERROR_SUCCESS) {
        pValue->CStatus = static_cast<DWORD>(PDH_CSTATUS_INVALID_DATA);
        return status;
    }
    if (!valid || values.empty()) {
        pValue->CStatus = static_cast<DWORD>(PDH_CSTATUS_INVALID_DATA);
        return PDH_INVALID_DATA;
    }
    if (!fillValue(values.front().value, dwFormat, counter->percent, overridden, pValue))
        return PDH_INVALID_ARGUMENT;
    pValue->CStatus = PDH_CSTATUS_NEW_DATA;
    return ERROR_SUCCESS;
}

PDH_STATUS WINAPI PdhGetFormattedCounterArrayW(PDH_HCOUNTER hCounter, DWORD dwFormat, LPDWORD lpdwBufferSize,
                                               LPDWORD lpdwItemCount, PPDH_FMT_COUNTERVALUE_ITEM_W ItemBuffer)
{
    KR_PDH_FAULT("PdhGetFormattedCounterArrayW");
    auto counter = lookupHandleAs<CounterObject>(hCounter);
    if (!counter)
        return PDH_INVALID_HANDLE;
    if (!lpdwBufferSize || !lpdwItemCount)
        return PDH_INVALID_ARGUMENT;
    if (!(dwFormat & (PDH_FMT_DOUBLE | PDH_FMT_LARGE | PDH_FMT_LONG)))
        return PDH_INVALID_ARGUMENT;
    std::vector<InstanceValue> values;
    bool valid = false;
    bool overridden = false;
    const PDH_STATUS status = collectValues(*counter, &values, &valid, &overridden);
    if (status != ERROR_SUCCESS)
        return status;
    // The items first, then their names, all in the caller's one buffer.
    std::vector<std::wstring> names;
    size_t needed = values.size() * sizeof(PDH_FMT_COUNTERVALUE_ITEM_W);
    for (const InstanceValue &value : values) {
        names.push_back(value.name.toStdWString());
        needed += (names.back().size() + 1) * sizeof(WCHAR);
    }
    if (!ItemBuffer || *lpdwBufferSize < needed) {
        *lpdwBufferSize = static_cast<DWORD>(needed);
        *lpdwItemCount = static_cast<DWORD>(values.size());
        return PDH_MORE_DATA;
    }
    auto *text = reinterpret_cast<WCHAR *>(reinterpret_cast<char *>(ItemBuffer) +
                                           values.size() * sizeof(PDH_FMT_COUNTERVALUE_ITEM_W));
    for (size_t i = 0; i < values.size(); ++i) {
        PDH_FMT_COUNTERVALUE_ITEM_W &item = ItemBuffer[i];
        std::memset(&item, 0, sizeof item);
        std::copy_n(names[i].c_str(), names[i].size() + 1, text);
        item.szName = text;
        text += names[i].size() + 1;
        // After a single collection the items are there but their values are not valid.
        fillValue(values[i].value, dwFormat, counter->percent, overridden, &item.FmtValue);
        item.FmtValue.CStatus = valid ? PDH_CSTATUS_NEW_DATA : static_cast<DWORD>(PDH_CSTATUS_INVALID_DATA);
    }
    *lpdwBufferSize = static_cast<DWORD>(needed);
    *lpdwItemCount = static_cast<DWORD>(values.size());
    return ERROR_SUCCESS;
}
