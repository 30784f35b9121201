// The operation journal page on the stand-in: the list and its states, clearing, following
// the journal while hidden; undoing a Run entry, a service and a variable exactly; undo
// refused for records this program did not seal, for undo data that is not strictly
// well-formed and for targets that do not exist, before any question and without a change.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>

#include "accessibledriver.h"
#include "appcore/operationlogservice.h"
#include "appcore/settingsservice.h"
#include "appcore/undoaction.h"
#include "inventory/environmentservice.h"
#include "inventory/servicemanagerservice.h"
#include "inventory/startupservice.h"
#include "pagedriver.h"
#include "plantedlink.h"
#include "platform/regkey.h"
#include "services/wintweakservice.h"
#include "standin.h"
#include "testenv.h"
#include "ui/panels/oplog/operationlogmodel.h"
#include "ui/panels/oplog/operationlogpanel.h"
#include "ui/panels/oplog/oplogtexts.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

const QString kRun = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");

OperationLogService &journal()
{
    return Singleton<OperationLogService>::instance();
}

OperationRecord undoRecord(const QString &kind, const QString &targetId, const QString &arg,
                           const QString &target = QStringLiteral("对象"))
{
    OperationRecord record;
    record.category = QStringLiteral("测试");
    record.action = QStringLiteral("改动");
    record.target = target;
    record.undoable = true;
    record.undoKind = kind;
    record.undoTargetId = targetId;
    record.undoArg = arg;
    return record;
}

OperationRecord undoRecord(const UndoAction &action, const QString &target = QStringLiteral("对象"))
{
    OperationRecord record = undoRecord(QString(), QString(), QString(), target);
    action.applyTo(record);
    return record;
}

struct Page {
    std::unique_ptr<OperationLogPanel> panel = std::make_unique<OperationLogPanel>();
    Page()
    {
        panel->resize(1100, 700);
        panel->show();
    }
    OperationLogModel *model() const { return panel->logModel(); }
    QString count() const { return panel->findChild<QLabel *>(QStringLiteral("oplog-count"))->text(); }
    QPushButton *button(const char *name) const { return panel->findChild<QPushButton *>(QLatin1String(name)); }
    // Undoes the top row, answering the question (if one comes) with `answer`; returns the
    // text of the box that opened, or an empty text when none did.
    QString undoTop(QMessageBox::StandardButton answer = QMessageBox::Yes) { return undoAt(0, answer); }
    // Every box that opens is answered (the question with `answer`, a warning with OK); its
    // texts are kept in `boxes`.
    QString undoAt(int row, QMessageBox::StandardButton answer = QMessageBox::Yes)
    {
        boxes.clear();
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box->property("answered").toBool())
                return;
            box->setProperty("answered", true);
            boxes << box->text();
            QAbstractButton *chosen = box->button(answer);
            (chosen ? chosen : box->button(QMessageBox::Ok))->click();
        });
        timer.start();
        panel->undoRow(row);
        return boxes.value(0);
    }
    QStringList boxes;
};

void addService(const QString &name, DWORD start)
{
    QString error;
    QVERIFY2(
        standin::importReg(QStringLiteral("Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\SYSTEM\\"
                                          "CurrentControlSet\\Services\\%1]\n\"Type\"=dword:10\n\"Start\"=dword:%2\n"
                                          "\"ImagePath\"=\"C:\\\\Windows\\\\System32\\\\svchost.exe -k t\"\n"
                                          "\"DisplayName\"=\"%1 服务\"\n")
                               .arg(name)
                               .arg(start),
                           &error),
        qPrintable(error));
}

} // namespace

class TestOplogPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
        if (standin::available())
            QVERIFY(!standin::installProgram(QStringLiteral("C:\\Windows\\System32\\svchost.exe")).isEmpty());
    }
    void init()
    {
        standin::setElevated(true);
        journal().clear();
    }

    void listsAndClears()
    {
        Page page;
        QCOMPARE(page.count(), QStringLiteral("尚无记录"));
        QVERIFY(!page.panel->findChild<QTableView *>(QStringLiteral("oplog-table"))->isVisible());
        QVERIFY(page.panel->findChild<QLabel *>(QStringLiteral("oplog-empty"))->isVisible());
        QVERIFY(!page.button("oplog-clear")->isEnabled());
        for (const char *target : {"一", "二", "三"})
            journal().record(QStringLiteral("服务"), QStringLiteral("启动服务"), QString::fromUtf8(target), true,
                             QString(), QStringLiteral("GUI"));
        QCOMPARE(page.count(), QStringLiteral("共 3 条操作记录 · 最新在最上"));
        QCOMPARE(page.model()->at(0).target, QStringLiteral("三"));
        QVERIFY(page.button("oplog-clear")->isEnabled());

        // Journalled while hidden: there once on the next show.
        page.panel->hide();
        journal().record(QStringLiteral("服务"), QStringLiteral("停止服务"), QStringLiteral("四"), true, QString(),
                         QStringLiteral("GUI"));
        page.panel->show();
        QCOMPARE(page.model()->rowCount(), 4);
        QCOMPARE(page.model()->at(0).target, QStringLiteral("四"));

        krtest::answerMessageBox(QMessageBox::Yes);
        page.button("oplog-clear")->click();
        QVERIFY(journal().records().isEmpty());
        QCOMPARE(page.model()->rowCount(), 0);
        QCOMPARE(page.count(), QStringLiteral("尚无记录"));
    }

    // 清空记录 asks first, naming how many records go and how many undos go with them; a
    // refusal keeps them all, and records that come while the question is open are asked
    // about again before anything is cleared.
    void clearAsksFirst()
    {
        Page page;
        journal().record(undoRecord(UndoAction::tweak(QStringLiteral("show-file-ext"), false)));
        for (const char *target : {"一", "二"})
            journal().record(QStringLiteral("服务"), QStringLiteral("启动服务"), QString::fromUtf8(target), true,
                             QString(), QStringLiteral("GUI"));
        // The sealed record offers its undo where the journal has the machine key.
        const int undoable = page.model()->offersUndo(2) ? 1 : 0;
        if (standin::available())
            QCOMPARE(undoable, 1);
        const QString asked = undoable ? QStringLiteral("确定清空全部 3 条操作记录? 其中 1 条可撤销的操作将随记录"
                                                        "一起失去撤销, 清空后无法恢复。")
                                       : QStringLiteral("确定清空全部 3 条操作记录? 清空后无法恢复。");

        // Every box that opens is answered in turn: its text kept, `before` run, then the button.
        QStringList texts;
        QList<std::pair<std::function<void()>, QMessageBox::StandardButton>> answers;
        QTimer answering;
        answering.setInterval(10);
        QObject::connect(&answering, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box->property("answered").toBool() || answers.isEmpty())
                return;
            box->setProperty("answered", true);
            texts << box->text();
            QCOMPARE(box->textFormat(), Qt::PlainText);
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));
            QCOMPARE(box->button(QMessageBox::Yes)->text(), QStringLiteral("清空"));
            QCOMPARE(box->button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
            const auto [before, button] = answers.takeFirst();
            if (before)
                before();
            box->button(button)->click();
        });
        answering.start();

        answers = {{{}, QMessageBox::Cancel}};
        page.button("oplog-clear")->click();
        QCOMPARE(texts, QStringList{asked});
        QCOMPARE(journal().records().size(), 3);
        QCOMPARE(page.model()->rowCount(), 3);

        // Through a screen reader's press action.
        texts.clear();
        answers = {{[] {
                        journal().record(QStringLiteral("服务"), QStringLiteral("停止服务"), QStringLiteral("三"), true,
                                         QString(), QStringLiteral("MCP"));
                    },
                    QMessageBox::Yes},
                   {{}, QMessageBox::Yes}};
        QVERIFY(krtest::pressAccessibly(page.button("oplog-clear")));
        QTRY_VERIFY(journal().records().isEmpty());
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts.at(0), asked);
        QVERIFY2(texts.at(1).startsWith(QStringLiteral("确定清空全部 4 条操作记录?")), qPrintable(texts.at(1)));
        QCOMPARE(page.count(), QStringLiteral("尚无记录"));
        QVERIFY(!page.button("oplog-clear")->isEnabled());
    }

    // The columns but the details fit their texts as records come, shown or hidden, and
    // narrow again once the long ones are gone.
    void columnsFitTheirTexts()
    {
        Page page;
        auto *table = page.panel->findChild<QTableView *>(QStringLiteral("oplog-table"));
        const auto advance = [table](const QString &text) { return table->fontMetrics().horizontalAdvance(text); };
        const QString category = QStringLiteral("一个相当长的分类名称, 撑开分类这一列");
        const QString action = QStringLiteral("一个同样很长的操作名称, 撑开操作这一列");
        journal().record(category, QStringLiteral("启动服务"), QStringLiteral("一"), true, QString(),
                         QStringLiteral("GUI"));
        QTRY_VERIFY(table->columnWidth(1) > advance(category));

        page.panel->hide();
        journal().record(QStringLiteral("服务"), action, QStringLiteral("二"), true, QString(), QStringLiteral("GUI"));
        page.panel->show();
        QTRY_VERIFY(table->columnWidth(2) > advance(action));
        QVERIFY(table->columnWidth(1) > advance(category));

        journal().clear();
        journal().record(QStringLiteral("服务"), QStringLiteral("启动服务"), QStringLiteral("三"), true, QString(),
                         QStringLiteral("GUI"));
        QTRY_VERIFY(table->columnWidth(1) < advance(category) && table->columnWidth(2) < advance(action));
        QVERIFY(table->columnWidth(1) >= advance(QStringLiteral("服务")));
    }

    // Right after an undo the record's result reads whole, "成功 · 已撤销", not cut to "…": the
    // column widens for the text it now holds, without the page being opened again.
    void anUndoneRecordShowsItsWholeResult()
    {
        KR_REQUIRE_STANDIN();
        platform::RegKey run;
        QCOMPARE(run.create(HKEY_LOCAL_MACHINE, kRun), LONG(ERROR_SUCCESS));
        QCOMPARE(run.writeString(QStringLiteral("KrWide"), QStringLiteral("C:\\Tools\\wide.exe")), LONG(ERROR_SUCCESS));
        QVERIFY(Singleton<StartupService>::instance()
                    .setEnabled(StartupSource::LocalMachine, QStringLiteral("KrWide"), false)
                    .ok);
        journal().record(undoRecord(UndoAction::startup(StartupSource::LocalMachine, QStringLiteral("KrWide"), true)));
        Page page;
        auto *table = page.panel->findChild<QTableView *>(QStringLiteral("oplog-table"));
        QTRY_VERIFY(table->isVisible());
        QVERIFY(!page.undoTop().isEmpty());
        const QModelIndex result = page.model()->index(1, OperationLogModel::ResultColumn);
        QCOMPARE(result.data().toString(), QStringLiteral("成功 · 已撤销"));
        // As wide as the cell asks to be: its text with the item's padding.
        const QAbstractItemView *view = table;
        QTRY_VERIFY2(table->columnWidth(OperationLogModel::ResultColumn) >= view->sizeHintForIndex(result).width(),
                     qPrintable(QStringLiteral("%1 < %2")
                                    .arg(table->columnWidth(OperationLogModel::ResultColumn))
                                    .arg(view->sizeHintForIndex(result).width())));
        run.deleteValue(QStringLiteral("KrWide"));
    }

    // While the journal's file cannot be written (here a link stands at its place), the page
    // says so; a write that succeeds again takes the notice away. Pictured in both looks when
    // KR_OPLOG_SHOTS names a folder.
    void writeFailureIsShown()
    {
        KR_REQUIRE_SYMLINKS();
        // The write of init()'s clear made the data folder; the link comes after it.
        journal().waitForIdle();
        const QString path = journal().filePath();
        QVERIFY(QFileInfo(path).isFile());
        krtest::PlantedLink link;
        QVERIFY(link.plant(path, false));
        Page page;
        auto *notice = page.panel->findChild<QLabel *>(QStringLiteral("oplog-write-error"));
        QVERIFY(notice);
        QVERIFY(!notice->isVisible());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[OperationLog\\] 拒绝写入 ")));
        journal().record(QStringLiteral("服务"), QStringLiteral("启动服务"), QStringLiteral("一"), true, QString(),
                         QStringLiteral("GUI"));
        journal().waitForIdle();
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->textFormat(), Qt::PlainText);
        QVERIFY(
            notice->text().startsWith(QStringLiteral("⚠ 操作记录无法保存到磁盘, 本次运行的新记录只保留到程序退出。")));
        QVERIFY(notice->text().contains(QStringLiteral("是符号链接或重解析点")));
        QCOMPARE(notice->accessibleName(), notice->text());
        QVERIFY(link.untouched(path));
        const QString folder = qEnvironmentVariable("KR_OPLOG_SHOTS");
        if (!folder.isEmpty()) {
            for (const char *look : {"light", "dark"}) {
                Singleton<SettingsService>::instance().setThemeMode(QString::fromLatin1(look));
                theme::applyToApplication();
                Page shown;
                QCoreApplication::processEvents();
                QVERIFY(shown.panel->grab().save(folder +
                                                 QStringLiteral("/oplog-write-error-%1.png").arg(QLatin1String(look))));
            }
            Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
            theme::applyToApplication();
        }

        QVERIFY(QFile::remove(path));
        journal().record(QStringLiteral("服务"), QStringLiteral("停止服务"), QStringLiteral("二"), true, QString(),
                         QStringLiteral("GUI"));
        journal().waitForIdle();
        QVERIFY(!notice->isVisible());
        QVERIFY(QFileInfo(path).isFile());
    }

    // A record this program sealed offers its undo; the same record edited in the file, or
    // written without the key, is listed but offers nothing.
    void onlySealedRecordsOfferAnUndo_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("sealed") << QString();
        QTest::newRow("edited in the file") << QStringLiteral("edited");
        QTest::newRow("written without the key") << QStringLiteral("unelevated");
    }
    void onlySealedRecordsOfferAnUndo()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, how);
        addService(QStringLiteral("KrSealed"), 3);
        if (how == QLatin1String("unelevated")) {
            // Another program's journal object writing without access to the key (after the
            // program's own journal has written what it had).
            journal().waitForIdle();
            standin::setElevated(false);
            OperationLogService unelevated;
            unelevated.record(
                undoRecord(UndoAction::service(QStringLiteral("KrSealed"), UndoAction::ServiceOp::Start)));
            standin::setElevated(true);
        } else {
            journal().record(undoRecord(UndoAction::service(QStringLiteral("KrSealed"), UndoAction::ServiceOp::Start)));
            journal().waitForIdle();
        }
        if (!how.isEmpty()) {
            QFile file(journal().filePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QJsonArray array = QJsonDocument::fromJson(file.readAll()).array();
            file.close();
            QJsonObject object = array.last().toObject();
            if (how == QLatin1String("edited"))
                object.insert(QStringLiteral("undoArg"), QStringLiteral("stop"));
            array.replace(array.size() - 1, object);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QJsonDocument(array).toJson());
            file.close();
        }
        OperationLogService reread;
        reread.waitForIdle();
        const OperationRecord top = reread.records().last();
        Page page;
        page.model()->setRecords({top});
        QCOMPARE(page.model()->offersUndo(0), how.isEmpty());
        auto *table = page.panel->findChild<QTableView *>(QStringLiteral("oplog-table"));
        table->setCurrentIndex(page.model()->index(0, 0));
        QCOMPARE(page.button("oplog-undo")->isEnabled(), how.isEmpty());
        const QList<krtest::MenuEntry> menu = krtest::pickContextMenu(
            [&] { emit table->customContextMenuRequested(table->visualRect(page.model()->index(0, 1)).center()); });
        QCOMPARE(menu.size(), how.isEmpty() ? 1 : 0);
        if (!how.isEmpty()) {
            const int before = static_cast<int>(journal().records().size());
            QCOMPARE(page.undoTop(), QString()); // no box at all
            QCOMPARE(journal().records().size(), before);
        }
    }

    // A machine Run entry disabled earlier is enabled again; the new record can undo that.
    void undoesARunEntry()
    {
        KR_REQUIRE_STANDIN();
        platform::RegKey run;
        QCOMPARE(run.create(HKEY_LOCAL_MACHINE, kRun), LONG(ERROR_SUCCESS));
        QCOMPARE(run.writeString(QStringLiteral("KrAgent"), QStringLiteral("C:\\Tools\\agent.exe")),
                 LONG(ERROR_SUCCESS));
        QVERIFY(Singleton<StartupService>::instance()
                    .setEnabled(StartupSource::LocalMachine, QStringLiteral("KrAgent"), false)
                    .ok);
        // The record claims another target: the question names the checked one.
        journal().record(undoRecord(UndoAction::startup(StartupSource::LocalMachine, QStringLiteral("KrAgent"), true),
                                    QStringLiteral("无害的条目")));
        Page page;
        const QString question = page.undoTop();
        QVERIFY2(
            question.startsWith(QStringLiteral("将启用启动项「\u2068KrAgent\u2069」\n位置: HKLM\\Software\\Microsoft\\"
                                               "Windows\\CurrentVersion\\Run")),
            qPrintable(question));
        QVERIFY(!question.contains(QStringLiteral("无害的条目")));
        bool enabled = false;
        for (const StartupItem &item : Singleton<StartupService>::instance().listCategory(StartupCategory::RunKey)) {
            if (item.name == QLatin1String("KrAgent") && item.source == StartupSource::LocalMachine)
                enabled = item.enabled;
        }
        QVERIFY(enabled);
        const OperationRecord outcome = journal().records().last();
        QCOMPARE(outcome.action, QStringLiteral("启用"));
        QCOMPARE(outcome.target, QStringLiteral("KrAgent"));
        QCOMPARE(outcome.undoTargetId, QStringLiteral("hklm:KrAgent"));
        QCOMPARE(outcome.undoArg, QStringLiteral("off"));
        QVERIFY(journal().isUndoAuthentic(outcome));
        run.deleteValue(QStringLiteral("KrAgent"));
    }

    // An undone record is marked so in the table and is never undone again: not from the page
    // (no question, the change made since stays), not through the journal with a copy taken
    // before, not after the journal is read again from its file; the clear question no longer
    // counts it among the undoable ones.
    void anUndoneRecordIsRefusedASecondTime()
    {
        KR_REQUIRE_STANDIN();
        platform::RegKey run;
        QCOMPARE(run.create(HKEY_LOCAL_MACHINE, kRun), LONG(ERROR_SUCCESS));
        QCOMPARE(run.writeString(QStringLiteral("KrTwice"), QStringLiteral("C:\\Tools\\twice.exe")),
                 LONG(ERROR_SUCCESS));
        StartupService &startup = Singleton<StartupService>::instance();
        const auto enabled = [&startup] {
            for (const StartupItem &item : startup.listCategory(StartupCategory::RunKey)) {
                if (item.name == QLatin1String("KrTwice") && item.source == StartupSource::LocalMachine)
                    return item.enabled;
            }
            return false;
        };
        QVERIFY(startup.setEnabled(StartupSource::LocalMachine, QStringLiteral("KrTwice"), false).ok);
        journal().record(undoRecord(UndoAction::startup(StartupSource::LocalMachine, QStringLiteral("KrTwice"), true)));
        const OperationRecord original = journal().records().last();
        QVERIFY(journal().undoAllowed(original));
        Page page;
        QVERIFY(!page.undoTop().isEmpty());
        QVERIFY(enabled());

        // The undo's own record on top, the undone one below it, marked.
        const int undone = 1;
        QVERIFY(page.model()->at(undone).sameChange(original));
        QVERIFY(page.model()->at(undone).undone);
        QCOMPARE(page.model()->index(undone, OperationLogModel::ResultColumn).data().toString(),
                 QStringLiteral("成功 · 已撤销"));
        QVERIFY(page.model()
                    ->index(undone, OperationLogModel::TargetColumn)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("已撤销 · 不能再次撤销")));
        QVERIFY(!page.model()->offersUndo(undone));
        QVERIFY(page.model()->offersUndo(0));
        QVERIFY(krtest::selectRowAccessibly(page.panel->findChild<QTableView *>(), undone));
        QVERIFY(!page.button("oplog-undo")->isEnabled());

        // Changed again since: a second undo would apply the old value over it. Refused.
        QVERIFY(startup.setEnabled(StartupSource::LocalMachine, QStringLiteral("KrTwice"), false).ok);
        const qsizetype recorded = journal().records().size();
        QVERIFY(page.undoAt(undone).isEmpty());
        QVERIFY(!enabled());
        QCOMPARE(journal().records().size(), recorded);
        QVERIFY(!journal().undoAllowed(original));
        QVERIFY(!journal().markUndone(original));

        // The clear question counts only what can still be undone.
        int undoable = 0;
        for (int row = 0; row < page.model()->rowCount(); ++row)
            undoable += page.model()->offersUndo(row) ? 1 : 0;
        QString asked;
        krtest::answerMessageBox(QMessageBox::Cancel, &asked);
        page.button("oplog-clear")->click();
        QCOMPARE(asked, oplogtexts::clearQuestion(page.model()->rowCount(), undoable));

        // Read again from the file, as after a restart: still undone, still refused.
        journal().waitForIdle();
        OperationLogService reread;
        QTRY_VERIFY(reread.isLoaded());
        bool found = false;
        for (const OperationRecord &record : reread.records()) {
            if (!record.sameChange(original))
                continue;
            found = true;
            QVERIFY(record.undone);
            QVERIFY(!reread.undoAllowed(record));
        }
        QVERIFY(found);
        QVERIFY(!reread.undoAllowed(original));
        run.deleteValue(QStringLiteral("KrTwice"));
    }

    void undoesAService_data()
    {
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("action");
        QTest::newRow("start") << "start"
                               << "启动服务";
        QTest::newRow("stop") << "stop"
                              << "停止服务";
        QTest::newRow("manual start type") << "type:4"
                                           << "设服务启动类型";
    }
    void undoesAService()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, arg);
        QFETCH(QString, action);
        addService(QStringLiteral("KrUndo"), 2);
        standin::setServiceState(QStringLiteral("KrUndo"),
                                 arg == QLatin1String("start") ? SERVICE_STOPPED : SERVICE_RUNNING);
        standin::setServiceAcceptsStop(QStringLiteral("KrUndo"), true);
        journal().record(undoRecord(QStringLiteral("service"), QStringLiteral("KrUndo"), arg));
        Page page;
        const qsizetype before = journal().records().size();
        QVERIFY(!page.undoAt(0).isEmpty());
        QVERIFY2(page.boxes.size() == 1, qPrintable(page.boxes.join(QLatin1Char('|'))));
        QCOMPARE(journal().records().size(), before + 1);
        QCOMPARE(journal().records().last().action, action);
        // Undone once: the record, now below the outcome, asks nothing and does nothing again.
        QVERIFY(page.model()->at(1).undone);
        QVERIFY(page.undoAt(1).isEmpty());
        QCOMPARE(journal().records().size(), before + 1);
        if (arg == QLatin1String("start"))
            QTRY_COMPARE(standin::serviceState(QStringLiteral("KrUndo")), DWORD(SERVICE_RUNNING));
        else if (arg == QLatin1String("stop"))
            QTRY_COMPARE(standin::serviceState(QStringLiteral("KrUndo")), DWORD(SERVICE_STOPPED));
        else
            for (const ServiceItem &item : Singleton<ServiceManagerService>::instance().listAll())
                if (item.name == QLatin1String("KrUndo"))
                    QCOMPARE(item.startType, ServiceStartType::Manual);
    }

    void undoesAVariable_data()
    {
        QTest::addColumn<bool>("existed");
        QTest::addColumn<bool>("expandable");
        QTest::newRow("added: deleted again") << false << false;
        QTest::newRow("changed: old value and type back") << true << true;
    }
    void undoesAVariable()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(bool, existed);
        QFETCH(bool, expandable);
        EnvironmentService &environment = EnvironmentService::instance();
        platform::RegKey userScope;
        QCOMPARE(userScope.create(HKEY_CURRENT_USER, QStringLiteral("Environment")), LONG(ERROR_SUCCESS));
        platform::EnvVar old;
        old.name = QStringLiteral("KR_UNDO_VAR");
        old.value = QStringLiteral("%SystemRoot%\\old");
        old.expandable = expandable;
        const OpResult set = environment.setVar(platform::User, old.name, QStringLiteral("new"), false);
        QVERIFY2(set.ok, qPrintable(set.message));
        journal().record(undoRecord(UndoAction::env(platform::User, old.name, existed ? &old : nullptr)));
        Page page;
        // No first: nothing changes, nothing is journalled.
        const int before = static_cast<int>(journal().records().size());
        const QString question = page.undoTop(QMessageBox::No);
        QVERIFY2(question.contains(QStringLiteral("当前值 (类型 REG_SZ, 将被覆盖):\n\u2068new\u2069")),
                 qPrintable(question));
        QCOMPARE(journal().records().size(), before);
        const QList<platform::EnvVar> changed = environment.list(platform::User);
        QVERIFY(EnvironmentService::findIn(changed, old.name));
        page.undoTop();
        const QList<platform::EnvVar> undone = environment.list(platform::User);
        const platform::EnvVar *now = EnvironmentService::findIn(undone, old.name);
        QCOMPARE(now != nullptr, existed);
        if (now) {
            QCOMPARE(now->value, old.value);
            QCOMPARE(now->expandable, expandable);
        }
        QCOMPARE(journal().records().last().detail, QStringLiteral("已恢复到操作前状态"));
        environment.removeVar(platform::User, old.name);
    }

    // The undo button acts on the row a screen reader selected, not on the row the current
    // index was left on.
    void undoActsOnTheSelectedRow()
    {
        KR_REQUIRE_STANDIN();
        for (const char *name : {"KR_OLDER", "KR_NEWER"})
            journal().record(
                undoRecord(UndoAction::env(platform::User, QLatin1String(name), nullptr), QLatin1String(name)));
        Page page;
        auto *table = page.panel->findChild<QTableView *>(QStringLiteral("oplog-table"));
        QCOMPARE(page.model()->at(1).target, QStringLiteral("KR_OLDER"));
        table->setCurrentIndex(page.model()->index(0, 0));
        QVERIFY(krtest::selectRowAccessibly(table, 1));
        QCOMPARE(table->currentIndex().row(), 1);
        QVERIFY(page.button("oplog-undo")->isEnabled());
        QString question;
        krtest::answerMessageBox(QMessageBox::No, &question);
        page.button("oplog-undo")->click();
        QVERIFY2(question.contains(QStringLiteral("KR_OLDER")), qPrintable(question));
        QVERIFY(!question.contains(QStringLiteral("KR_NEWER")));
    }

    // The undo button is on only while an undoable record is selected: a journal cleared
    // elsewhere (through MCP) or read again when the page shows takes the records, and the
    // selection with them, and the button goes off with them.
    void undoOnlyWithASelectedRecord()
    {
        KR_REQUIRE_STANDIN();
        Page page;
        auto *table = page.panel->findChild<QTableView *>(QStringLiteral("oplog-table"));
        QPushButton *undo = page.button("oplog-undo");
        const auto selectTop = [&] {
            journal().record(undoRecord(UndoAction::env(platform::User, QStringLiteral("KR_SELECTED"), nullptr),
                                        QStringLiteral("KR_SELECTED")));
            QVERIFY(page.model()->offersUndo(0));
            QVERIFY(krtest::selectRowAccessibly(table, 0));
            QVERIFY(undo->isEnabled());
        };
        selectTop();
        journal().clear();
        QCOMPARE(page.model()->rowCount(), 0);
        QVERIFY(!undo->isEnabled());
        QVERIFY(krtest::accessibleState(undo).disabled);

        selectTop();
        page.panel->hide();
        page.panel->show();
        QCOMPARE(page.model()->rowCount(), 1);
        QVERIFY(!table->selectionModel()->hasSelection());
        QVERIFY(!undo->isEnabled());
        QVERIFY(krtest::selectRowAccessibly(table, 0));
        QVERIFY(undo->isEnabled());
    }

    // A record journalled while the context menu is open (a restore point finishing) moves the
    // rows down: the menu still undoes the record it was opened on.
    void contextMenuKeepsItsRecord()
    {
        KR_REQUIRE_STANDIN();
        for (const char *name : {"KR_CHOSEN", "KR_OTHER"})
            journal().record(
                undoRecord(UndoAction::env(platform::User, QLatin1String(name), nullptr), QLatin1String(name)));
        Page page;
        auto *table = page.panel->findChild<QTableView *>(QStringLiteral("oplog-table"));
        QCOMPARE(page.model()->at(1).target, QStringLiteral("KR_CHOSEN"));
        QString question;
        krtest::answerMessageBox(QMessageBox::No, &question);
        QTimer menuTimer;
        menuTimer.setInterval(10);
        QObject::connect(&menuTimer, &QTimer::timeout, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            menuTimer.stop();
            journal().record(undoRecord(UndoAction::env(platform::User, QStringLiteral("KR_ARRIVED"), nullptr)));
            menu->setActiveAction(menu->actions().first());
            QTest::keyClick(menu, Qt::Key_Return);
        });
        menuTimer.start();
        emit table->customContextMenuRequested(table->visualRect(page.model()->index(1, 1)).center());
        QCOMPARE(page.model()->rowCount(), 3);
        QVERIFY2(question.contains(QStringLiteral("KR_CHOSEN")), qPrintable(question));
    }

    // A tweak is switched back by its service, which journals the switch itself.
    void undoesATweak()
    {
        KR_REQUIRE_STANDIN();
        WinTweakService &tweaks = Singleton<WinTweakService>::instance();
        const QString id = QStringLiteral("show-file-ext");
        QVERIFY(tweaks.setEnabled(id, true));
        QVERIFY(tweaks.isEnabled(id));
        const OperationRecord written = journal().records().last();
        QCOMPARE(written.undoArg, QStringLiteral("off"));
        Page page;
        const QString question = page.undoTop();
        QVERIFY2(question.startsWith(
                     QStringLiteral("将把系统优化项「\u2068%1\u2069」设为「关闭」。").arg(tweaks.find(id)->title)),
                 qPrintable(question));
        QVERIFY(!tweaks.isEnabled(id));
        const OperationRecord outcome = journal().records().last();
        QCOMPARE(outcome.category, QStringLiteral("系统优化"));
        QCOMPARE(outcome.undoArg, QStringLiteral("on"));
        QVERIFY(journal().isUndoAuthentic(outcome));
    }

    // Pictures of the page with records of every kind, failed and not undoable ones among
    // them, and of an undo question, in both looks, when a folder is named for them.
    void screenshots()
    {
        const QString folder = qEnvironmentVariable("KR_OPLOG_SHOTS");
        if (folder.isEmpty())
            QSKIP("set KR_OPLOG_SHOTS to a folder to render the pictures");
        addService(QStringLiteral("Spooler"), 2);
        journal().record(
            undoRecord(UndoAction::tweak(QStringLiteral("show-file-ext"), false), QStringLiteral("显示文件扩展名")));
        OperationRecord failed =
            undoRecord(UndoAction::service(QStringLiteral("Spooler"), UndoAction::ServiceOp::Start),
                       QStringLiteral("Spooler 服务"));
        failed.category = QStringLiteral("服务");
        failed.action = QStringLiteral("停止服务");
        failed.success = false;
        failed.detail = QStringLiteral("停止服务「Spooler」失败: 服务当前状态不接受控制命令");
        journal().record(failed);
        journal().record(QStringLiteral("病毒扫描"), QStringLiteral("快速扫描"), QStringLiteral("C:\\"), true,
                         QStringLiteral("未发现威胁"), QStringLiteral("GUI"));
        OperationRecord env = undoRecord(UndoAction::env(platform::User, QStringLiteral("JAVA_HOME"), nullptr),
                                         QStringLiteral("[用户] JAVA_HOME"));
        env.category = QStringLiteral("环境变量");
        env.action = QStringLiteral("新增");
        env.detail = QStringLiteral("C:\\Program Files\\Java\\jdk-21");
        journal().record(env);
        OperationRecord service =
            undoRecord(UndoAction::service(QStringLiteral("Spooler"), UndoAction::ServiceOp::Start),
                       QStringLiteral("Spooler 服务"));
        service.category = QStringLiteral("服务");
        service.action = QStringLiteral("停止服务");
        service.detail = QStringLiteral("已停止服务 Spooler");
        journal().record(service);
        for (const char *look : {"light", "dark"}) {
            Singleton<SettingsService>::instance().setThemeMode(QString::fromLatin1(look));
            theme::applyToApplication();
            Page page;
            auto *table = page.panel->findChild<QTableView *>(QStringLiteral("oplog-table"));
            table->setCurrentIndex(page.model()->index(0, 0));
            QCoreApplication::processEvents();
            QVERIFY(page.panel->grab().save(folder + QStringLiteral("/oplog-%1.png").arg(QLatin1String(look))));
            krtest::whenModal<QMessageBox>([&](QMessageBox *box) {
                box->grab().save(folder + QStringLiteral("/oplog-question-%1.png").arg(QLatin1String(look)));
                box->button(QMessageBox::No)->click();
            });
            page.panel->undoRow(0);
            // The question before clearing, over the page at both window sizes.
            for (const QSize size : {QSize(1120, 760), QSize(1920, 1080)}) {
                page.panel->resize(size);
                QCoreApplication::processEvents();
                QImage shot = page.panel->grab().toImage();
                krtest::whenModal<QMessageBox>([&](QMessageBox *box) {
                    const QPixmap question = box->grab();
                    QPainter painter(&shot);
                    painter.fillRect(shot.rect(), QColor(0, 0, 0, 60));
                    painter.drawPixmap((shot.width() - question.width()) / 2, (shot.height() - question.height()) / 2,
                                       question);
                    painter.end();
                    box->button(QMessageBox::Cancel)->click();
                });
                page.button("oplog-clear")->click();
                QVERIFY(shot.save(folder +
                                  QStringLiteral("/oplog-clear-%1-%2.png").arg(QLatin1String(look)).arg(size.width())));
            }
        }
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
        theme::applyToApplication();
    }

    void refusedBeforeAnyQuestion_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("targetId");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<bool>("missing");
        QTest::newRow("kind with a capital") << "Tweak"
                                             << "show-file-ext"
                                             << "on" << false;
        QTest::newRow("unknown tweak") << "tweak"
                                       << "format-disk"
                                       << "on" << false;
        QTest::newRow("target without colon") << "startup"
                                              << "KrAgent"
                                              << "on" << false;
        QTest::newRow("unknown hive") << "startup"
                                      << "hkxx:KrAgent"
                                      << "on" << false;
        QTest::newRow("no such Run entry") << "startup"
                                           << "hklm:KrNowhere"
                                           << "on" << true;
        QTest::newRow("no such service") << "service"
                                         << "KrNoService"
                                         << "start" << true;
        QTest::newRow("start type letters") << "service"
                                            << "KrRefuse"
                                            << "type:x" << false;
        QTest::newRow("boot start") << "service"
                                    << "KrRefuse"
                                    << "type:0" << false;
        QTest::newRow("system start") << "service"
                                      << "KrRefuse"
                                      << "type:1" << false;
        QTest::newRow("machine scope") << "env"
                                       << "machine:Path"
                                       << R"({"existed":false})" << false;
        QTest::newRow("name with equals sign") << "env"
                                               << "user:A=B"
                                               << R"({"existed":true,"value":"v"})" << false;
        QTest::newRow("malformed variable state") << "env"
                                                  << "user:Path"
                                                  << R"({"existed":"yes"})" << false;
    }
    void refusedBeforeAnyQuestion()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, kind);
        QFETCH(QString, targetId);
        QFETCH(QString, arg);
        QFETCH(bool, missing);
        addService(QStringLiteral("KrRefuse"), 3);
        journal().record(undoRecord(kind, targetId, arg, QStringLiteral("条目")));
        const int before = static_cast<int>(journal().records().size());
        const QList<platform::EnvVar> variables = EnvironmentService::instance().list(platform::User);
        Page page;
        QCOMPARE(page.undoTop(),
                 missing ? QStringLiteral("无法撤销「\u2068条目\u2069」—— 目标可能已不存在, 或写入被系统拒绝。")
                         : QStringLiteral("无法撤销「\u2068条目\u2069」—— 未知的撤销参数"));
        QCOMPARE(journal().records().size(), before);
        QCOMPARE(EnvironmentService::instance().list(platform::User).size(), variables.size());
        QCOMPARE(standin::serviceState(QStringLiteral("KrRefuse")), DWORD(SERVICE_STOPPED));
    }
};

QTEST_MAIN(TestOplogPanel)
#include "tst_oplogpanel.moc"
