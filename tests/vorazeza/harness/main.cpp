// kr-drop-harness: the desktop program's shell with a page that shows a drop zone, for the
// tests that run the real drop host beside it. The tests copy it as "kelvo-ranth" into a
// folder of their own, next to a copy of the host, so each program finds the other as it
// would in an installation. The page attaches its zone to the window's drop broker when it
// is first shown, as the file unlocker page does.
//
// Prints one line per event to standard output: "listening", "client <pid>" when the host
// taken changes, "geometry <x> <y> <w> <h> <0|1>" per geometry message, "paths <json>" per
// paths received, "zone <x> <y> <w> <h>" when asked. Reads commands from the file named by
// KR_HARNESS_COMMANDS, one per line, as they are appended: "zone", "front", "page <id>",
// "theme <light|dark>", "quit".
// With KR_HARNESS_PAGE=unlocker the page is the real file unlocker page instead, and the
// harness also prints "targets <json>" and "holders <pids json>" after each query it makes.
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

#include "appcore/settingsservice.h"
#include "inventory/unlockermanager.h"
#include "ui/panels/unlocker/dropzone.h"
#include "ui/panels/unlocker/unlockerpanel.h"
#include "ui/shell/dropbrokerservice.h"
#include "ui/shell/mainwindow.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

class ZonePage : public QWidget
{
public:
    explicit ZonePage(MainWindow *window) : QWidget(window), m_window(window)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 18);
        layout->addWidget(new QLabel(QStringLiteral("文件解锁"), this));
        zone = new DropZone(this);
        zone->setMinimumHeight(110);
        zone->setMaximumHeight(140);
        layout->addWidget(zone);
        layout->addStretch(1);
    }

    DropZone *zone = nullptr;

protected:
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        if (m_attached || !m_window)
            return;
        m_attached = true;
        DropBrokerService *broker = m_window->dropBroker();
        broker->setTrackedWidget(zone);
        connect(broker, &DropBrokerService::pathsReceived, this, [](const QStringList &paths) {
            say(QStringLiteral("paths ") +
                QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact)));
        });
        if (broker->start()) {
            say(QStringLiteral("listening"));
            broker->launchBroker();
        }
    }

private:
    QPointer<MainWindow> m_window;
    bool m_attached = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KelvoRanth"));
    QCoreApplication::setApplicationName(QStringLiteral("KelvoRanth"));
    theme::applyToApplication();

    const bool realPage = qEnvironmentVariable("KR_HARNESS_PAGE") == QLatin1String("unlocker");
    QList<PageEntry> pages{
        {{QStringLiteral("unlocker")},
         QStringLiteral("文件解锁"),
         [realPage](MainWindow *window) -> QWidget * {
             if (!realPage)
                 return new ZonePage(window);
             auto *page = new UnlockerPanel(window->unlockerManager(), window->dropBroker(), window);
             QObject::connect(window->unlockerManager(), &UnlockerManager::processesUpdated, page,
                              [page](const QList<ProcessInfo> &holders) {
                                  QJsonArray pids;
                                  for (const ProcessInfo &holder : holders)
                                      pids.append(static_cast<qint64>(holder.pid));
                                  say(QStringLiteral("targets ") +
                                      QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(page->targetPaths()))
                                                            .toJson(QJsonDocument::Compact)));
                                  say(QStringLiteral("holders ") +
                                      QString::fromUtf8(QJsonDocument(pids).toJson(QJsonDocument::Compact)));
                              });
             return page;
         },
         {}},
        {{QStringLiteral("other")},
         QStringLiteral("其他"),
         [](MainWindow *window) -> QWidget * { return new QLabel(QStringLiteral("其他页面"), window); },
         {}},
    };
    MainWindow window(pages);
    window.move(40, 40);
    window.show();

    DropBrokerService *broker = window.dropBroker();
    if (realPage) {
        QObject::connect(broker, &DropBrokerService::pathsReceived, [](const QStringList &paths) {
            say(QStringLiteral("paths ") +
                QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact)));
        });
        if (broker->isListening())
            say(QStringLiteral("listening"));
    }
    QObject::connect(broker, &DropBrokerService::geometrySent, [](int x, int y, int w, int h, bool visible) {
        say(QStringLiteral("geometry %1 %2 %3 %4 %5").arg(x).arg(y).arg(w).arg(h).arg(visible ? 1 : 0));
    });
    quint32 client = 0;
    QTimer clientWatch;
    QObject::connect(&clientWatch, &QTimer::timeout, [&] {
        const quint32 now = broker->hasCurrentClient() ? broker->currentClientPid() : 0;
        if (now != client) {
            client = now;
            say(QStringLiteral("client %1").arg(client));
        }
    });
    clientWatch.start(20);

    QFile commands(qEnvironmentVariable("KR_HARNESS_COMMANDS"));
    QByteArray pending;
    QTimer commandWatch;
    QObject::connect(&commandWatch, &QTimer::timeout, [&] {
        if (!commands.isOpen() && !commands.open(QIODevice::ReadOnly))
            return;
        pending += commands.readAll();
        qsizetype end = -1;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString command = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (command == QLatin1String("zone")) {
                auto *page = qobject_cast<QWidget *>(window.panel(QStringLiteral("unlocker")));
                auto *zone = page ? page->findChild<DropZone *>() : nullptr;
                const QRect rect = zone ? QRect(zone->mapToGlobal(QPoint(0, 0)), zone->size()) : QRect();
                say(QStringLiteral("zone %1 %2 %3 %4")
                        .arg(rect.x())
                        .arg(rect.y())
                        .arg(rect.width())
                        .arg(rect.height()));
            } else if (command == QLatin1String("front")) {
                window.bringToFront();
            } else if (command.startsWith(QLatin1String("page "))) {
                window.activatePanel(command.mid(5));
            } else if (command.startsWith(QLatin1String("theme "))) {
                Singleton<SettingsService>::instance().setThemeMode(command.mid(6));
            } else if (command == QLatin1String("quit")) {
                window.markQuitting();
                QCoreApplication::quit();
            }
        }
    });
    commandWatch.start(50);
    return app.exec();
}
