// The operation journal's table and the undo question without a page: newest first, tool
// tips in order, the undo hint only where the page offers an undo, the result colours, and
// the question that names the concrete change of each kind.
#include <QAbstractItemModelTester>
#include <QBrush>
#include <QTest>

#include "appcore/settingsservice.h"
#include "ui/panels/oplog/operationlogmodel.h"
#include "ui/panels/oplog/oplogtexts.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;
using Column = OperationLogModel::Column;

namespace {

OperationRecord recordAt(int minute, const QString &target, bool success = true, bool undoable = false)
{
    OperationRecord record;
    record.time = QDateTime(QDate(2026, 5, 6), QTime(7, minute, 9));
    record.category = QStringLiteral("服务");
    record.action = QStringLiteral("停止服务");
    record.target = target;
    record.success = success;
    record.detail = QStringLiteral("已停止");
    record.undoable = undoable;
    record.undoKind = undoable ? QStringLiteral("service") : QString();
    return record;
}

const QString kQuestionEnd = QStringLiteral("\n撤销动作本身也会记入操作记录。\n\n确定继续吗？");

} // namespace

Q_DECLARE_METATYPE(kelvoranth::UndoAction)

class TestOplogModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light")); }

    void newestFirstAndLive()
    {
        OperationLogModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRecords(
            {recordAt(1, QStringLiteral("A")), recordAt(2, QStringLiteral("B")), recordAt(3, QStringLiteral("C"))});
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.index(0, Column::TargetColumn).data().toString(), QStringLiteral("C"));
        QCOMPARE(model.index(0, Column::TimeColumn).data().toString(), QStringLiteral("2026-05-06 07:03:09"));
        model.prependRecord(recordAt(4, QStringLiteral("D")));
        QCOMPARE(model.index(0, Column::TargetColumn).data().toString(), QStringLiteral("D"));
        QCOMPARE(model.at(3).target, QStringLiteral("A"));
        QVERIFY(!model.at(9).undoable);
        QCOMPARE(model.at(-1).source, QStringLiteral("GUI"));
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("对象"));
    }

    void toolTipsAndResult_data()
    {
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("sealed");
        QTest::addColumn<bool>("bare");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<bool>("offers");
        QTest::newRow("undoable") << true << true << false
                                  << QStringLiteral(
                                         "\u2068已停止\u2069\n对象: \u2068Spooler\u2069\n来源: \u2068GUI\u2069\n"
                                         "✓ 可撤销 · 右键或选中后点「撤销选中操作」")
                                  << true;
        QTest::newRow("not sealed by this program")
            << true << false << false
            << QStringLiteral("\u2068已停止\u2069\n对象: \u2068Spooler\u2069\n来源: \u2068GUI\u2069") << false;
        QTest::newRow("failed but undoable")
            << false << true << false
            << QStringLiteral("\u2068已停止\u2069\n对象: \u2068Spooler\u2069\n来源: \u2068GUI\u2069") << false;
        QTest::newRow("bare") << true << true << true << QString() << false;
    }
    void toolTipsAndResult()
    {
        QFETCH(bool, success);
        QFETCH(bool, sealed);
        QFETCH(bool, bare);
        QFETCH(QString, toolTip);
        QFETCH(bool, offers);
        OperationLogModel model;
        model.setUndoCheck([sealed](const OperationRecord &) { return sealed; });
        OperationRecord record = recordAt(1, QStringLiteral("Spooler"), success, !bare);
        if (bare) {
            record.detail.clear();
            record.target.clear();
            record.source.clear();
        }
        model.setRecords({record});
        for (int column = 0; column < 5; ++column)
            QCOMPARE(model.index(0, column).data(Qt::ToolTipRole).toString(), toolTip);
        QCOMPARE(model.index(0, 0).data(Qt::ToolTipRole).isValid(), !bare);
        QCOMPARE(model.offersUndo(0), offers);
        QCOMPARE(model.index(0, Column::ResultColumn).data().toString(),
                 success ? QStringLiteral("成功") : QStringLiteral("失败"));
        QCOMPARE(model.index(0, Column::ResultColumn).data(Qt::ForegroundRole).value<QBrush>().color(),
                 theme::fromHex(success ? theme::success() : theme::danger()));
        QVERIFY(!model.index(0, Column::TargetColumn).data(Qt::ForegroundRole).isValid());
    }

    void questions_data()
    {
        QTest::addColumn<UndoAction>("action");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("details");
        platform::EnvVar old;
        old.name = QStringLiteral("Path");
        old.value = QStringLiteral("C:\\bin");
        old.expandable = true;
        QTest::newRow("tweak") << UndoAction::tweak(QStringLiteral("show-file-ext"), true)
                               << QStringLiteral("将把系统优化项「\u2068显示扩展名\u2069」设为「启用」。") +
                                      kQuestionEnd
                               << false;
        QTest::newRow("startup") << UndoAction::startup(StartupSource::LocalMachine32, QStringLiteral("Agent"), false)
                                 << QStringLiteral(
                                        "将禁用启动项「\u2068Agent\u2069」\n位置: HKLM\\Software\\WOW6432Node\\"
                                        "Microsoft\\Windows\\CurrentVersion\\Run") +
                                        kQuestionEnd
                                 << false;
        QTest::newRow("service start type")
            << UndoAction::serviceStartType(QStringLiteral("Spooler"), ServiceStartType::Manual)
            << QStringLiteral(
                   "将把服务「\u2068打印后台处理程序\u2069」(服务名 \u2068Spooler\u2069) 的启动类型改为「手动」。") +
                   kQuestionEnd
            << false;
        QTest::newRow("service stop")
            << UndoAction::service(QStringLiteral("Spooler"), UndoAction::ServiceOp::Stop)
            << QStringLiteral("将停止服务「\u2068打印后台处理程序\u2069」(服务名 \u2068Spooler\u2069)。") + kQuestionEnd
            << false;
        QTest::newRow("variable restored")
            << UndoAction::env(platform::System, QStringLiteral("Path"), &old)
            << QStringLiteral(
                   "将把系统环境变量「\u2068Path\u2069」设为 (类型 REG_EXPAND_SZ (可展开)):\n\u2068C:\\bin\u2069"
                   "\n当前值 (类型 REG_SZ, 将被覆盖):\n\u2068C:\\new\u2069") +
                   kQuestionEnd
            << false;
        QTest::newRow("variable deleted")
            << UndoAction::env(platform::User, QStringLiteral("NEW"), nullptr)
            << QStringLiteral(
                   "将删除用户环境变量「\u2068NEW\u2069」。\n当前值 (类型 REG_SZ, 将被覆盖):\n\u2068C:\\new\u2069") +
                   kQuestionEnd
            << false;
        old.value = QString(300, QLatin1Char('x'));
        QTest::newRow("long value") << UndoAction::env(platform::User, QStringLiteral("Long"), &old)
                                    << QStringLiteral(
                                           "将把用户环境变量「\u2068Long\u2069」设为 (类型 REG_EXPAND_SZ (可展开)):\n"
                                           "(值较长, 见详细信息)\n当前值 (类型 REG_SZ, 将被覆盖):\n"
                                           "(值较长, 见详细信息)") +
                                           kQuestionEnd
                                    << true;
    }
    void questions()
    {
        QFETCH(UndoAction, action);
        QFETCH(QString, text);
        QFETCH(bool, details);
        oplogtexts::UndoFacts facts;
        facts.tweakTitle = QStringLiteral("显示扩展名");
        facts.serviceDisplayName = QStringLiteral("打印后台处理程序");
        facts.envExistsNow = true;
        facts.envValueNow = QStringLiteral("C:\\new");
        const oplogtexts::Question question = oplogtexts::undoQuestion(action, facts);
        QCOMPARE(question.text, text);
        QCOMPARE(!question.details.isEmpty(), details);
        if (details)
            QVERIFY(question.details.contains(QString(300, QLatin1Char('x'))));
    }
};

QTEST_MAIN(TestOplogModel)
#include "tst_oplogmodel.moc"
