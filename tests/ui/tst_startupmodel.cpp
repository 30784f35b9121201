// The startup page's model, filter and texts without a page: every column's roles for both
// hives, the four categories and the five signature states, the switch column, the advice and
// impact rules, the journal record of a switch, the status texts, both reports byte for byte,
// the program behind a command line and the icon lookups.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBrush>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>
#include <wintrust.h>

#include "appcore/settingsservice.h"
#include "appcore/undoaction.h"
#include "inventory/signatureservice.h"
#include "standin.h"
#include "testenv.h"
#include "ui/panels/startup/startupfilterproxy.h"
#include "ui/panels/startup/startupicons.h"
#include "ui/panels/startup/startupmodel.h"
#include "ui/panels/startup/startuptexts.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;
namespace standin = krtest::standin;
using Column = StartupModel::Column;

Q_DECLARE_METATYPE(kelvoranth::StartupSource)
Q_DECLARE_METATYPE(kelvoranth::StartupCategory)

namespace {

// An invalid variant becomes an empty string. Without that check a missing role would turn into a
// default brush, whose colour is black, and would look like a real answer. Upper case matches what
// hex() returns.
QString colourOf(const QVariant &brush)
{
    return brush.isValid() ? brush.value<QBrush>().color().name(QColor::HexRgb).toUpper() : QString();
}

// QColor::name() writes lower-case digits and the theme may spell its colours either way, so both
// sides are raised to upper case before they are compared.
QString hex(const char *colour)
{
    return QString::fromLatin1(colour).toUpper();
}

// A report as its lines, so a difference names its line.
QStringList lines(const QString &report)
{
    // Comparing two string lists names the first index that differs. Empty parts are kept by
    // split(), so a lost or added blank line shows up too.
    return report.split(QLatin1Char('\n'));
}

// Creates the parent folders, writes the file and returns its path, or an empty string when the
// file can't be opened; callers test for that. The path is appended to the content, so files
// written with the same content at different paths still differ in their bytes.
QString writeFile(const QString &path, const QByteArray &content = QByteArray("MZ"))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(content + path.toUtf8());
    return path;
}

// Builds an enabled Run entry of the current user unless told otherwise. An entry with neither
// path nor command is allowed, and several cases rely on it to reach the placeholders.
StartupItem entry(const QString &name, const QString &exe, bool enabled = true,
                  StartupSource source = StartupSource::CurrentUser, StartupCategory category = StartupCategory::RunKey,
                  const QString &command = QString())
{
    StartupItem item;
    item.name = name;
    item.exePath = exe;
    // The command is made up when just a path is given: "/b.exe" yields "/b.exe" in quotes
    // followed by --tray. An explicit command is kept as it is, and with no path either the
    // command stays empty.
    item.command = command.isEmpty() && !exe.isEmpty() ? QStringLiteral("\"%1\" --tray").arg(exe) : command;
    item.enabled = enabled;
    item.source = source;
    item.category = category;
    return item;
}

// A file whose verdict is in the signature cache: unsigned unless a verdict is given.
QString verifiedFile(const QString &name, LONG verdict = TRUST_E_NOSIGNATURE, const QString &signer = QString())
{
    const QString path = writeFile(QDir::tempPath() + QStringLiteral("/startup-model/") + name);
    if (path.isEmpty())
        return QString();
    if (verdict != LONG(TRUST_E_NOSIGNATURE) && !standin::setSignature(path, verdict, signer))
        return QString();
    SignatureService &service = Singleton<SignatureService>::instance();
    // Both results are dropped: the calls are made for what they leave in the cache, which
    // cached() and cachedSigner() return later without verifying again.
    service.verify(path);
    service.signerName(path);
    return path;
}

} // namespace

// QtTest runs each private slot as a case and calls init() before every one, data rows included. A
// slot whose name ends in _data fills the table for the slot of the same name and is not a case
// itself.
class TestStartupModel : public QObject
{
    Q_OBJECT

private slots:
    // Set once, before a data function asks the theme for a colour, so expected and actual colours
    // belong to the same look whatever mode the settings held.
    void initTestCase() { Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light")); }
    void init() { Singleton<SignatureService>::instance().clearCache(); }

    void headersAndFlags()
    {
        StartupModel model;
        // Attached before setItems(), so it also watches the reset that brings the rows in and the
        // one from clearAll() at the end. In QtTest mode a broken model contract fails the running
        // case.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setItems({entry(QStringLiteral("A"), QString()), entry(QStringLiteral("B"), QStringLiteral("/b.exe"))});
        const QStringList expected{"启用", "来源", "名称", "命令", "签名", "可执行文件"};
        QCOMPARE(model.columnCount(), 6);
        for (int section = 0; section < 6; ++section)
            QCOMPARE(model.headerData(section, Qt::Horizontal).toString(), expected.at(section));
        // A section one past the last column, the vertical header and a role without header data
        // all answer with an invalid variant.
        QVERIFY(!model.headerData(6, Qt::Horizontal).isValid());
        QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
        QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
        QVERIFY(model.flags(model.index(0, Column::Enabled)) & Qt::ItemIsUserCheckable);
        QVERIFY(!(model.flags(model.index(0, Column::Name)) & Qt::ItemIsUserCheckable));
        // The switch column has no display text. Its state is carried by the check state role, so
        // a text search finds nothing in it.
        QVERIFY(!model.index(0, Column::Enabled).data().isValid());
        QVERIFY(!model.index(0, Column::Name).data(Qt::ToolTipRole).isValid());
        // Rows outside 0..rowCount()-1 give a default entry instead of failing; with two rows, -1,
        // 2 and 5 are all outside.
        QCOMPARE(model.at(-1).name, QString());
        QCOMPARE(model.at(2).name, QString());
        // A default entry counts as enabled, so that flag can't tell a missing row from a present
        // one. The empty name can.
        QVERIFY(model.at(5).enabled);
        QCOMPARE(model.at(1).name, QStringLiteral("B"));
        model.clearAll();
        QCOMPARE(model.rowCount(), 0);
    }

    // Each row pins the label, tooltip, colour and location of one source and category pair. The
    // tooltip is the sentence for the hive, a line break and then the location.
    void sourcesAndCategories_data()
    {
        QTest::addColumn<StartupSource>("source");
        QTest::addColumn<StartupCategory>("category");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("location");

        const QString user = QStringLiteral("用户级: 只影响当前用户,通常比系统级风险更低。\n");
        const QString machine = QStringLiteral("系统级: 对所有用户生效,修改前建议确认软件来源。\n");
        const QString hkcu = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
        const QString hklm = QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
        QTest::newRow("user run") << StartupSource::CurrentUser << StartupCategory::RunKey << "用户" << user + hkcu
                                  << hex(theme::textSecondary()) << hkcu;
        QTest::newRow("machine run") << StartupSource::LocalMachine << StartupCategory::RunKey << "系统"
                                     << machine + hklm << hex(theme::warning()) << hklm;
        // The 32-bit view of the machine hive shares the machine sentence and the warning colour,
        // and differs in label and key path.
        const QString hklm32 = QStringLiteral("HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run");
        QTest::newRow("32-bit machine run") << StartupSource::LocalMachine32 << StartupCategory::RunKey << "系统 32"
                                            << machine + hklm32 << hex(theme::warning()) << hklm32;
        // From here on the category is not a Run key. It then decides the label and the location,
        // while the source still chooses the sentence and the colour: this row reads "服务" but
        // keeps the user-level sentence.
        QTest::newRow("service") << StartupSource::CurrentUser << StartupCategory::Service << "服务"
                                 << user + "Windows 服务 (自动启动)" << hex(theme::textSecondary())
                                 << "Windows 服务 (自动启动)";
        QTest::newRow("task") << StartupSource::CurrentUser << StartupCategory::ScheduledTask << "计划任务"
                              << user + "任务计划程序 (登录/开机触发)" << hex(theme::textSecondary())
                              << "任务计划程序 (登录/开机触发)";
        QTest::newRow("shell extension") << StartupSource::CurrentUser << StartupCategory::ShellExtension
                                         << "Shell 扩展" << user + "Shell 扩展 (已批准)" << hex(theme::textSecondary())
                                         << "Shell 扩展 (已批准)";
    }

    void sourcesAndCategories()
    {
        QFETCH(StartupSource, source);
        QFETCH(StartupCategory, category);
        StartupModel model;
        // The path is left empty on purpose, so the executable column has to fall back to its
        // dash, while the explicit command must come through unchanged.
        StartupItem item = entry(QStringLiteral("Item"), QString(), true, source, category, QStringLiteral("cmd"));
        model.setItems({item});
        const QModelIndex cell = model.index(0, Column::Source);
        QTEST(cell.data().toString(), "label");
        QTEST(cell.data(Qt::ToolTipRole).toString(), "tip");
        QTEST(colourOf(cell.data(Qt::ForegroundRole)), "colour");
        QTEST(startuppage::locationText(item), "location");
        QCOMPARE(cell.data(Qt::TextAlignmentRole).toUInt(), uint(Qt::AlignLeft | Qt::AlignVCenter));
        QCOMPARE(model.index(0, Column::Name).data().toString(), QStringLiteral("Item"));
        QCOMPARE(model.index(0, Column::Command).data().toString(), QStringLiteral("cmd"));
        // The tooltip may wrap the command in the Unicode isolate marks U+2068 and U+2069, which
        // keep its text direction from affecting its surroundings. They are taken out so that the
        // text alone is compared.
        QCOMPARE(model.index(0, Column::Command)
                     .data(Qt::ToolTipRole)
                     .toString()
                     .remove(QChar(0x2068))
                     .remove(QChar(0x2069)),
                 QStringLiteral("cmd"));
        QCOMPARE(model.index(0, Column::ExePath).data().toString(), QStringLiteral("—"));
        // The name column sets no alignment of its own and leaves it to the view, unlike the
        // source column above.
        QVERIFY(!model.index(0, Column::Name).data(Qt::TextAlignmentRole).isValid());
    }

    // The model doesn't switch anything itself. An accepted setData() emits a request with the
    // row, the entry and the wanted state, and the stored entry stays as it was.
    void switchColumn()
    {
        StartupModel model;
        model.setItems({entry(QStringLiteral("On"), QString()), entry(QStringLiteral("Off"), QString(), false)});
        const QModelIndex on = model.index(0, Column::Enabled);
        const QModelIndex off = model.index(1, Column::Enabled);
        QCOMPARE(on.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(off.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(on.data(Qt::ToolTipRole).toString(), QStringLiteral("已启用 — 点击禁用"));
        QCOMPARE(off.data(Qt::ToolTipRole).toString(), QStringLiteral("已禁用 — 点击启用"));
        QCOMPARE(colourOf(on.data(Qt::ForegroundRole)), hex(theme::success()));
        QCOMPARE(colourOf(off.data(Qt::ForegroundRole)), hex(theme::textSecondary()));

        QSignalSpy requested(&model, &StartupModel::toggleEnabledRequested);
        // Three edits that must be refused without a signal: the state the entry already has, a
        // column that isn't the switch, and a role other than the check state.
        QVERIFY(!model.setData(on, int(Qt::Checked), Qt::CheckStateRole));
        QVERIFY(!model.setData(model.index(0, Column::Name), int(Qt::Unchecked), Qt::CheckStateRole));
        QVERIFY(!model.setData(on, int(Qt::Unchecked), Qt::EditRole));
        QCOMPARE(requested.size(), 0);
        QVERIFY(model.setData(on, int(Qt::Unchecked), Qt::CheckStateRole));
        QCOMPARE(requested.size(), 1);
        // The signal's arguments in order: source row, a StartupItem holding the entry, and the
        // state asked for, here false because the enabled entry is being unchecked.
        QCOMPARE(requested.first().at(0).toInt(), 0);
        QCOMPARE(requested.first().at(1).value<StartupItem>().name, QStringLiteral("On"));
        QCOMPARE(requested.first().at(2).toBool(), false);
        // The entry changes only when the page lists again.
        QVERIFY(model.at(0).enabled);
        QVERIFY(model.setData(off, int(Qt::Checked), Qt::CheckStateRole));
        QCOMPARE(requested.last().at(2).toBool(), true);
    }

    void signatureStates_data()
    {
        // These numbers double as SignatureStatus values: signatureStates() casts kind to the enum
        // and also expects it from SortRole. Reordering the enum therefore changes both the sort
        // order and these rows.
        QTest::addColumn<int>("kind"); // 0 never verified, 1 trusted, 2 untrusted, 3 unsigned, 4 no path
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QString>("colour");
        QTest::newRow("never verified") << 0 << "—"
                                        << "未查询 — 点「验证可见行签名」触发" << hex(theme::textSecondary());
        QTest::newRow("no path") << 4 << "未知"
                                 << "无法查询 — 路径不可读" << hex(theme::textSecondary());
        if (!standin::available())
            return;
        // The signer's name stands between U+2068 and U+2069, written out here because this
        // tooltip is compared with the marks in place.
        QTest::newRow("trusted") << 1 << "已签名 ✓"
                                 << "有效数字签名 + 证书链可信\n签名者: \u2068Zentro Software (sample)\u2069"
                                 << hex(theme::success());
        QTest::newRow("untrusted") << 2 << "签名无效"
                                   << "签名验证失败 — 可能过期/吊销/不可信 CA\n签名者: \u2068Old Signer (sample)\u2069"
                                   << hex(theme::danger());
        // An unsigned file has no signer, so the tooltip ends without a signer line.
        QTest::newRow("unsigned") << 3 << "未签名"
                                  << "文件无数字签名 — 来源需谨慎" << hex(theme::warning());
    }

    void signatureStates()
    {
        QFETCH(int, kind);
        QString path;
        switch (kind) {
        case 0:
            // This file is neither written nor verified. A path with no cached verdict must read
            // as never verified, not as unreadable, even though nothing exists there.
            path = QDir::tempPath() + QStringLiteral("/startup-model/never.exe");
            break;
        case 1:
            path = verifiedFile(QStringLiteral("trusted.exe"), 0, QStringLiteral("Zentro Software (sample)"));
            break;
        case 2:
            // An expired certificate stands for the failed verdicts here: a signature is present
            // and names its signer, but it doesn't verify, which is a different state from having
            // none.
            path = verifiedFile(QStringLiteral("untrusted.exe"), LONG(CERT_E_EXPIRED),
                                QStringLiteral("Old Signer (sample)"));
            break;
        case 3:
            path = verifiedFile(QStringLiteral("unsigned.exe"));
            break;
        default:
            break;
        }
        // Kind 4 is the entry without a path, so an empty path is right for it. For the others it
        // means that verifiedFile() failed.
        QVERIFY(kind == 4 || !path.isEmpty());
        StartupModel model;
        model.setItems({entry(QStringLiteral("S"), path)});
        const QModelIndex cell = model.index(0, Column::Signature);
        QTEST(cell.data().toString(), "text");
        QTEST(cell.data(Qt::ToolTipRole).toString(), "tip");
        QTEST(colourOf(cell.data(Qt::ForegroundRole)), "colour");
        QCOMPARE(cell.data(StartupModel::SortRole).toInt(), kind);
        QCOMPARE(cell.data(Qt::TextAlignmentRole).toUInt(), uint(Qt::AlignLeft | Qt::AlignVCenter));
        // The text function and the cell must agree, since the reports take their wording from the
        // function and the list takes it from the model.
        QCOMPARE(startuppage::signatureLabel(static_cast<SignatureStatus>(kind)), cell.data().toString());
    }

    // A value beyond the five known states gives an empty label.
    void outOfRangeState() { QCOMPARE(startuppage::signatureLabel(static_cast<SignatureStatus>(7)), QString()); }

    void adviceAndImpact()
    {
        KR_REQUIRE_STANDIN(); // verdicts
        const QString bad = verifiedFile(QStringLiteral("impact.exe"));
        QVERIFY(!bad.isEmpty());
        StartupItem unsignedUser = entry(QStringLiteral("U"), bad);
        // costLabel() and advice() are handed the state by the caller, so it is read from the
        // cache once here and passed to each call below.
        const SignatureStatus state = Singleton<SignatureService>::instance().cached(bad);
        QCOMPARE(state, SignatureStatus::Unsigned);
        // Rows 0..3 of an unsigned entry: 2, 3, 4 and 2 seconds.
        const QStringList seconds{"高影响 · 2s", "高影响 · 3s", "高影响 · 4s", "高影响 · 2s"};
        // The seconds follow row % 3 + 2: row 2 gives 4, and row 3 wraps round to 2. They depend
        // on the row alone, not on anything measured.
        for (int row = 0; row < 4; ++row)
            QCOMPARE(startuppage::costLabel(unsignedUser, row, state), seconds.at(row));
        QCOMPARE(startuppage::advice(unsignedUser, state),
                 QStringLiteral("AI 建议: 启动影响偏高且签名不可信, 建议确认来源后禁用。"));
        // Disabled: still high impact, but the disabled advice.
        unsignedUser.enabled = false;
        // The impact ignores the enabled flag and advice() tests it first, so switching an entry
        // off changes the advice but not the cost.
        QCOMPARE(startuppage::costLabel(unsignedUser, 1, state), QStringLiteral("高影响 · 3s"));
        QCOMPARE(startuppage::advice(unsignedUser, state),
                 QStringLiteral("当前已禁用。需要时可重新启用, AI 不会把它计入开机优化建议。"));

        const StartupItem machine =
            entry(QStringLiteral("M"), QStringLiteral("/m.exe"), true, StartupSource::LocalMachine);
        // A machine entry reads as system core as long as its signature isn't bad. An unsigned or
        // invalid one is rated high even in the machine hive; reports() has such an entry.
        QCOMPARE(startuppage::costLabel(machine, 0, SignatureStatus::NotChecked), QStringLiteral("系统核心"));
        QCOMPARE(startuppage::advice(machine, SignatureStatus::NotChecked),
                 QStringLiteral("AI 建议: 先验证数字签名, 再判断是否需要保留开机自启。"));
        QCOMPARE(startuppage::costLabel(entry(QStringLiteral("u"), QString()), 0, SignatureStatus::Trusted),
                 QStringLiteral("低影响 · <1s"));
        // Unknown, the state of an entry without a path, gets the same advice as Trusted. The
        // request to verify first is kept for NotChecked.
        for (const SignatureStatus trusted : {SignatureStatus::Trusted, SignatureStatus::Unknown})
            QCOMPARE(startuppage::advice(machine, trusted),
                     QStringLiteral("AI 建议: 来源相对可信, 可按使用频率决定是否保留。"));
    }

    // The undo fields describe the way back, not what was done: disabling stores "on" and enabling
    // stores "off". The target is the hive's short name, a colon and the entry's name, as in
    // "hkcu:Chat".
    void journalRecord_data()
    {
        QTest::addColumn<StartupSource>("source");
        QTest::addColumn<bool>("enable");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("undoTarget");
        QTest::addColumn<QString>("undoArg");
        QTest::newRow("user disabled") << StartupSource::CurrentUser << false << true << "禁用"
                                       << "hkcu:Chat"
                                       << "on";
        QTest::newRow("machine enabled") << StartupSource::LocalMachine << true << true << "启用"
                                         << "hklm:Chat"
                                         << "off";
        // A failed switch changed nothing, so its record must leave the undo fields empty.
        QTest::newRow("failed disable") << StartupSource::CurrentUser << false << false << "禁用"
                                        << ""
                                        << "";
    }

    void journalRecord()
    {
        QFETCH(StartupSource, source);
        QFETCH(bool, enable);
        QFETCH(bool, ok);
        // The entry starts in the state opposite to the one asked for, as it would be just before
        // the switch.
        const StartupItem item = entry(QStringLiteral("Chat"), QString(), !enable, source);
        const OperationRecord record =
            startuppage::toggleRecord(item, enable, {ok, ok ? QStringLiteral("完成") : QStringLiteral("拒绝访问")});
        QCOMPARE(record.category, QStringLiteral("启动项"));
        QTEST(record.action, "action");
        QCOMPARE(record.target, QStringLiteral("Chat"));
        QCOMPARE(record.success, ok);
        QCOMPARE(record.detail, ok ? QStringLiteral("完成") : QStringLiteral("拒绝访问"));
        QCOMPARE(record.source, QStringLiteral("GUI"));
        // toggleRecord() leaves the time unset.
        QVERIFY(!record.time.isValid());
        QCOMPARE(record.undoable, ok);
        QCOMPARE(record.undoKind, ok ? QStringLiteral("startup") : QString());
        QTEST(record.undoTargetId, "undoTarget");
        QTEST(record.undoArg, "undoArg");
        if (ok) {
            // The journal page reads it back as the switch that restores the entry.
            const UndoAction::Parsed parsed = UndoAction::fromRecord(record);
            QVERIFY(parsed.ok);
            QCOMPARE(parsed.action.target, QStringLiteral("Chat"));
            // Parsed back, the record must ask for the state the entry had before, which is
            // !enable.
            QCOMPARE(parsed.action.switchOn, !enable);
            QCOMPARE(parsed.action.hive, source);
        }
    }

    // Ten entries, four visible, three of them enabled and two of those unsigned.
    void statusTexts()
    {
        KR_REQUIRE_STANDIN(); // verdicts
        const QString bad = verifiedFile(QStringLiteral("status.exe"));
        QVERIFY(!bad.isEmpty());
        QList<StartupItem> items;
        // The mix behind the numbers below: 1 and 2 are enabled and unsigned, 3 is enabled but
        // never verified, and 4 is unsigned but already disabled. That makes 3 enabled, 1 disabled
        // and 2 suggestions.
        items << entry(QStringLiteral("match-1"), bad) << entry(QStringLiteral("match-2"), bad)
              << entry(QStringLiteral("match-3"), QStringLiteral("/t.exe"))
              << entry(QStringLiteral("match-4"), bad, false);
        for (int i = 0; i < 6; ++i)
            items << entry(QStringLiteral("other-%1").arg(i), QString());
        StartupModel model;
        model.setItems(items);
        StartupFilterProxy proxy;
        proxy.setSourceModel(&model);
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The search ignores case: the names are written in lower case.
        proxy.setFilterFixedString(QStringLiteral("MATCH"));
        QCOMPARE(proxy.rowCount(), 4);
        startuppage::Counts counts;
        SignatureService &signatures = Singleton<SignatureService>::instance();
        for (int row = 0; row < proxy.rowCount(); ++row) {
            // Proxy rows are mapped back first, because at() takes rows of the source model and
            // the filter may have shifted them.
            const StartupItem &item = model.at(proxy.mapToSource(proxy.index(row, 0)).row());
            counts.add(item, signatures.cached(item.exePath));
        }
        // Fewer shown than listed gives the "匹配" wording, and an entry without a name means that
        // nothing is selected. The saving is a flat 2 seconds per suggestion, 2 × 2 = 4, not a sum
        // of the seconds in costLabel().
        QCOMPARE(startuppage::statusLine(4, 10, StartupItem(), counts),
                 QStringLiteral("匹配 4 / 10 个启动项 · AI 建议禁用 2 项 · 可节省 ≈ 4s"));
        QCOMPARE(startuppage::tabRowLabel(counts), QStringLiteral("启用 3 · 禁用 1 · 建议禁用 2 · 预计节省 ≈ 4s"));
        // With shown equal to total the wording changes to "共". The counts are passed in
        // separately, so they still describe the four rows counted above.
        QCOMPARE(startuppage::statusLine(10, 10, items.at(0), counts),
                 QStringLiteral("共 10 个启动项 · 已选 \u2068match-1\u2069 (用户) · AI 建议禁用 2 项 · 可节省 ≈ 4s"));

        // Only suspicious entries with the box on: the unsigned ones, enabled or not.
        proxy.setSuspiciousOnly(true);
        QCOMPARE(proxy.rowCount(), 3);
        proxy.setFilterFixedString(QString());
        // Clearing the text adds no row: both filters must pass, and the six other entries have no
        // path and so no bad verdict.
        QCOMPARE(proxy.rowCount(), 3);
        proxy.setSuspiciousOnly(false);
        // "—" finds the entries without an executable, the signature label the verified ones.
        proxy.setFilterFixedString(QStringLiteral("—"));
        // (the never verified one's signature reads "—" as well)
        QCOMPARE(proxy.rowCount(), 7);
        proxy.setFilterFixedString(QStringLiteral("未签名"));
        // The search also reads the signature column: match-1, match-2 and match-4 carry this
        // label, whether enabled or not.
        QCOMPARE(proxy.rowCount(), 3);
    }

    void suspiciousOnlyHidesTheUnverified()
    {
        StartupModel model;
        // One entry was never verified and the other has no path to verify. Neither counts as
        // suspicious, so the filter leaves an empty list until there is a bad verdict.
        model.setItems({entry(QStringLiteral("a"), QStringLiteral("/a.exe")), entry(QStringLiteral("b"), QString())});
        StartupFilterProxy proxy;
        proxy.setSourceModel(&model);
        proxy.setSuspiciousOnly(true);
        QCOMPARE(proxy.rowCount(), 0);
        QVERIFY(proxy.suspiciousOnly());
    }

    void reports()
    {
        KR_REQUIRE_STANDIN(); // verdicts
        const QString bad =
            verifiedFile(QStringLiteral("report-bad.exe"), LONG(CERT_E_EXPIRED), QStringLiteral("Old Signer (sample)"));
        const QString bare = verifiedFile(QStringLiteral("report-unsigned.exe"));
        QVERIFY(!bad.isEmpty() && !bare.isEmpty());
        SignatureService &signatures = Singleton<SignatureService>::instance();
        // Takes the verdict and the signer from the cache as the page would, without verifying, so
        // both files have to be verified above before this is called. The row is passed in because
        // the impact seconds depend on it.
        const auto reportEntry = [&](const StartupItem &item, int row) {
            return startuppage::ReportEntry{item, row, signatures.cached(item.exePath),
                                            signatures.cachedSigner(item.exePath)};
        };
        const StartupItem badItem = entry(QStringLiteral("Bad"), bad, true, StartupSource::LocalMachine);
        // Row 1 gives 1 % 3 + 2 = 3 seconds, and the invalid signature outranks the machine hive.
        // The single arg() fills both places marked %1.
        QCOMPARE(
            lines(startuppage::detailReport(reportEntry(badItem, 1))),
            lines(QStringLiteral("KelvoRanth 启动项详情\n名称: Bad\n来源: 系统\n"
                                 "注册表路径: HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\n状态: 启用\n"
                                 "签名状态: 签名无效\n签名者: Old Signer (sample)\n启动影响: 高影响 · 3s\n"
                                 "AI 建议: AI 建议: 启动影响偏高且签名不可信, 建议确认来源后禁用。\n"
                                 "启动命令: \"%1\" --tray\n可执行路径: %1")
                      .arg(bad)));
        // Neither command nor path; a task outside the Run keys.
        StartupItem empty =
            entry(QStringLiteral("Task"), QString(), false, StartupSource::CurrentUser, StartupCategory::ScheduledTask);
        // Missing values are written as placeholders, so the report keeps its full set of lines.
        // The path line shows the category's location, since a task has no Run key.
        QCOMPARE(lines(startuppage::detailReport(reportEntry(empty, 0))),
                 lines(QStringLiteral(
                     "KelvoRanth 启动项详情\n名称: Task\n来源: 计划任务\n"
                     "注册表路径: 任务计划程序 (登录/开机触发)\n状态: 禁用\n签名状态: 未知\n签名者: (未缓存)\n"
                     "启动影响: 低影响 · <1s\n"
                     "AI 建议: 当前已禁用。需要时可重新启用, AI 不会把它计入开机优化建议。\n"
                     "启动命令: (未提供)\n可执行路径: (未解析)")));

        // Five visible enabled entries, two of them unsigned: 2 suggestions, 4 seconds.
        QList<startuppage::ReportEntry> visible;
        // The row numbers have gaps because they are positions in the whole list, not among the
        // visible entries. "Three" at row 4 therefore shows 4 % 3 + 2 = 3 seconds, yet the saving
        // below stays at 2 × 2 = 4 rather than 2 + 3.
        visible << reportEntry(entry(QStringLiteral("One"), bare), 0)
                << reportEntry(entry(QString(), QStringLiteral("/never.exe")), 2)
                << reportEntry(entry(QStringLiteral("Three"), bare), 4)
                << reportEntry(entry(QStringLiteral("Four"), QString(), true, StartupSource::LocalMachine,
                                     StartupCategory::RunKey, QStringLiteral("four.exe /x")),
                               5)
                << reportEntry(entry(QStringLiteral("Five"), QString(), true), 6);
        // The time is an argument, so the whole report can be compared exactly. A search of
        // nothing but spaces counts as none, and the total of 9 is given apart from the five
        // visible entries.
        const QString report =
            startuppage::snapshotReport(visible, 9, QStringLiteral("  "), false, QStringLiteral("2026-12-15T17:00:00"));
        const QString unsignedCommand = QStringLiteral("\"%1\" --tray").arg(bare);
        // The signature line counts three as unverified: the entry never checked and the two
        // without a path, although the lines below show those as "—" and "未知".
        QCOMPARE(
            lines(report),
            lines(QStringLiteral("KelvoRanth 启动项管理快照\n生成时间: 2026-12-15T17:00:00\n搜索条件: (无)\n"
                                 "可疑筛选: 全部\n可见/总数: 5 / 9\n状态统计: 启用 5 · 禁用 0\n"
                                 "签名统计: 可信 0 · 不可信 0 · 未签名 2 · 未验证 3\n"
                                 "AI 建议: 建议禁用 2 项 · 预计节省 ≈ 4s\n可见启动项:\n"
                                 "- [启用] One | 用户 | 未签名 | 高影响 · 2s | AI 建议: 启动影响偏高且签名不可信, "
                                 "建议确认来源后禁用。\n  签名者: (未缓存)\n  命令: %1\n"
                                 "- [启用] (未命名) | 用户 | — | 低影响 · <1s | AI 建议: 先验证数字签名, "
                                 "再判断是否需要保留开机自启。\n  签名者: (未缓存)\n  命令: \"/never.exe\" --tray\n"
                                 "- [启用] Three | 用户 | 未签名 | 高影响 · 3s | AI 建议: 启动影响偏高且签名不可信, "
                                 "建议确认来源后禁用。\n  签名者: (未缓存)\n  命令: %1\n"
                                 "- [启用] Four | 系统 | 未知 | 系统核心 | AI 建议: 来源相对可信, "
                                 "可按使用频率决定是否保留。\n  签名者: (未缓存)\n  命令: four.exe /x\n"
                                 "- [启用] Five | 用户 | 未知 | 低影响 · <1s | AI 建议: 来源相对可信, "
                                 "可按使用频率决定是否保留。\n  签名者: (未缓存)\n  命令: (未提供)")
                      .arg(unsignedCommand)));
        // The search text is trimmed before it is printed, and the suspicious filter has a wording
        // of its own.
        QVERIFY(startuppage::snapshotReport(visible, 9, QStringLiteral(" chat "), true, QString())
                    .contains(QStringLiteral("\n搜索条件: chat\n可疑筛选: 仅看可疑\n")));
    }

    // A line break or a direction override in a name cannot forge lines or reorder a report.
    void outsideTextStaysVisible()
    {
        // The name holds a line break followed by what looks like a status line, and U+202E, which
        // would make the text after it display from right to left.
        const StartupItem forged = entry(QStringLiteral("evil\n状态: 启用\u202Egpj.exe"), QString());
        const QString report = startuppage::detailReport({forged, 0, SignatureStatus::Unknown, QString()});
        // The detail report has eleven lines and therefore ten line breaks. An eleventh would mean
        // that the one in the name got through.
        QCOMPARE(report.count(QLatin1Char('\n')), 10);
        QVERIFY(!report.contains(QChar(0x202E)));
    }

    // In the texts, "@" stands for the root of a temporary tree that programOfACommand() creates
    // and puts in before the call.
    void programOfACommand_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // relative to the tree; "" for none
        QTest::newRow("empty") << "  "
                               << "";
        QTest::newRow("quoted with arguments") << "\"@/Program Files/A B/app.exe\" --tray"
                                               << "Program Files/A B/app.exe";
        // Without a closing quote the rest of the text is taken as the path, spaces included.
        QTest::newRow("missing closing quote") << "\"@/Program Files/A B/app.exe"
                                               << "Program Files/A B/app.exe";
        // An empty pair of quotes names no program, and the existing path after it must not be
        // used instead.
        QTest::newRow("empty quotes") << "\"\"@/Program Files/A B/app.exe"
                                      << "";
        // Without quotes the arguments have to be cut off after the program's name.
        QTest::newRow("exe with arguments") << "@/Tools/agent.exe /silent --x"
                                            << "Tools/agent.exe";
        QTest::newRow("variable set") << "%KR_STARTUP_ROOT%/Windows/System32/svc.exe -k netsvcs"
                                      << "Windows/System32/svc.exe";
        // An unset variable leaves no path that exists, so there is no program, even though the
        // rest of the text names a file in the tree.
        QTest::newRow("variable unset") << "%KR_STARTUP_UNSET%/Windows/System32/svc.exe"
                                        << "";
        // Windows stores some service paths with this NT object prefix, which is removed before
        // the file is looked up.
        QTest::newRow("nt prefix") << "\\??\\@/Windows/System32/svc.exe"
                                   << "Windows/System32/svc.exe";
        QTest::newRow("missing file") << "@/Tools/gone.exe /x"
                                      << "";
        QTest::newRow("a folder is no program") << "@/Tools /x"
                                                << "";
        // The result isn't limited to .exe files: an existing library is accepted too.
        QTest::newRow("existing dll") << "@/Tools/ext.dll"
                                      << "Tools/ext.dll";
    }

    void programOfACommand()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Each data row gets a new tree, deleted when the row ends. The variable below therefore
        // has to be set again each time, or it would point to a folder that is gone.
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        const QString root = tree.path();
        for (const char *file :
             {"Program Files/A B/app.exe", "Tools/agent.exe", "Windows/System32/svc.exe", "Tools/ext.dll"})
            QVERIFY(!writeFile(root + QLatin1Char('/') + QLatin1String(file)).isEmpty());
        qputenv("KR_STARTUP_ROOT", root.toLocal8Bit());
        qunsetenv("KR_STARTUP_UNSET");
        text.replace(QLatin1Char('@'), root);
        // The found path is expected with the root and the forward slashes it was given, and an
        // empty expectation means an empty result.
        QCOMPARE(startuppage::resolveExeForIcon(text),
                 expected.isEmpty() ? QString() : root + QLatin1Char('/') + expected);
    }

    void oneIconPerPath()
    {
        QTemporaryDir tree;
        const QString program = writeFile(tree.path() + QStringLiteral("/shared/app.exe"));
        QVERIFY(!program.isEmpty());
        QStringList asked;
        // The lookup is passed in, so the test can record which paths are asked for. It answers
        // with a null icon, the case where a cache could easily ask again.
        StartupIcons icons([&asked](const QString &path) {
            asked.append(path);
            return QIcon();
        });
        StartupItem first = entry(QStringLiteral("first"), program);
        // This entry has no path, just a command. The program has to be taken from the command and
        // must lead to the same cached path as the first entry.
        StartupItem second = entry(QStringLiteral("second"), QString(), true, StartupSource::LocalMachine,
                                   StartupCategory::RunKey, QStringLiteral("\"%1\" --other").arg(program));
        QVERIFY(icons.iconFor(first).isNull());
        QVERIFY(icons.iconFor(second).isNull());
        QVERIFY(icons.iconFor(entry(QStringLiteral("none"), QString())).isNull());
        // One question for three entries: the null icon was remembered for the second, and the
        // third names no program to ask about.
        QCOMPARE(asked, QStringList{program});
        QCOMPARE(icons.lookups(), 1);
    }
};

// The test class with Q_OBJECT is defined in this .cpp file, so the output moc generates for it
// has to be included after the class.
QTEST_MAIN(TestStartupModel)
#include "tst_startupmodel.moc"
