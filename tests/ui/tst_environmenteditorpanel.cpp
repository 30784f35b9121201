// The environment page on the registry (the stand-in's, or Wine's in its prefix): both scopes
// listed, the reload on show, add over an existing name in another letter case, the '%' rule
// both ways, a two-line value, refused names, the delete question and its undo, and a system
// write without administrator rights. Each change journalled, each success broadcast once.
#include <windows.h>

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

#include "accessibledriver.h"
#include "appcore/operationlogservice.h"
#include "appcore/settingsservice.h"
#include "inventory/environmentservice.h"
#include "pagedriver.h"
#include "platform/regkey.h"
#include "standin.h"
#include "testenv.h"
#include "ui/panels/envedit/environmenteditorpanel.h"
#include "ui/panels/envedit/envvarmodel.h"
#include "ui/theme/theme.h"
#include "xdisplay.h"

using namespace kelvoranth;
namespace standin = krtest::standin;
using platform::EnvScope;

namespace {

const QString kUserKey = QStringLiteral("Environment");
const QString kSystemKey = QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");

platform::RegKey openScope(EnvScope scope)
{
    platform::RegKey key;
    if (scope == platform::System)
        key.create(HKEY_LOCAL_MACHINE, kSystemKey);
    else
        key.create(HKEY_CURRENT_USER, kUserKey);
    return key;
}

// The stored value and whether it is REG_EXPAND_SZ; an empty type when it is missing.
struct Stored {
    QString value;
    DWORD type = 0;
    bool operator==(const Stored &other) const { return value == other.value && type == other.type; }
};
Stored stored(EnvScope scope, const QString &name)
{
    Stored result;
    if (openScope(scope).readString(name, &result.value, &result.type) != ERROR_SUCCESS)
        result.type = 0;
    return result;
}

int broadcasts()
{
    if (!platform::waitForEnvironmentBroadcast(30000))
        return -1;
    int count = 0;
    for (const QJsonObject &call : standin::calls(QStringLiteral("SendMessageTimeoutW")))
        count += call.value(QStringLiteral("text")).toString() == QLatin1String("Environment");
    return count;
}

// The setting-change broadcasts the stand-in recorded after `changes` changes (nothing records
// them under Wine): none without a change; otherwise at least one, and changes made while one
// ran share the one after it.
bool broadcastsAre(int changes)
{
    if (!standin::available())
        return true;
    const int count = broadcasts();
    return changes == 0 ? count == 0 : count >= 1 && count <= changes;
}

OperationLogService &journal()
{
    return Singleton<OperationLogService>::instance();
}

// Answers the add or edit dialog once it is open: sets what is given, then OK.
void answerDialog(const QString &name, const QString &value, int expand = -1, QString *title = nullptr)
{
    krtest::whenModal<QDialog>([=](QDialog *dialog) {
        if (title)
            *title = dialog->windowTitle();
        auto *nameEdit = dialog->findChild<QLineEdit *>(QStringLiteral("env-dialog-name"));
        if (!name.isNull() && !nameEdit->isReadOnly())
            nameEdit->setText(name);
        if (!value.isNull())
            dialog->findChild<QPlainTextEdit *>(QStringLiteral("env-dialog-value"))->setPlainText(value);
        if (expand >= 0)
            dialog->findChild<QCheckBox *>(QStringLiteral("env-dialog-expand"))->setChecked(expand == 1);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
}

class Page
{
public:
    Page()
    {
        panel.resize(1000, 640);
        panel.show();
    }
    template <typename T = QPushButton> T *find(const char *name) const
    {
        return panel.findChild<T *>(QLatin1String(name));
    }
    QString status() const { return find<QLabel>("env-status")->text(); }
    QString statusStyle() const { return find<QLabel>("env-status")->styleSheet(); }
    EnvVarModel *model() const { return panel.variableModel(); }
    int rowOf(const QString &name) const
    {
        for (int row = 0; row < model()->rowCount(); ++row)
            if (model()->at(row).name == name)
                return row;
        return -1;
    }
    bool select(const QString &name)
    {
        const int row = rowOf(name);
        if (row < 0)
            return false;
        find<QTableView>("env-table")->selectRow(row);
        return true;
    }

    EnvironmentEditorPanel panel;
};

} // namespace

class TestEnvironmentEditorPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The cases change the environment of this user and of the machine.
        KR_REQUIRE_THROWAWAY_MACHINE();
    }

    void init()
    {
        if (standin::available())
            standin::setElevated(true);
        for (EnvScope scope : {platform::User, platform::System})
            openScope(scope).deleteTree(QString());
        // A broadcast the previous case asked for runs on its own thread and may still be on
        // its way: it is told before the record is cleared, or it lands in this case's count.
        QVERIFY(platform::waitForEnvironmentBroadcast(30000));
        standin::clearCalls();
        journal().clear();
    }

    void listsBothScopesAndReloadsAnEmptyOneOnShow()
    {
        Page page;
        // An empty user scope: every show looks again.
        QCOMPARE(page.model()->rowCount(), 0);
        QCOMPARE(page.status(), QStringLiteral("● 用户变量 · 共 0 个变量"));
        QCOMPARE(openScope(platform::User)
                     .writeExpandString(QStringLiteral("Path"), QStringLiteral("%USERPROFILE%\\bin;C:\\Tools")),
                 LONG(ERROR_SUCCESS));
        page.panel.hide();
        page.panel.show();
        QCOMPARE(page.model()->rowCount(), 1);
        // A filled one does not.
        QCOMPARE(openScope(platform::User).writeString(QStringLiteral("LANG"), QStringLiteral("zh_CN")),
                 LONG(ERROR_SUCCESS));
        page.panel.hide();
        page.panel.show();
        QCOMPARE(page.model()->rowCount(), 1);
        QTest::mouseClick(page.find("env-refresh"), Qt::LeftButton);
        QCOMPARE(page.model()->rowCount(), 2);
        const int path = page.rowOf(QStringLiteral("Path"));
        QCOMPARE(page.model()->index(path, EnvVarModel::Value).data().toString(),
                 QStringLiteral("%USERPROFILE%\\bin;C:\\Tools"));
        QCOMPARE(page.model()->index(path, EnvVarModel::Name).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("REG_EXPAND_SZ (含 %变量% 会被展开)"));

        QCOMPARE(openScope(platform::System).writeString(QStringLiteral("OS"), QStringLiteral("Windows_NT")),
                 LONG(ERROR_SUCCESS));
        QVERIFY(page.select(QStringLiteral("LANG")));
        QVERIFY(page.find("env-edit")->isEnabled());
        QTest::mouseClick(page.find<QToolButton>("env-scope-system"), Qt::LeftButton);
        QCOMPARE(page.panel.currentScope(), platform::System);
        QVERIFY(page.find<QToolButton>("env-scope-system")->isChecked());
        QVERIFY(!page.find<QToolButton>("env-scope-user")->isChecked());
        QCOMPARE(page.status(), QStringLiteral("● 系统变量 · 共 1 个变量"));
        QVERIFY(!page.find("env-edit")->isEnabled());
        QVERIFY(!page.find("env-delete")->isEnabled());
        // The checked button clicked again stays checked.
        QTest::mouseClick(page.find<QToolButton>("env-scope-system"), Qt::LeftButton);
        QVERIFY(page.find<QToolButton>("env-scope-system")->isChecked());
        QCOMPARE(page.model()->at(0).name, QStringLiteral("OS"));
        QVERIFY(broadcastsAre(0));
    }

    void addingAnExistingNameIsAChange()
    {
        QCOMPARE(openScope(platform::User).writeExpandString(QStringLiteral("PATH"), QStringLiteral("%A%;C:\\old")),
                 LONG(ERROR_SUCCESS));
        Page page;
        QString title;
        answerDialog(QStringLiteral("  Path "), QStringLiteral("C:\\new"), 0, &title);
        QTest::mouseClick(page.find("env-add"), Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("新增环境变量"));
        QCOMPARE(page.status(), QStringLiteral("● 已保存 Path"));
        QCOMPARE(page.model()->rowCount(), 1);
        const Stored now = stored(platform::User, QStringLiteral("PATH"));
        QCOMPARE(now.value, QStringLiteral("C:\\new"));
        QCOMPARE(now.type, DWORD(REG_SZ));
        QCOMPARE(journal().records().size(), 1);
        const OperationRecord record = journal().records().first();
        QCOMPARE(record.action, QStringLiteral("修改"));
        QCOMPARE(record.target, QStringLiteral("[用户] Path"));
        QCOMPARE(record.detail, QStringLiteral("旧值: %A%;C:\\old → 新值: C:\\new"));
        QVERIFY(record.undoable);
        QCOMPARE(record.undoKind, QStringLiteral("env"));
        QCOMPARE(record.undoTargetId, QStringLiteral("user:Path"));
        QCOMPARE(record.undoArg, QStringLiteral(R"({"existed":true,"expandable":true,"value":"%A%;C:\\old"})"));
        QVERIFY(broadcastsAre(1));
    }

    // In the add dialog Tab goes from the name on to the value and from the value on to the
    // check box, typing no tab into either; the value saved is what was typed.
    void tabWalksTheDialog()
    {
        Page page;
        QString value;
        bool active = false;
        bool leftTheValue = false;
        krtest::whenModal<QDialog>([&](QDialog *dialog) {
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("env-dialog-name"));
            auto *field = dialog->findChild<QPlainTextEdit *>(QStringLiteral("env-dialog-value"));
            auto *expand = dialog->findChild<QCheckBox *>(QStringLiteral("env-dialog-expand"));
            // The keys go to the active window: the dialog's, once the system has made it so.
            active = QTest::qWaitForWindowActive(dialog);
            name->setFocus(Qt::TabFocusReason);
            QTest::keyClicks(name, QStringLiteral("KR_TAB_TEST"));
            QTest::keyClick(name, Qt::Key_Tab);
            QTest::keyClicks(field, QStringLiteral("alpha"));
            QTest::keyClick(field, Qt::Key_Tab);
            value = field->toPlainText();
            leftTheValue = dialog->focusWidget() == expand && krtest::accessibleOf(expand)->state().focused;
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        QTest::mouseClick(page.find("env-add"), Qt::LeftButton);
        QVERIFY(active);
        QCOMPARE(value, QStringLiteral("alpha"));
        QVERIFY(leftTheValue);
        QCOMPARE(stored(platform::User, QStringLiteral("KR_TAB_TEST")).value, QStringLiteral("alpha"));
    }

    void percentRuleAndTwoLines()
    {
        Page page;
        answerDialog(QStringLiteral("KR_BIN"), QStringLiteral("%USERPROFILE%\\bin"), 0);
        QTest::mouseClick(page.find("env-add"), Qt::LeftButton);
        QCOMPARE(stored(platform::User, QStringLiteral("KR_BIN")).type, DWORD(REG_EXPAND_SZ));
        QCOMPARE(page.model()
                     ->index(page.rowOf(QStringLiteral("KR_BIN")), EnvVarModel::Name)
                     .data(Qt::ToolTipRole)
                     .toString(),
                 QStringLiteral("REG_EXPAND_SZ (含 %变量% 会被展开)"));
        QCOMPARE(journal().records().last().action, QStringLiteral("新增"));
        QCOMPARE(journal().records().last().detail, QStringLiteral("新值: %USERPROFILE%\\bin"));
        QCOMPARE(journal().records().last().undoArg, QStringLiteral(R"({"existed":false})"));

        // Edited with the box cleared: a '%' left keeps it expandable.
        QVERIFY(page.select(QStringLiteral("KR_BIN")));
        QString title;
        answerDialog(QString(), QStringLiteral("%USERPROFILE%\\bin2"), 0, &title);
        QTest::mouseClick(page.find("env-edit"), Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("编辑环境变量"));
        QCOMPARE(stored(platform::User, QStringLiteral("KR_BIN")).type, DWORD(REG_EXPAND_SZ));
        QCOMPARE(journal().records().last().undoArg,
                 QStringLiteral(R"({"existed":true,"expandable":true,"value":"%USERPROFILE%\\bin"})"));
        // Without any '%' and the box cleared: a plain string. A double click edits too.
        QVERIFY(page.select(QStringLiteral("KR_BIN")));
        answerDialog(QString(), QStringLiteral("C:\\bin"), 0);
        auto *table = page.find<QTableView>("env-table");
        const QModelIndex cell = table->model()->index(page.rowOf(QStringLiteral("KR_BIN")), EnvVarModel::Value);
        emit table->doubleClicked(cell);
        QCOMPARE(stored(platform::User, QStringLiteral("KR_BIN")), (Stored{QStringLiteral("C:\\bin"), REG_SZ}));

        // A value on two lines is kept as typed.
        answerDialog(QStringLiteral("KR_TWO"), QStringLiteral("a;b\nc"), 0);
        QTest::mouseClick(page.find("env-add"), Qt::LeftButton);
        QCOMPARE(stored(platform::User, QStringLiteral("KR_TWO")).value, QStringLiteral("a;b\nc"));
        QCOMPARE(page.model()->at(page.rowOf(QStringLiteral("KR_TWO"))).value, QStringLiteral("a;b\nc"));
        QVERIFY(broadcastsAre(4));
        QCOMPARE(journal().records().size(), 4);
    }

    void refusedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("warning");
        QTest::newRow("blanks") << "   " << QStringLiteral("变量名不能为空");
        QTest::newRow("equals") << "A=B" << QStringLiteral("变量名不能包含 = 或控制字符");
        QTest::newRow("tab") << "A\tB" << QStringLiteral("变量名不能包含 = 或控制字符");
    }

    void refusedNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, warning);
        Page page;
        answerDialog(name, QStringLiteral("v"));
        QString title;
        QString text;
        QTimer::singleShot(0, [&] {
            krtest::whenModal<QMessageBox>([&](QMessageBox *box) {
                title = box->windowTitle();
                text = box->text();
                box->button(QMessageBox::Ok)->click();
            });
        });
        QTest::mouseClick(page.find("env-add"), Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("新增环境变量"));
        QCOMPARE(text, warning);
        QCOMPARE(page.model()->rowCount(), 0);
        QVERIFY(EnvironmentService::instance().list(platform::User).isEmpty());
        QVERIFY(journal().records().isEmpty());
        QVERIFY(broadcastsAre(0));
    }

    void deleteAsksAndCanBeUndone()
    {
        QCOMPARE(openScope(platform::User).writeExpandString(QStringLiteral("KR_GONE"), QStringLiteral("%TEMP%\\x")),
                 LONG(ERROR_SUCCESS));
        Page page;
        QVERIFY(page.select(QStringLiteral("KR_GONE")));
        // Enter on the question answers with its default, Cancel.
        QString question;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        krtest::whenModal<QMessageBox>([&](QMessageBox *box) {
            question = box->text();
            defaultButton = box->standardButton(box->defaultButton());
            QTest::keyClick(box, Qt::Key_Return);
        });
        QTest::mouseClick(page.find("env-delete"), Qt::LeftButton);
        QCOMPARE(defaultButton, QMessageBox::Cancel);
        QVERIFY(question.startsWith(QStringLiteral("确定删除用户变量 ")));
        QVERIFY(!question.contains(QStringLiteral("**")));
        QCOMPARE(stored(platform::User, QStringLiteral("KR_GONE")).type, DWORD(REG_EXPAND_SZ));
        QVERIFY(journal().records().isEmpty());

        QVERIFY(page.select(QStringLiteral("KR_GONE")));
        krtest::answerMessageBox(QMessageBox::Yes);
        QTest::mouseClick(page.find("env-delete"), Qt::LeftButton);
        QCOMPARE(page.status(), QStringLiteral("● 已删除 KR_GONE"));
        QCOMPARE(stored(platform::User, QStringLiteral("KR_GONE")).type, DWORD(0));
        QCOMPARE(page.model()->rowCount(), 0);
        const OperationRecord record = journal().records().last();
        QCOMPARE(record.action, QStringLiteral("删除"));
        QCOMPARE(record.detail, QStringLiteral("已删除 KR_GONE"));
        QCOMPARE(record.undoArg, QStringLiteral(R"({"existed":true,"expandable":true,"value":"%TEMP%\\x"})"));
        QVERIFY(broadcastsAre(1));
        // What the journal's undo hands back restores it with its type.
        QVERIFY(EnvironmentService::instance().performUndo(record.undoTargetId, record.undoArg));
        QCOMPARE(stored(platform::User, QStringLiteral("KR_GONE")),
                 (Stored{QStringLiteral("%TEMP%\\x"), REG_EXPAND_SZ}));
    }

    // A row whose variable another program removed since the reload: 编辑 opens nothing and
    // 删除 deletes nothing after its question; neither journals anything (a record of the
    // delete would undo to "did not exist", deleting whatever is set by that name later). The
    // line says why, and the table shows the variables as they are.
    void aRemovedVariableIsNotActedOn_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::newRow("编辑") << false;
        QTest::newRow("删除") << true;
    }
    void aRemovedVariableIsNotActedOn()
    {
        QFETCH(bool, remove);
        QCOMPARE(openScope(platform::User).writeString(QStringLiteral("KR_STALE"), QStringLiteral("v")),
                 LONG(ERROR_SUCCESS));
        Page page;
        QVERIFY(page.select(QStringLiteral("KR_STALE")));
        // Another program of the user; the page is not told.
        QCOMPARE(openScope(platform::User).deleteValue(QStringLiteral("KR_STALE")), LONG(ERROR_SUCCESS));
        QPointer<QTimer> dialog = remove ? krtest::answerMessageBox(QMessageBox::Yes)
                                         : krtest::whenModal<QDialog>([](QDialog *opened) { opened->reject(); });
        QTest::mouseClick(page.find(remove ? "env-delete" : "env-edit"), Qt::LeftButton);
        // The delete asked first; the edit opened no dialog.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(dialog.isNull(), remove);
        delete dialog;
        QVERIFY(journal().records().isEmpty());
        QVERIFY(broadcastsAre(0));
        QCOMPARE(page.status().remove(QChar(0x2068)).remove(QChar(0x2069)),
                 QStringLiteral("● 用户变量「KR_STALE」已不存在,本次未做修改"));
        QVERIFY(page.statusStyle().contains(QLatin1String(theme::warning())));
        QCOMPARE(page.rowOf(QStringLiteral("KR_STALE")), -1);
    }

    // A screen reader picks the row through the table's selection and the scope through the
    // button's toggle action: delete asks about the row it picked, an add goes to the scope
    // it picked, and the current row follows the selection.
    void screenReaderPicksRowAndScope()
    {
        for (const char *name : {"KR_AAA", "KR_BBB"})
            QCOMPARE(openScope(platform::User).writeString(QLatin1String(name), QStringLiteral("1")),
                     LONG(ERROR_SUCCESS));
        Page page;
        auto *table = page.find<QTableView>("env-table");
        const int first = page.rowOf(QStringLiteral("KR_AAA"));
        const int second = page.rowOf(QStringLiteral("KR_BBB"));
        QVERIFY(first >= 0 && second >= 0);
        table->setCurrentIndex(page.model()->index(first, 0));
        QVERIFY(krtest::selectRowAccessibly(table, second));
        QCOMPARE(table->currentIndex().row(), second);
        QString question;
        krtest::answerMessageBox(QMessageBox::Cancel, &question);
        QTest::mouseClick(page.find("env-delete"), Qt::LeftButton);
        QVERIFY2(question.contains(QStringLiteral("KR_BBB")), qPrintable(question));
        QVERIFY(!question.contains(QStringLiteral("KR_AAA")));

        auto *user = page.find<QToolButton>("env-scope-user");
        auto *system = page.find<QToolButton>("env-scope-system");
        QVERIFY(krtest::toggleAccessibly(system));
        QCOMPARE(page.panel.currentScope(), platform::System);
        QVERIFY(system->isChecked());
        QVERIFY(!user->isChecked());
        QCOMPARE(page.model()->rowCount(), 0);
        answerDialog(QStringLiteral("KR_PICKED"), QStringLiteral("v"));
        QTest::mouseClick(page.find("env-add"), Qt::LeftButton);
        QCOMPARE(stored(platform::System, QStringLiteral("KR_PICKED")).value, QStringLiteral("v"));
        QCOMPARE(stored(platform::User, QStringLiteral("KR_PICKED")).type, DWORD(0));
        // Toggling the checked one leaves the scope as it is.
        QVERIFY(krtest::toggleAccessibly(system));
        QVERIFY(system->isChecked());
        QCOMPARE(page.panel.currentScope(), platform::System);
        QVERIFY(krtest::toggleAccessibly(user));
        QCOMPARE(page.panel.currentScope(), platform::User);
        QVERIFY(!system->isChecked());
        QCOMPARE(page.model()->rowCount(), 2);
    }

    void systemWriteWithoutRights()
    {
        KR_REQUIRE_STANDIN();
        standin::setElevated(false);
        Page page;
        page.panel.setScope(platform::System);
        answerDialog(QStringLiteral("KR_SYS"), QStringLiteral("1"));
        QTest::mouseClick(page.find("env-add"), Qt::LeftButton);
        QCOMPARE(page.status(), QStringLiteral("● 写入注册表失败(可能权限不足)"));
        QVERIFY(page.statusStyle().contains(QLatin1String(theme::danger())));
        const OperationRecord record = journal().records().last();
        QVERIFY(!record.success);
        QVERIFY(!record.undoable);
        QVERIFY(record.undoKind.isEmpty() && record.undoTargetId.isEmpty() && record.undoArg.isEmpty());
        QCOMPARE(record.target, QStringLiteral("[系统] KR_SYS"));
        QVERIFY(broadcastsAre(0));
    }

    void rendersInBothLooks_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }

    void rendersInBothLooks()
    {
        QFETCH(QString, mode);
        Singleton<SettingsService>::instance().setThemeMode(mode);
        theme::applyToApplication();
        platform::RegKey key = openScope(platform::User);
        key.writeExpandString(QStringLiteral("Path"),
                              QStringLiteral("%USERPROFILE%\\AppData\\Local\\Microsoft\\WindowsApps;C:\\Tools\\bin;"
                                             "%USERPROFILE%\\.cargo\\bin;C:\\Program Files\\Git\\cmd"));
        key.writeExpandString(QStringLiteral("TEMP"), QStringLiteral("%USERPROFILE%\\AppData\\Local\\Temp"));
        key.writeExpandString(QStringLiteral("TMP"), QStringLiteral("%USERPROFILE%\\AppData\\Local\\Temp"));
        key.writeString(QStringLiteral("JAVA_HOME"), QStringLiteral("C:\\Program Files\\Java\\jdk-21"));
        key.writeString(QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8"));
        key.writeString(QStringLiteral("GOPATH"), QStringLiteral("C:\\Users\\me\\go"));
        key.writeString(QStringLiteral("KR_NOTE"), QStringLiteral("第一行\n第二行"));
        Page page;
        page.panel.resize(1100, 720);
        page.select(QStringLiteral("JAVA_HOME"));
        QVERIFY(QTest::qWaitForWindowExposed(&page.panel, krtest::kXWindowWaitMs));
        const QPixmap image = page.panel.grab();
        QCOMPARE(image.toImage().pixelColor(2, 2), theme::fromHex(theme::bgWindow()));
        const QString folder = qEnvironmentVariable("KR_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            QVERIFY(image.save(QStringLiteral("%1/env-editor-%2.png").arg(folder, mode)));
        // The edit dialog of the selected variable, closed without a change.
        QPixmap dialogImage;
        krtest::whenModal<QDialog>([&](QDialog *dialog) {
            dialogImage = dialog->grab();
            dialog->reject();
        });
        QTest::mouseClick(page.find("env-edit"), Qt::LeftButton);
        QVERIFY(!dialogImage.isNull());
        QCOMPARE(journal().records().size(), 0);
        if (!folder.isEmpty())
            QVERIFY(dialogImage.save(QStringLiteral("%1/env-editor-dialog-%2.png").arg(folder, mode)));
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
        theme::applyToApplication();
    }
};

QTEST_MAIN(TestEnvironmentEditorPanel)
#include "tst_environmenteditorpanel.moc"
