// The environment page's texts and table without a page: tool tips (REG_EXPAND_SZ note, one
// ';' part per line, shown literally), the dialog's name check, the '%' rule, the delete
// question, and the journal record with its undo data byte for byte.
#include <QAbstractItemModelTester>
#include <QTest>
#include <QTextDocument>

#include "base/untrustedtext.h"
#include "ui/panels/envedit/envedittexts.h"
#include "ui/panels/envedit/envvarmodel.h"

using namespace kelvoranth;
using platform::EnvVar;

namespace {

// What a tool tip shows: Qt renders it as markup only when its guess says so.
QString plain(const QString &html)
{
    if (!Qt::mightBeRichText(html))
        return html;
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

} // namespace

class TestEnvironmentEditorModel : public QObject
{
    Q_OBJECT

private slots:
    void rows()
    {
        EnvVarModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setVariables({{"Path", "%USERPROFILE%\\bin;C:\\Tools;<b>x</b>", true},
                            {"TWO", "line one\nline two", false},
                            {"EMPTY", "", false}});
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.headerData(EnvVarModel::Name, Qt::Horizontal).toString(), QStringLiteral("变量名"));
        QCOMPARE(model.headerData(EnvVarModel::Value, Qt::Horizontal).toString(), QStringLiteral("值"));
        // Raw, unexpanded.
        QCOMPARE(model.index(0, EnvVarModel::Value).data().toString(),
                 QStringLiteral("%USERPROFILE%\\bin;C:\\Tools;<b>x</b>"));
        QCOMPARE(model.index(0, EnvVarModel::Name).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("REG_EXPAND_SZ (含 %变量% 会被展开)"));
        QCOMPARE(plain(model.index(0, EnvVarModel::Value).data(Qt::ToolTipRole).toString()),
                 QStringLiteral("%USERPROFILE%\\bin\nC:\\Tools\n<b>x</b>"));
        QVERIFY(!model.index(1, EnvVarModel::Name).data(Qt::ToolTipRole).isValid());
        // The line break is kept and shown; the tool tip keeps the two lines apart.
        QCOMPARE(model.index(1, EnvVarModel::Value).data().toString(), QStringLiteral("line one␊line two"));
        QCOMPARE(model.at(1).value, QStringLiteral("line one\nline two"));
        QVERIFY(!model.index(2, EnvVarModel::Value).data(Qt::ToolTipRole).isValid());
        QCOMPARE(model.index(0, EnvVarModel::Name).data(EnvVarModel::SortRole).toString(), QStringLiteral("path"));
        QCOMPARE(model.at(3).name, QString());
    }

    void nameCheck_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");
        QTest::newRow("ok") << "JAVA_HOME" << QString();
        QTest::newRow("chinese") << "中文变量" << QString();
        QTest::newRow("empty") << "" << QStringLiteral("变量名不能为空");
        QTest::newRow("equals") << "A=B" << QStringLiteral("变量名不能包含 = 或控制字符");
        QTest::newRow("leading equals") << "=C:" << QStringLiteral("变量名不能包含 = 或控制字符");
        QTest::newRow("line feed") << "A\nB" << QStringLiteral("变量名不能包含 = 或控制字符");
        QTest::newRow("tab") << "A\tB" << QStringLiteral("变量名不能包含 = 或控制字符");
    }

    void nameCheck()
    {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        QCOMPARE(envpage::nameProblem(name), problem);
    }

    void expandableRule_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("stored");
        QTest::newRow("percent, unchecked") << "%USERPROFILE%\\bin" << false << true;
        QTest::newRow("one percent") << "50%" << false << true;
        QTest::newRow("no percent, unchecked") << "C:\\bin" << false << false;
        QTest::newRow("no percent, checked") << "C:\\bin" << true << true;
    }

    void expandableRule()
    {
        QFETCH(QString, value);
        QFETCH(bool, checked);
        QFETCH(bool, stored);
        QCOMPARE(envpage::storedExpandable(value, checked), stored);
    }

    void texts()
    {
        QCOMPARE(envpage::listedText(platform::System, 35), QStringLiteral("系统变量 · 共 35 个变量"));
        QCOMPARE(envpage::listedText(platform::User, 0), QStringLiteral("用户变量 · 共 0 个变量"));
        QCOMPARE(envpage::deleteQuestion(platform::User, QStringLiteral("<b>X</b>\u202E")),
                 QStringLiteral("确定删除用户变量 %1?\n\n该操作已登记, 可在「操作记录」里撤销。")
                     .arg(untrustedText(QStringLiteral("<b>X</b>\u202E"))));
        const EnvVar old{"Path", "a%2b", false};
        QCOMPARE(envpage::setDetail(&old, QStringLiteral("c%1")), QStringLiteral("旧值: a%2b → 新值: c%1"));
        QCOMPARE(envpage::setDetail(nullptr, QStringLiteral("v")), QStringLiteral("新值: v"));
    }

    void journalRecord_data()
    {
        QTest::addColumn<int>("scope");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("hadPrevious");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("undoTargetId");
        QTest::addColumn<QString>("undoArg");
        QTest::newRow("change of a user variable")
            << int(platform::User) << true << true << QStringLiteral("[用户] Path") << QStringLiteral("user:Path")
            << QStringLiteral(R"({"existed":true,"expandable":true,"value":"%USERPROFILE%\\bin"})");
        QTest::newRow("new system variable") << int(platform::System) << true << false << QStringLiteral("[系统] Path")
                                             << QStringLiteral("system:Path") << QStringLiteral(R"({"existed":false})");
        QTest::newRow("refused") << int(platform::System) << false << true << QStringLiteral("[系统] Path") << QString()
                                 << QString();
    }

    void journalRecord()
    {
        QFETCH(int, scope);
        QFETCH(bool, ok);
        QFETCH(bool, hadPrevious);
        QFETCH(QString, target);
        QFETCH(QString, undoTargetId);
        QFETCH(QString, undoArg);
        const EnvVar previous{"PATH", "%USERPROFILE%\\bin", true};
        const OperationRecord record =
            envpage::journalRecord(static_cast<platform::EnvScope>(scope), QStringLiteral("修改"),
                                   QStringLiteral("Path"), ok, QStringLiteral("d"), hadPrevious ? &previous : nullptr);
        QCOMPARE(record.category, QStringLiteral("环境变量"));
        QCOMPARE(record.action, QStringLiteral("修改"));
        QCOMPARE(record.target, target);
        QCOMPARE(record.success, ok);
        QCOMPARE(record.detail, QStringLiteral("d"));
        QCOMPARE(record.source, QStringLiteral("GUI"));
        QCOMPARE(record.undoable, ok);
        QCOMPARE(record.undoKind, ok ? QStringLiteral("env") : QString());
        QCOMPARE(record.undoTargetId, undoTargetId);
        QCOMPARE(record.undoArg, undoArg);
        QVERIFY(!record.time.isValid());
    }
};

QTEST_MAIN(TestEnvironmentEditorModel)
#include "tst_environmenteditormodel.moc"
