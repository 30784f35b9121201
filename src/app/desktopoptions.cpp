#include "app/desktopoptions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QTranslator>

#include "base/appfolders.h"
#include "base/untrustedtext.h"
#include "platform/dpiawareness.h"

namespace kelvoranth {

namespace {

QSize shotSizeOf(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return {};
    bool wideOk = false;
    bool highOk = false;
    const int width = parts.at(0).toInt(&wideOk);
    const int height = parts.at(1).toInt(&highOk);
    if (!wideOk || !highOk || width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return {};
    return {width, height};
}

} // namespace

DesktopOptions DesktopOptions::parse(const QStringList &arguments)
{
    DesktopOptions options;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        const bool hasValue = i + 1 < arguments.size();
        if (argument == QLatin1String("--minimized")) {
            options.minimized = true;
        } else if (argument == QLatin1String("--shot")) {
            if (!hasValue)
                break;
            options.shotPath = arguments.at(i + 1);
        } else if (argument == QLatin1String("--shot-size")) {
            if (!hasValue)
                break;
            options.shotSizeText = arguments.at(i + 1);
            options.shotSize = shotSizeOf(options.shotSizeText);
        } else if (argument == QLatin1String("--panel")) {
            if (!hasValue)
                break;
            options.panelId = arguments.at(i + 1);
        }
    }
    return options;
}

QString screenshotRefusal(const DesktopOptions &options, const QStringList &pageIds)
{
    if (options.shotPath.isEmpty())
        return QString();
    // The values come from whoever started the program: shown with their hidden marks visible.
    if (!options.shotPath.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return QStringLiteral("截图文件名必须以 .png 结尾: %1").arg(visibleMarks(options.shotPath));
    // Past a drive's "X:", a ':' names a stream of a file ("File Streams (Local File Systems)"),
    // not a file: no picture could be written under such a name.
    const bool drive = options.shotPath.size() >= 2 && options.shotPath.at(1) == QLatin1Char(':') &&
                       options.shotPath.at(0).isLetter() && options.shotPath.at(0).unicode() < 0x80;
    if (options.shotPath.indexOf(QLatin1Char(':'), drive ? 2 : 0) >= 0)
        return QStringLiteral("截图文件名中不能有 \":\" (它指的是文件中的数据流, 不是文件): %1")
            .arg(visibleMarks(options.shotPath));
    if (!options.shotSizeText.isNull() && !options.shotSize.isValid())
        return QStringLiteral("--shot-size 的值 \"%1\" 不是窗口大小 (<宽>x<高>, 1 到 16384 像素)")
            .arg(visibleMarks(options.shotSizeText));
    if (!options.panelId.isNull() && !pageIds.contains(options.panelId))
        return QStringLiteral("--panel 的值 \"%1\" 不是页面 id").arg(visibleMarks(options.panelId));
    return QString();
}

bool showWindowAtStart(const DesktopOptions &options, bool startMinimizedSetting, bool trayAvailable)
{
    if (!options.shotPath.isEmpty() || !trayAvailable)
        return true;
    return !options.minimized && !startMinimizedSetting;
}

bool installStandardDialogTranslation(QObject *owner, const QString &resource)
{
    auto *translator = new QTranslator(owner);
    if (translator->load(resource)) {
        QCoreApplication::installTranslator(translator);
        return true;
    }
    delete translator;
    qWarning().noquote() << QStringLiteral("qtbase_zh_CN.qm 加载失败 — 标准按钮将回退英文");
    return false;
}

QString dpiAwarenessName(int awareness)
{
    switch (awareness) {
    case 0:
        return QStringLiteral("UNAWARE");
    case 1:
        return QStringLiteral("SYSTEM_AWARE");
    case 2:
        return QStringLiteral("PER_MONITOR_AWARE_V1");
    default:
        return QStringLiteral("UNKNOWN");
    }
}

QString dpiLogLine(const QDateTime &time, int awareness, bool isV2)
{
    return QStringLiteral("[%1] DPI awareness: %2(%3) isV2=%4 expect=PER_MONITOR_AWARE_V1\n")
        .arg(time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")),
             awareness == 2 && isV2 ? QStringLiteral("PER_MONITOR_AWARE_V2") : dpiAwarenessName(awareness),
             QString::number(awareness), isV2 ? QStringLiteral("yes") : QStringLiteral("no"));
}

void appendDpiRecord(const QString &logFolder)
{
    const platform::DpiAwareness dpi = platform::threadDpiAwareness();
    // Made and written by the elevated program in the user's own folders: never through a link
    // planted there. Start-up goes on without the line.
    QString problem;
    if (!makeAppDataFolder(logFolder, &problem) ||
        !appendToAppDataFile(logFolder + QStringLiteral("/dpi.log"),
                             dpiLogLine(QDateTime::currentDateTime(), dpi.awareness, dpi.isV2), &problem))
        qWarning().noquote() << QStringLiteral("[Application]") << problem;
}

} // namespace kelvoranth
