#pragma once
// What every probe does when it is loaded: it leaves a file named after its kind in the folder
// KR_QT_PROBE_MARKERS names, before Qt asks it for anything. So the test sees that code from the
// folder was run, whatever Qt then does with the plugin.
#include <QByteArray>
#include <QFile>
#include <QtGlobal>

inline bool krQtProbeMark(const char *kind)
{
    const QByteArray folder = qgetenv("KR_QT_PROBE_MARKERS");
    if (folder.isEmpty())
        return false;
    QFile marker(QFile::decodeName(folder) + QLatin1Char('/') + QLatin1String(kind));
    return marker.open(QIODevice::WriteOnly);
}

#define KR_QT_PROBE_MARKER(kind)                                                                                       \
    namespace {                                                                                                        \
    const bool g_marked = krQtProbeMark(kind);                                                                         \
    }
