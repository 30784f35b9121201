// Latency of the command bar per keystroke with 1,000 commands: ranking alone, and ranking
// with the list rebuilt and the bar painted, as a user typing and deleting sees it. A frame
// at 60 Hz is 16.7 ms. Runs offscreen with settings in a temporary folder.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <vector>

#include "ui/shell/commandbar.h"

using namespace kelvoranth;

namespace {

struct Figures {
    double median = 0;
    double p95 = 0;
    double max = 0;
};

Figures figures(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], ms.back()};
}

QString line(const char *what, const Figures &f, int rounds)
{
    return QStringLiteral("%1: median %2 ms, p95 %3 ms, max %4 ms over %5 keystrokes")
        .arg(QLatin1String(what))
        .arg(f.median, 0, 'f', 3)
        .arg(f.p95, 0, 'f', 3)
        .arg(f.max, 0, 'f', 3)
        .arg(rounds);
}

QList<CommandBar::Command> syntheticCommands(int count)
{
    const QStringList categories{QStringLiteral("导航"),  QStringLiteral("App"),     QStringLiteral("进程"),
                                 QStringLiteral("网络"),  QStringLiteral("Startup"), QStringLiteral("清理"),
                                 QStringLiteral("Tools"), QStringLiteral("AI 诊断"), QStringLiteral("服务")};
    const QStringList words{QStringLiteral("切换到:"), QStringLiteral("打开"),     QStringLiteral("Network"),
                            QStringLiteral("监视"),    QStringLiteral("process"),  QStringLiteral("端口"),
                            QStringLiteral("Service"), QStringLiteral("重复文件"), QStringLiteral("toggle"),
                            QStringLiteral("设置"),    QStringLiteral("report"),   QStringLiteral("AI 配置")};
    QList<CommandBar::Command> commands;
    for (int i = 0; i < count; ++i) {
        CommandBar::Command command;
        command.id = QStringLiteral("bench.%1").arg(i);
        command.title =
            QStringLiteral("%1 %2 %3").arg(words.at(i % words.size()), words.at((i * 7 + 3) % words.size())).arg(i);
        command.category = categories.at(i % categories.size());
        if (i % 5 == 0)
            command.hint = QStringLiteral("Ctrl+Alt+%1").arg(QChar(u'A' + i % 26));
        command.action = [] {};
        commands.append(command);
    }
    return commands;
}

// What a user types: words built up letter by letter and taken back again.
QStringList keystrokes()
{
    QStringList typed;
    for (const QString &word : {QStringLiteral("network 42"), QStringLiteral("切换到: 监视"), QStringLiteral("ai"),
                                QStringLiteral("service 9"), QStringLiteral("zzz")}) {
        for (int i = 1; i <= word.size(); ++i)
            typed << word.left(i);
        for (int i = word.size() - 1; i >= 0; --i)
            typed << word.left(i);
    }
    return typed;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir settingsFolder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KelvoRanthBench"));
    QCoreApplication::setApplicationName(QStringLiteral("KelvoRanthBench"));
    QTextStream out(stdout);

    const int count = 1000;
    const QList<CommandBar::Command> commands = syntheticCommands(count);
    QStringList history;
    for (int i = 0; i < CommandBar::kHistoryLimit; ++i)
        history << QStringLiteral("bench.%1").arg(i * 17 % count);
    QSettings().setValue(QStringLiteral("commandbar/mru"), history);

    const QStringList typed = keystrokes();
    out << count << " commands, " << history.size() << " in the history, " << typed.size()
        << " keystrokes; a frame at 60 Hz is 16.7 ms\n";

    // Ranking alone.
    std::vector<double> rankMs;
    int listed = 0;
    for (int round = 0; round < 5; ++round) {
        for (const QString &query : typed) {
            QElapsedTimer timer;
            timer.start();
            listed += int(CommandBar::rank(commands, history, query).size());
            rankMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    out << line("rank", figures(rankMs), int(rankMs.size())) << " (" << listed / int(rankMs.size())
        << " rows listed on average)\n";

    // The bar itself: each keystroke ranks, rebuilds the rows and paints.
    CommandBar bar;
    bar.setCommands(commands);
    QElapsedTimer opening;
    opening.start();
    bar.show();
    bar.repaint();
    out << "opening with " << count << " rows: " << QString::number(double(opening.nsecsElapsed()) / 1e6, 'f', 3)
        << " ms\n";
    auto *search = bar.findChild<QLineEdit *>(QStringLiteral("commandbar-search"));
    std::vector<double> keyMs;
    for (int round = 0; round < 3; ++round) {
        for (const QString &query : typed) {
            QElapsedTimer timer;
            timer.start();
            search->setText(query);
            bar.repaint();
            QCoreApplication::processEvents();
            keyMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    const Figures key = figures(keyMs);
    out << line("keystroke (rank, rows, paint)", key, int(keyMs.size())) << "\n";
    out << "p95 keystroke is " << QString::number(key.p95 / 16.7 * 100, 'f', 1) << "% of a frame\n";
    bar.hide();
    return 0;
}
