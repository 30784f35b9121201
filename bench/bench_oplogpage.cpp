// The operation journal page with 1 000 records in the journal: how long the GUI thread takes
// to show the page (the whole list is loaded and the four content-sized columns measured), and
// to take 200 more records arriving one by one while it is shown (each inserted at the top,
// undo seals checked, columns measured again). Target: showing under 100 ms, each arrival
// well under a frame.
#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

#include "appcore/operationlogservice.h"
#include "appcore/undoaction.h"
#include "ui/panels/oplog/operationlogmodel.h"
#include "ui/panels/oplog/operationlogpanel.h"

using namespace kelvoranth;

namespace {

OperationRecord sample(int i)
{
    OperationRecord record;
    record.category = i % 3 == 0 ? QStringLiteral("服务") : QStringLiteral("启动项");
    record.action = i % 2 == 0 ? QStringLiteral("停止服务") : QStringLiteral("禁用");
    record.target = QStringLiteral("条目 %1 · 一个不太短的对象名称").arg(i);
    record.detail = QStringLiteral("撤销先前操作");
    record.success = i % 7 != 0;
    if (i % 2 == 0)
        UndoAction::service(QStringLiteral("Svc%1").arg(i), UndoAction::ServiceOp::Start).applyTo(record);
    return record;
}

} // namespace

int main(int argc, char *argv[])
{
    // A journal, settings and stand-in machine of its own: the user's journal is never touched.
    QTemporaryDir home;
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "KELVORANTH_STANDIN_ROOT"})
        qputenv(name, home.path().toLocal8Bit() + '/' + name);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    OperationLogService &journal = Singleton<OperationLogService>::instance();
    journal.clear();
    for (int i = 0; i < OperationLogService::kMaxRecords; ++i)
        journal.record(sample(i));

    OperationLogPanel page;
    page.resize(1100, 700);
    QElapsedTimer clock;
    clock.start();
    page.show();
    QCoreApplication::processEvents();
    const qint64 showNs = clock.nsecsElapsed();
    out << "show with " << page.logModel()->rowCount() << " records: " << QString::number(showNs / 1e6, 'f', 1)
        << " ms (target below 100 ms)\n";

    // The journal's own cost (it rewrites its file per record), with the page hidden.
    page.hide();
    clock.restart();
    for (int i = 0; i < 200; ++i) {
        journal.record(sample(i));
        QCoreApplication::processEvents();
    }
    const qint64 hiddenNs = clock.nsecsElapsed();
    out << "200 records while the page is hidden (the journal alone): " << QString::number(hiddenNs / 1e6, 'f', 1)
        << " ms\n";
    page.show();
    QCoreApplication::processEvents();

    qint64 longest = 0;
    qint64 total = 0;
    for (int i = 0; i < 200; ++i) {
        clock.restart();
        journal.record(sample(OperationLogService::kMaxRecords + i));
        QCoreApplication::processEvents();
        const qint64 spent = clock.nsecsElapsed();
        longest = std::max(longest, spent);
        total += spent;
    }
    out << "200 arrivals while shown: " << QString::number(total / 1e6, 'f', 1) << " ms in all, longest "
        << QString::number(longest / 1e6, 'f', 1) << " ms (journal write included)\n";
    journal.clear();
    return 0;
}
