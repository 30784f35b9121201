// The startup page on the stand-in machine: each tab's listing, search and the suspicious
// filter, a listing that outlives its request, a failed listing, background signature checks
// with progress and cancel (also when the page goes away), switches and the bulk actions with
// their journal records, the selection across listings, the detail dialog and the explain
// route to the AI page.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <memory>

#include "accessibledriver.h"
#include "appcore/operationlogservice.h"
#include "appcore/settingsservice.h"
#include "desktopfont.h"
#include "inventory/signatureservice.h"
#include "inventory/startupservice.h"
#include "pagedriver.h"
#include "standin.h"
#include "testenv.h"
#include "ui/panels/startup/startupmodel.h"
#include "ui/panels/startup/startuppanel.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/pageregistry.h"
#include "ui/theme/theme.h"
#include "ui/widgets/toggleswitch.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

const QString kUserRun = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kMachineRun = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

bool importSeed(const char *file)
{
    QFile seed(krtest::sourcePath(QStringLiteral("standin/seed/registry/") + QLatin1String(file)));
    if (!seed.open(QIODevice::ReadOnly))
        return false;
    QString error;
    const bool ok = standin::importReg(QString::fromUtf8(seed.readAll()), &error);
    if (!ok)
        qWarning("%s", qPrintable(error));
    return ok;
}

QString tasksFolder()
{
    return QDir::fromNativeSeparators(qEnvironmentVariable("SystemRoot")) + QStringLiteral("/System32/Tasks");
}

bool seedTasks()
{
    const QString from = krtest::sourcePath(QStringLiteral("standin/seed/drive_c/Windows/System32/Tasks"));
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = tasksFolder() + source.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::remove(target);
        if (!QFile::copy(source, target))
            return false;
    }
    return true;
}

// A program file of this test; the stand-in's trust provider calls it unsigned until told otherwise.
QString program(const QString &name)
{
    const QString path = QDir::tempPath() + QStringLiteral("/startup-panel/") + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("MZ" + name.toUtf8());
    return path;
}

QString regString(const QString &text)
{
    return QString(text)
        .replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""));
}

// Run values in a hive: name → command.
bool setRunValues(const QString &key, const QList<QPair<QString, QString>> &values)
{
    QString text = QStringLiteral("[%1]\n").arg(key);
    for (const auto &[name, command] : values)
        text += QStringLiteral("\"%1\"=\"%2\"\n").arg(name, regString(command));
    return standin::importReg(text);
}

bool removeRunValue(const QString &key, const QString &name)
{
    return standin::importReg(QStringLiteral("[%1]\n\"%2\"=-\n").arg(key, name));
}

QString stripIsolates(QString text)
{
    return text.remove(QChar(0x2068)).remove(QChar(0x2069));
}

class Page
{
public:
    Page() : panel(new StartupPanel)
    {
        panel->resize(1100, 720);
        refreshed.reset(new QSignalSpy(panel.get(), &StartupPanel::refreshed));
        panel->show();
        model = panel->startupModel();
    }

    // Waits for the listing however long the machine takes (a sanitizer build lists many times
    // slower); a listing that never ends is caught by the test function's watchdog.
    bool waitForListing()
    {
        while (refreshed->isEmpty())
            refreshed->wait(1000);
        refreshed->clear();
        // Cards replaced by the listing are gone before a test looks for cards.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return true;
    }

    template <typename T = QLabel> T *find(const char *name) const
    {
        return panel->findChild<T *>(QLatin1String(name));
    }
    QPushButton *button(const char *name) const { return find<QPushButton>(name); }
    QString status() const { return find<QLabel>("startup-status")->text(); }
    QString statusSheet() const { return find<QLabel>("startup-status")->styleSheet(); }
    QString tabSummary() const { return find<QLabel>("startup-tab-summary")->text(); }

    QList<QFrame *> cards(bool visibleOnly = true) const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QList<QFrame *> result;
        for (QFrame *card : panel->findChildren<QFrame *>(QStringLiteral("startupCard")))
            if (!visibleOnly || card->isVisibleTo(panel.get()))
                result.append(card);
        return result;
    }
    QStringList cardNames() const
    {
        QStringList names;
        for (QFrame *card : cards())
            names.append(card->findChild<QLabel *>(QStringLiteral("startupCardName"))->text());
        return names;
    }
    QFrame *card(const QString &name) const
    {
        for (QFrame *card : cards(false))
            if (card->findChild<QLabel *>(QStringLiteral("startupCardName"))->text() == name)
                return card;
        return nullptr;
    }
    QString cardText(const QString &name, const char *label) const
    {
        QFrame *found = card(name);
        return found ? found->findChild<QLabel *>(QLatin1String(label))->text() : QString();
    }
    int rowOf(const QString &name) const
    {
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->at(row).name == name)
                return row;
        return -1;
    }
    bool waitForVerification() const
    {
        const bool done = QTest::qWaitFor(
            [this] { return !panel->isVerifying() && !find<QProgressBar>("startup-verify-progress")->isVisible(); },
            20000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return done;
    }

    std::unique_ptr<StartupPanel> panel;
    std::unique_ptr<QSignalSpy> refreshed;
    StartupModel *model = nullptr;
};

// A page that takes the ask-about entry of the AI page.
class FakeAiPage : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    Q_INVOKABLE void askAboutStartupItem(const kelvoranth::StartupItem &item) { asked.append(item); }
    QList<StartupItem> asked;
};

} // namespace

class TestStartupPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light")); }
    void init()
    {
        // Each case sets the Run keys of the stand-in's registry.
        KR_REQUIRE_STANDIN();
        Singleton<SignatureService>::instance().clearCache();
        Singleton<OperationLogService>::instance().clear();
        QGuiApplication::clipboard()->clear();
        standin::setElevated(true);
        standin::clearFaults();
        // Each case starts without Run entries of its own.
        const QString approved =
            QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved");
        QVERIFY(standin::importReg(
            QStringLiteral("[-%1]\n[-%2]\n[-HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Microsoft\\Windows\\"
                           "CurrentVersion\\Run]\n[-HKEY_CURRENT_USER\\%3]\n[-HKEY_LOCAL_MACHINE\\%3]\n")
                .arg(kUserRun, kMachineRun, approved)));
    }

    void sampleMachineTabsSearchAndFilter()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(importSeed("40-startup.reg"));
        QVERIFY(importSeed("20-services.reg"));
        QVERIFY(seedTasks());
        Page page;
        QCOMPARE(page.tabSummary(), QStringLiteral("正在枚举真实启动项…"));
        QVERIFY(page.waitForListing());
        QCOMPARE(page.panel->category(), StartupCategory::RunKey);
        const QStringList run = page.cardNames();
        for (const char *name : {"SecurityHealth", "SampleAudioTray", "SampleVpnAgent", "SampleLegacyScanner",
                                 "SampleChat", "SampleCloudSync", "SampleUpdater"})
            QVERIFY2(run.contains(QLatin1String(name)), name);
        QCOMPARE(page.status(), QStringLiteral("共 7 个启动项 · AI 建议禁用 0 项 · 可节省 ≈ 0s"));
        QCOMPARE(page.tabSummary(), QStringLiteral("启用 5 · 禁用 2 · 建议禁用 0 · 预计节省 ≈ 0s"));
        QVERIFY(page.button("startup-copy-snapshot")->isEnabled());
        // The Run tab's switches are live, with the Run tooltip.
        auto *chatSwitch = page.card(QStringLiteral("SampleChat"))->findChild<ToggleSwitch *>();
        QVERIFY(chatSwitch->isEnabled());
        QCOMPARE(chatSwitch->toolTip(), QStringLiteral("已启用, 点击禁用"));

        // The search narrows the cards and the texts count both.
        page.find<QLineEdit>("startup-search")->setText(QStringLiteral("samplec"));
        QCOMPARE(page.cardNames(), (QStringList{"SampleChat", "SampleCloudSync"}));
        QCOMPARE(page.status(), QStringLiteral("匹配 2 / 7 个启动项 · AI 建议禁用 0 项 · 可节省 ≈ 0s"));
        page.find<QLineEdit>("startup-search")->setText(QStringLiteral("nothing like this"));
        QVERIFY(page.cardNames().isEmpty());
        QVERIFY(page.find("startup-no-match")->isVisibleTo(page.panel.get()));
        QVERIFY(!page.button("startup-copy-snapshot")->isEnabled());
        page.find<QLineEdit>("startup-search")->clear();
        QCOMPARE(page.cards().size(), 7);
        QVERIFY(!page.find("startup-no-match")->isVisibleTo(page.panel.get()));
        // Nothing is verified yet: the suspicious filter hides everything.
        page.find<QCheckBox>("startup-suspicious")->setChecked(true);
        QVERIFY(page.cards().isEmpty());
        page.find<QCheckBox>("startup-suspicious")->setChecked(false);

        // Clicking the current tab does nothing.
        QTest::mouseClick(page.button("startup-tab-0"), Qt::LeftButton);
        QVERIFY(!page.panel->isRefreshing());

        // Services: read-only switches pointing to the services page; no bulk actions.
        QTest::mouseClick(page.button("startup-tab-1"), Qt::LeftButton);
        QVERIFY(!page.button("startup-apply-advice")->isEnabled());
        QVERIFY(!page.button("startup-restore")->isEnabled());
        QVERIFY(page.waitForListing());
        QVERIFY(!page.cards().isEmpty());
        for (QFrame *card : page.cards()) {
            auto *toggle = card->findChild<ToggleSwitch *>();
            QVERIFY(!toggle->isEnabled());
            QVERIFY(toggle->toolTip().endsWith(QStringLiteral(" · 服务的启停请到「服务管理」页操作")));
        }
        QTest::mouseClick(page.button("startup-tab-2"), Qt::LeftButton);
        QVERIFY(page.waitForListing());
        QVERIFY(!page.cards().isEmpty());
        QVERIFY(
            page.cards().first()->findChild<ToggleSwitch *>()->toolTip().endsWith(QStringLiteral(" · 本页只读展示")));
        QTest::mouseClick(page.button("startup-tab-3"), Qt::LeftButton);
        QVERIFY(page.waitForListing());
        QVERIFY(page.cardNames().contains(QStringLiteral("Sample Archiver shell extension")));
        QTest::mouseClick(page.button("startup-tab-0"), Qt::LeftButton);
        QVERIFY(page.button("startup-apply-advice")->isEnabled());
        QVERIFY(page.button("startup-restore")->isEnabled());
        QVERIFY(page.waitForListing());
    }

    // No Run entry at all: the list says it is empty (nothing was searched or filtered), and the
    // actions on the visible list wait until it shows an entry; a search that hides every entry
    // is said as such. Turned off under the keyboard, a button leaves the focus on the status
    // line, not on the next button.
    void emptyListSaysSoAndItsActionsWait()
    {
        KR_REQUIRE_STANDIN();
        Page page;
        page.panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.panel.get()));
        QVERIFY(page.waitForListing());
        QCOMPARE(page.model->rowCount(), 0);
        const auto actions = [&page] {
            QString on;
            for (const char *name : {"startup-verify", "startup-restore", "startup-apply-advice"})
                on += page.button(name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
            return on;
        };
        QLabel *empty = page.find("startup-no-match");
        QVERIFY(empty->isVisibleTo(page.panel.get()));
        QCOMPARE(krtest::accessibleName(empty),
                 QStringLiteral("暂无启动项\n此分类下没有发现启动项。点击刷新可重新扫描。"));
        QCOMPARE(actions(), QStringLiteral("000"));
        QVERIFY(!page.button("startup-copy-snapshot")->isEnabled());

        QVERIFY(setRunValues(kUserRun, {{QStringLiteral("Tray"), program(QStringLiteral("tray.exe"))}}));
        QTest::mouseClick(page.button("startup-refresh"), Qt::LeftButton);
        QVERIFY(page.waitForListing());
        QCOMPARE(page.cardNames(), QStringList{QStringLiteral("Tray")});
        QVERIFY(!page.find("startup-no-match")->isVisibleTo(page.panel.get()));
        QCOMPARE(actions(), QStringLiteral("111"));

        page.find<QLineEdit>("startup-search")->setText(QStringLiteral("nothing like this"));
        empty = page.find("startup-no-match");
        QVERIFY(empty->isVisibleTo(page.panel.get()));
        QVERIFY(krtest::accessibleName(empty).startsWith(QStringLiteral("没有匹配的启动项\n当前搜索或筛选没有命中。")));
        QCOMPARE(actions(), QStringLiteral("000"));
        page.find<QLineEdit>("startup-search")->clear();
        QCOMPARE(actions(), QStringLiteral("111"));
        // Other tabs list what they list, and never switch Run entries in bulk.
        QTest::mouseClick(page.button("startup-tab-3"), Qt::LeftButton);
        QVERIFY(page.waitForListing());
        QCOMPARE(actions().mid(1), QStringLiteral("00"));
        QTest::mouseClick(page.button("startup-tab-0"), Qt::LeftButton);
        QVERIFY(page.waitForListing());
        QCOMPARE(actions(), QStringLiteral("111"));

        // The entry goes while the keyboard is on 验证可见行签名.
        page.button("startup-verify")->setFocus(Qt::TabFocusReason);
        QVERIFY(removeRunValue(kUserRun, QStringLiteral("Tray")));
        page.panel->onRefresh();
        QVERIFY(page.waitForListing());
        QCOMPARE(actions(), QStringLiteral("000"));
        QCOMPARE(QApplication::focusWidget(), page.find("startup-status"));
    }

    // The category shown is the one a screen reader hears as checked; checking another (the
    // toggle action, which clicks nothing) or the arrow keys from the focused one switch to it.
    void categoryShownIsChecked()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(importSeed("40-startup.reg"));
        QVERIFY(importSeed("20-services.reg"));
        Page page;
        page.panel->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.panel.get()));
        QVERIFY(page.waitForListing());
        const auto checkedTabs = [&page] {
            QStringList names;
            for (int i = 0; i < 4; ++i) {
                QPushButton *tab = page.button(QStringLiteral("startup-tab-%1").arg(i).toLatin1().constData());
                if (krtest::accessibleState(tab).checkable && krtest::accessibleState(tab).checked)
                    names << krtest::accessibleName(tab);
            }
            return names;
        };
        QCOMPARE(checkedTabs(), QStringList{QStringLiteral("注册表 Run")});

        QVERIFY(krtest::toggleAccessibly(page.button("startup-tab-2")));
        QCOMPARE(page.panel->category(), StartupCategory::ScheduledTask);
        QCOMPARE(checkedTabs(), QStringList{QStringLiteral("计划任务")});
        QVERIFY(page.waitForListing());

        // The row is one stop for Tab; the arrow keys move along it.
        int stops = 0;
        for (QWidget *stop : krtest::focusStops(page.panel.get()))
            if (stop->objectName().startsWith(QLatin1String("startup-tab-")))
                ++stops;
        QCOMPARE(stops, 1);
        page.button("startup-tab-2")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(page.button("startup-tab-2"), Qt::Key_Left);
        QCOMPARE(page.panel->category(), StartupCategory::Service);
        QCOMPARE(checkedTabs(), QStringList{QStringLiteral("服务")});
        QVERIFY(page.button("startup-tab-1")->hasFocus());
        QVERIFY(page.waitForListing());
    }

    // Thousands of Run values (any program of the user can write them) are listed whole, but
    // their cards come a page at a time, built a slice per turn: the rest wait behind a
    // button that says how many, and a search reaches every entry.
    void manyEntriesShowAPageAtATime()
    {
        KR_REQUIRE_STANDIN();
        QList<QPair<QString, QString>> values;
        for (int i = 0; i < 450; ++i)
            values.append({QStringLiteral("Flood %1").arg(i, 3, 10, QLatin1Char('0')),
                           QStringLiteral("C:\\Flood\\app%1.exe").arg(i)});
        QVERIFY(setRunValues(kUserRun, values));
        Page page;
        QVERIFY(page.waitForListing());
        QCOMPARE(page.model->rowCount(), 450);
        // Cards are built a slice per event-loop turn, each slice ending by time: how many turns
        // a page of them takes is the machine's speed, so the wait is a hang's bound, not a
        // speed limit.
        QTRY_COMPARE_WITH_TIMEOUT(page.cards().size(), 200, 60000);
        QCOMPARE(page.cardNames().first(), QStringLiteral("Flood 000"));
        QCOMPARE(page.status(), QStringLiteral("共 450 个启动项 · AI 建议禁用 0 项 · 可节省 ≈ 0s"));
        QPushButton *more = page.button("startup-more-cards");
        QVERIFY(more->isVisibleTo(page.panel.get()));
        QCOMPARE(more->text(), QStringLiteral("显示更多(还有 250 项未显示)"));
        QCOMPARE(more->accessibleName(), more->text());
        for (QFrame *card : page.cards())
            QVERIFY(!card->findChild<ToggleSwitch *>()->accessibleName().isEmpty());
        if (const QString folder = qEnvironmentVariable("KR_SCREENSHOT_DIR"); !folder.isEmpty()) {
            QScrollBar *bar = page.find<QScrollArea>("startup-scroll")->verticalScrollBar();
            QTRY_VERIFY(bar->maximum() > 0);
            bar->setValue(bar->maximum());
            QVERIFY(page.panel->grab().save(folder + QStringLiteral("/startup-many-end.png")));
        }

        QTest::mouseClick(more, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page.cards().size(), 400, 60000);
        QCOMPARE(more->text(), QStringLiteral("显示更多(还有 50 项未显示)"));
        QStringList expected;
        for (int i = 0; i < 400; ++i)
            expected.append(QStringLiteral("Flood %1").arg(i, 3, 10, QLatin1Char('0')));
        QStringList shown = page.cardNames();
        shown.sort();
        QCOMPARE(shown, expected);

        page.find<QLineEdit>("startup-search")->setText(QStringLiteral("Flood 44"));
        QTRY_COMPARE(page.cards().size(), 10);
        QVERIFY(!more->isVisibleTo(page.panel.get()));
        page.panel->selectSourceRow(445);
        QCOMPARE(page.panel->currentSelection().name, QStringLiteral("Flood 445"));
        QVERIFY(page.card(QStringLiteral("Flood 445"))->property("selected").toBool());
    }

    // Requests during a listing are not lost and stale results are never shown.
    void onlyTheLastListingIsShown()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(importSeed("40-startup.reg"));
        QVERIFY(importSeed("20-services.reg"));
        Page page;
        QVERIFY(page.waitForListing());
        QVERIFY(setRunValues(kUserRun, {{QStringLiteral("LateEntry"), QStringLiteral("C:\\late.exe")}}));
        QTest::mouseClick(page.button("startup-refresh"), Qt::LeftButton);
        QCOMPARE(page.button("startup-refresh")->text(), QStringLiteral("扫描中…"));
        QVERIFY(!page.button("startup-refresh")->isEnabled());
        QCOMPARE(page.status(), QStringLiteral("正在扫描启动项…"));
        QTest::mouseClick(page.button("startup-refresh"), Qt::LeftButton);
        QVERIFY(page.waitForListing());
        // One result applied for both requests.
        QTRY_VERIFY(!page.panel->isRefreshing());
        QCOMPARE(page.refreshed->size(), 0);
        QVERIFY2(page.cardNames().contains(QStringLiteral("LateEntry")),
                 qPrintable(page.cardNames().join(QLatin1Char(','))));
        QCOMPARE(page.button("startup-refresh")->text(), QStringLiteral("刷新"));
        QVERIFY(!page.panel->isRefreshing());

        // A tab switch mid-scan: the Run result is dropped, the services are listed.
        QTest::mouseClick(page.button("startup-refresh"), Qt::LeftButton);
        page.panel->setCategory(StartupCategory::Service);
        QVERIFY(page.waitForListing());
        QTRY_VERIFY(!page.panel->isRefreshing());
        QCOMPARE(page.refreshed->size(), 0);
        QVERIFY(!page.cardNames().contains(QStringLiteral("LateEntry")));
        QCOMPARE(page.model->at(0).category, StartupCategory::Service);
    }

    void failedListingIsShown()
    {
        KR_REQUIRE_STANDIN();
        QDir(tasksFolder()).removeRecursively();
        Page page;
        QVERIFY(page.waitForListing());
        // An empty category without error.
        QVERIFY(page.cards().isEmpty());
        QVERIFY(page.status().startsWith(QStringLiteral("共 0 个启动项")));
        QVERIFY(!page.button("startup-copy-snapshot")->isEnabled());
        page.panel->setCategory(StartupCategory::ScheduledTask);
        QVERIFY(page.waitForListing());
        QCOMPARE(stripIsolates(page.status()),
                 QStringLiteral("枚举失败: 找不到任务目录: %1").arg(QDir::toNativeSeparators(tasksFolder())));
        QVERIFY(page.statusSheet().contains(QLatin1String(theme::danger())));
        QVERIFY(page.cards().isEmpty());
        QVERIFY(page.button("startup-refresh")->isEnabled());
        QCOMPARE(page.button("startup-refresh")->text(), QStringLiteral("刷新"));
    }

    void verificationBadgesAndCancel()
    {
        KR_REQUIRE_STANDIN();
        const QString bad = program(QStringLiteral("bad.exe"));
        const QString good = program(QStringLiteral("good.exe"));
        QVERIFY(standin::setSignature(good, 0, QStringLiteral("Good Signer (sample)")));
        QVERIFY(setRunValues(kUserRun, {{QStringLiteral("Bad"), QStringLiteral("\"%1\" -x").arg(bad)},
                                        {QStringLiteral("Good"), good},
                                        {QStringLiteral("NoPath"), QString()}}));
        Page page;
        QVERIFY(page.waitForListing());
        QCOMPARE(page.cardText(QStringLiteral("Bad"), "startupCardSignature"), QStringLiteral("—"));
        // A value without a command is no entry: with nothing visible there is nothing to verify.
        page.find<QLineEdit>("startup-search")->setText(QStringLiteral("NoPath"));
        QVERIFY(!page.button("startup-verify")->isEnabled());
        QTest::mouseClick(page.button("startup-verify"), Qt::LeftButton);
        QVERIFY(!page.panel->isVerifying());
        page.find<QLineEdit>("startup-search")->clear();

        QTest::mouseClick(page.button("startup-verify"), Qt::LeftButton);
        QCOMPARE(page.button("startup-verify")->text(), QStringLiteral("取消验签"));
        QVERIFY(page.find<QProgressBar>("startup-verify-progress")->isVisible());
        QCOMPARE(page.find<QProgressBar>("startup-verify-progress")->maximum(), 2);
        QVERIFY(page.status().startsWith(QStringLiteral("验签中 (后台进行, 可继续操作)... ")));
        QVERIFY(page.waitForVerification());
        QCOMPARE(page.button("startup-verify")->text(), QStringLiteral("验证可见行签名"));
        QCOMPARE(page.cardText(QStringLiteral("Bad"), "startupCardSignature"), QStringLiteral("未签名"));
        QCOMPARE(page.cardText(QStringLiteral("Good"), "startupCardSignature"), QStringLiteral("已签名 ✓"));
        QVERIFY(page.card(QStringLiteral("Bad"))->property("suspicious").toBool());
        QVERIFY(!page.card(QStringLiteral("Good"))->property("suspicious").toBool());
        QCOMPARE(page.cardText(QStringLiteral("Bad"), "startupCardAdvice"),
                 QStringLiteral("AI 建议: 启动影响偏高且签名不可信, 建议确认来源后禁用。"));
        QCOMPARE(page.cardText(QStringLiteral("Bad"), "startupCardImpact"),
                 QStringLiteral("高影响 · %1s").arg(page.rowOf(QStringLiteral("Bad")) % 3 + 2));
        QVERIFY(page.status().endsWith(QStringLiteral(" · AI 建议禁用 1 项 · 可节省 ≈ 2s")));
        page.find<QCheckBox>("startup-suspicious")->setChecked(true);
        QCOMPARE(page.cardNames(), QStringList{QStringLiteral("Bad")});
        page.find<QCheckBox>("startup-suspicious")->setChecked(false);

        // A second click cancels: "取消中..." until the run has stopped. The pool is kept busy
        // meanwhile, so the run is certainly still going at the second click.
        Singleton<SignatureService>::instance().clearCache();
        QSemaphore release;
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        for (int i = 0; i < threads; ++i)
            pool->start([&release] { release.acquire(); });
        QTest::mouseClick(page.button("startup-verify"), Qt::LeftButton);
        QTest::mouseClick(page.button("startup-verify"), Qt::LeftButton);
        QCOMPARE(page.button("startup-verify")->text(), QStringLiteral("取消中..."));
        QVERIFY(!page.button("startup-verify")->isEnabled());
        release.release(threads);
        QVERIFY(page.waitForVerification());
        QCOMPARE(page.button("startup-verify")->text(), QStringLiteral("验证可见行签名"));
        QVERIFY(page.button("startup-verify")->isEnabled());
        // A late progress report after the bar is hidden changes nothing.
        const QString before = page.status();
        QMetaObject::invokeMethod(page.panel.get(), "onVerifyProgress", Q_ARG(int, 1));
        QCOMPARE(page.status(), before);
    }

    // The check has ended on the pool and its outcome waits in the GUI thread's queue (a long
    // paint or a loaded machine holds the GUI thread there): "取消验签" then cancels the check
    // the page shows and starts no second one.
    void aCancelInTheGapStartsNoSecondCheck()
    {
        KR_REQUIRE_STANDIN();
        QStringList paths;
        QList<QPair<QString, QString>> values;
        for (int i = 0; i < 12; ++i) {
            paths.append(program(QStringLiteral("gap-%1.exe").arg(i)));
            values.append({QStringLiteral("Gap%1").arg(i), paths.last()});
        }
        QVERIFY(setRunValues(kUserRun, values));
        Page page;
        QVERIFY(page.waitForListing());
        QPushButton *verify = page.button("startup-verify");
        QTest::mouseClick(verify, Qt::LeftButton);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
        QVERIFY(page.panel->isVerifying());
        QCOMPARE(verify->text(), QStringLiteral("取消验签"));
        // Forgotten verdicts would come back only from a second check.
        Singleton<SignatureService>::instance().clearCache();
        QTest::mouseClick(verify, Qt::LeftButton);
        QCOMPARE(verify->text(), QStringLiteral("取消中..."));
        QVERIFY(page.waitForVerification());
        QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
        QCoreApplication::processEvents();
        for (const QString &path : paths)
            QCOMPARE(Singleton<SignatureService>::instance().cached(path), SignatureStatus::NotChecked);
        QCOMPARE(verify->text(), QStringLiteral("验证可见行签名"));
        QVERIFY(verify->isEnabled());
        QVERIFY(!page.find<QProgressBar>("startup-verify-progress")->isVisible());
    }

    // A listing that ran while a second refresh was asked for has ended on the pool, its
    // result still in the GUI thread's queue, when the user refreshes again: the entries are
    // shown, not "正在扫描启动项…" with nothing running. Until the result is applied the page
    // is refreshing.
    void aRefreshInTheGapShowsTheEntries()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(setRunValues(kUserRun, {{QStringLiteral("Kept"), program(QStringLiteral("kept.exe"))}}));
        Page page;
        QVERIFY(page.waitForListing());
        QPushButton *refresh = page.button("startup-refresh");
        // The pool kept busy, so the first listing certainly still runs at the second refresh.
        QSemaphore release;
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        for (int i = 0; i < threads; ++i)
            pool->start([&release] { release.acquire(); });
        QTest::mouseClick(refresh, Qt::LeftButton);
        QTest::mouseClick(refresh, Qt::LeftButton);
        release.release(threads);
        QVERIFY(pool->waitForDone(20000));
        QVERIFY(page.panel->isRefreshing());
        QCOMPARE(refresh->text(), QStringLiteral("扫描中…"));
        QTest::mouseClick(refresh, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!page.panel->isRefreshing() && page.cardNames() == QStringList{QStringLiteral("Kept")},
                                 20000);
        QVERIFY(page.status().startsWith(QStringLiteral("共 1 个启动项")));
        QCOMPARE(refresh->text(), QStringLiteral("刷新"));
        QVERIFY(refresh->isEnabled());
    }

    // The page goes away (a theme change, the program's close) while a run goes on: the run
    // stops, checking no file it had not begun.
    void pageDestroyedMidRun()
    {
        KR_REQUIRE_STANDIN();
        QList<QPair<QString, QString>> values;
        QStringList paths;
        for (int i = 0; i < 40; ++i) {
            paths.append(program(QStringLiteral("many-%1.exe").arg(i)));
            values.append({QStringLiteral("Many%1").arg(i), paths.last()});
        }
        QVERIFY(setRunValues(kUserRun, values));
        auto page = std::make_unique<Page>();
        QVERIFY(page->waitForListing());
        // The pool kept busy, so no file is begun before the page goes.
        QSemaphore release;
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        for (int i = 0; i < threads; ++i)
            pool->start([&release] { release.acquire(); });
        QTest::mouseClick(page->button("startup-verify"), Qt::LeftButton);
        page.reset();
        release.release(threads);
        QVERIFY(pool->waitForDone(20000));
        SignatureService &signatures = Singleton<SignatureService>::instance();
        for (const QString &path : paths)
            QCOMPARE(signatures.cached(path), SignatureStatus::NotChecked);
    }

    void switchesAndTheirJournal()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(setRunValues(kUserRun, {{QStringLiteral("UserApp"), QStringLiteral("C:\\u.exe")}}));
        QVERIFY(setRunValues(kMachineRun, {{QStringLiteral("MachineApp"), QStringLiteral("C:\\m.exe")}}));
        Page page;
        QVERIFY(page.waitForListing());
        OperationLogService &journal = Singleton<OperationLogService>::instance();

        QTest::mouseClick(page.card(QStringLiteral("UserApp"))->findChild<ToggleSwitch *>(), Qt::LeftButton);
        QVERIFY(page.waitForListing());
        QVERIFY(!page.model->at(page.rowOf(QStringLiteral("UserApp"))).enabled);
        QVERIFY(standin::exportReg(
                    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
                                   "StartupApproved\\Run"))
                    .contains(QStringLiteral("\"UserApp\"=hex:03")));
        QCOMPARE(journal.records().size(), 1);
        OperationRecord record = journal.records().last();
        QCOMPARE(record.category, QStringLiteral("启动项"));
        QCOMPARE(record.action, QStringLiteral("禁用"));
        QCOMPARE(record.target, QStringLiteral("UserApp"));
        QVERIFY(record.success && record.undoable);
        QCOMPARE(record.undoKind, QStringLiteral("startup"));
        QCOMPARE(record.undoTargetId, QStringLiteral("hkcu:UserApp"));
        QCOMPARE(record.undoArg, QStringLiteral("on"));

        // Without elevation a machine entry is refused: a box, a record without undo, and the
        // switch flips back with the next listing.
        standin::setElevated(false);
        QString title;
        Qt::TextFormat format = Qt::AutoText;
        krtest::whenModal<QMessageBox>([&title, &format](QMessageBox *box) {
            title = box->windowTitle();
            format = box->textFormat();
            box->button(QMessageBox::Ok)->click();
        });
        QTest::mouseClick(page.card(QStringLiteral("MachineApp"))->findChild<ToggleSwitch *>(), Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("禁用启动项失败"));
        // The reason names the entry, a value from the registry: shown as text.
        QCOMPARE(format, Qt::PlainText);
        QVERIFY(page.waitForListing());
        QVERIFY(page.card(QStringLiteral("MachineApp"))->findChild<ToggleSwitch *>()->isChecked());
        QCOMPARE(journal.records().size(), 2);
        record = journal.records().last();
        QVERIFY(!record.success);
        QVERIFY(!record.undoable);
        QVERIFY(record.undoKind.isEmpty() && record.undoTargetId.isEmpty() && record.undoArg.isEmpty());
        QVERIFY(!record.detail.isEmpty());
    }

    // A card whose entry changed underneath it (another program of the user, a write allowed
    // to an AI client): the press acts on the entry as it is. Already in the state asked for,
    // or gone: nothing is switched or journalled, the line says so over the listing that
    // follows, and the card shows the entry as it is.
    void aStaleSwitchActsOnTheEntryAsItIs_data()
    {
        QTest::addColumn<bool>("shownEnabled");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QString>("said");
        QTest::newRow("switched off elsewhere")
            << true << false << QStringLiteral("启动项「UserApp」当前已是禁用状态,本次未做修改");
        QTest::newRow("switched on elsewhere")
            << false << false << QStringLiteral("启动项「UserApp」当前已是启用状态,本次未做修改");
        QTest::newRow("removed elsewhere") << true << true << QStringLiteral("启动项「UserApp」已不存在,本次未做修改");
    }
    void aStaleSwitchActsOnTheEntryAsItIs()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(bool, shownEnabled);
        QFETCH(bool, removed);
        QFETCH(QString, said);
        const QString approvedKey = QStringLiteral(
            "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run");
        const auto setApproved = [&approvedKey](bool enabled) {
            return standin::importReg(QStringLiteral("[%1]\n\"UserApp\"=hex:%2,00,00,00,00,00,00,00,00,00,00,00\n")
                                          .arg(approvedKey, enabled ? QStringLiteral("02") : QStringLiteral("03")));
        };
        QVERIFY(setRunValues(kUserRun, {{QStringLiteral("UserApp"), QStringLiteral("C:\\u.exe")}}));
        if (!shownEnabled)
            QVERIFY(setApproved(false));
        Page page;
        QVERIFY(page.waitForListing());
        auto *toggle = page.card(QStringLiteral("UserApp"))->findChild<ToggleSwitch *>();
        QCOMPARE(toggle->isChecked(), shownEnabled);

        // Changed underneath the page, which is not told.
        QVERIFY(removed ? removeRunValue(kUserRun, QStringLiteral("UserApp")) : setApproved(!shownEnabled));
        const QString approvedBefore = standin::exportReg(approvedKey);

        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(page.waitForListing());
        QVERIFY(Singleton<OperationLogService>::instance().records().isEmpty());
        QCOMPARE(standin::exportReg(approvedKey), approvedBefore);
        QCOMPARE(stripIsolates(page.status()), said);
        QVERIFY(page.statusSheet().contains(QLatin1String(theme::warning())));
        if (removed) {
            QVERIFY(!page.card(QStringLiteral("UserApp")));
        } else {
            toggle = page.card(QStringLiteral("UserApp"))->findChild<ToggleSwitch *>();
            QCOMPARE(toggle->isChecked(), !shownEnabled);
        }
    }

    void bulkActions()
    {
        KR_REQUIRE_STANDIN();
        const QString userBad = program(QStringLiteral("user-bad.exe"));
        const QString machineBad = program(QStringLiteral("machine-bad.exe"));
        QVERIFY(setRunValues(kUserRun, {{QStringLiteral("UserBad"), userBad}}));
        QVERIFY(setRunValues(kMachineRun, {{QStringLiteral("MachineBad"), machineBad}}));
        Page page;
        QVERIFY(page.waitForListing());
        OperationLogService &journal = Singleton<OperationLogService>::instance();

        // Nothing verified: no advice to apply.
        QTest::mouseClick(page.button("startup-apply-advice"), Qt::LeftButton);
        QCOMPARE(page.status(), QStringLiteral("没有可应用的 AI 建议 · 当前可见列表中没有启用且签名不可信的启动项"));
        QTest::mouseClick(page.button("startup-verify"), Qt::LeftButton);
        QVERIFY(page.waitForVerification());

        // "No" changes nothing and writes nothing.
        QString question;
        krtest::answerMessageBox(QMessageBox::No, &question);
        QTest::mouseClick(page.button("startup-apply-advice"), Qt::LeftButton);
        QCOMPARE(question, QStringLiteral("将禁用当前可见列表中的 2 个可疑启动项。是否继续？"));
        QVERIFY(journal.records().isEmpty());
        QVERIFY(!page.panel->isRefreshing());

        // One refused, one done: both journalled, the failure named with its message.
        standin::setElevated(false);
        QString warning;
        QString warningTitle;
        krtest::whenModal<QMessageBox>([&warning, &warningTitle](QMessageBox *question) {
            question->button(QMessageBox::Yes)->click();
            // The question was answered; the warning follows.
            krtest::whenModal<QMessageBox>([&warning, &warningTitle](QMessageBox *box) {
                warning = box->text();
                warningTitle = box->windowTitle();
                box->button(QMessageBox::Ok)->click();
            });
        });
        QTest::mouseClick(page.button("startup-apply-advice"), Qt::LeftButton);
        QCOMPARE(warningTitle, QStringLiteral("部分启动项禁用失败"));
        QCOMPARE(journal.records().size(), 2);
        const OperationRecord failed = journal.records().at(0).target == QStringLiteral("MachineBad")
                                           ? journal.records().at(0)
                                           : journal.records().at(1);
        QVERIFY(!failed.success);
        QCOMPARE(stripIsolates(warning),
                 QStringLiteral("已禁用 1 项，失败 1 项。\n\nMachineBad: %1").arg(failed.detail));
        QVERIFY(page.waitForListing());
        QVERIFY(!page.model->at(page.rowOf(QStringLiteral("UserBad"))).enabled);
        QVERIFY(page.model->at(page.rowOf(QStringLiteral("MachineBad"))).enabled);

        // Restore: the disabled user entry comes back.
        standin::setElevated(true);
        krtest::answerMessageBox(QMessageBox::Yes, &question);
        QTest::mouseClick(page.button("startup-restore"), Qt::LeftButton);
        QCOMPARE(question, QStringLiteral("将重新启用当前可见列表中的 1 个已禁用启动项。是否继续？"));
        QCOMPARE(page.status(), QStringLiteral("已重新启用 1 个启动项"));
        QVERIFY(page.waitForListing());
        QVERIFY(page.model->at(page.rowOf(QStringLiteral("UserBad"))).enabled);
        // The listing that follows leaves the outcome on the line.
        QCOMPARE(page.status(), QStringLiteral("已重新启用 1 个启动项"));
        QCOMPARE(journal.records().last().undoArg, QStringLiteral("off"));
    }

    // The selection stays with its entry when a listing moves it, and is cleared when it goes.
    void selectionFollowsItsEntry()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(setRunValues(kUserRun, {{QStringLiteral("First"), QStringLiteral("C:\\1.exe")},
                                        {QStringLiteral("Second"), QStringLiteral("C:\\2.exe")},
                                        {QStringLiteral("Third"), QStringLiteral("C:\\3.exe")}}));
        Page page;
        QVERIFY(page.waitForListing());
        const int third = page.rowOf(QStringLiteral("Third"));
        page.panel->selectSourceRow(third);
        QVERIFY(page.card(QStringLiteral("Third"))->property("selected").toBool());
        QVERIFY(page.button("startup-explain")->isEnabled());
        QVERIFY(page.button("startup-copy-details")->isEnabled());
        QVERIFY(page.button("startup-copy-command")->isEnabled());
        QVERIFY(page.status().contains(QStringLiteral(" · 已选 \u2068Third\u2069 (用户)")));

        QVERIFY(removeRunValue(kUserRun, QStringLiteral("First")));
        page.panel->onRefresh();
        QVERIFY(page.waitForListing());
        QCOMPARE(page.panel->currentSelection().name, QStringLiteral("Third"));
        QVERIFY(page.card(QStringLiteral("Third"))->property("selected").toBool());

        QVERIFY(removeRunValue(kUserRun, QStringLiteral("Third")));
        page.panel->onRefresh();
        QVERIFY(page.waitForListing());
        QCOMPARE(page.panel->selectedRow(), -1);
        QVERIFY(!page.button("startup-explain")->isEnabled());
        QVERIFY(!page.button("startup-copy-details")->isEnabled());
        QVERIFY(!page.button("startup-open-location")->isEnabled());
    }

    void detailDialogAndReports()
    {
        KR_REQUIRE_STANDIN();
        const QString expired = program(QStringLiteral("expired.exe"));
        QVERIFY(standin::setSignature(expired, LONG(CERT_E_EXPIRED), QStringLiteral("Old Signer (sample)")));
        QVERIFY(setRunValues(kUserRun, {{QStringLiteral("Expired"), expired}}));
        Page page;
        QVERIFY(page.waitForListing());
        const auto openDialog = [&page](QStringList *values, QString *iconSheet) {
            krtest::whenModal<QDialog>([values, iconSheet](QDialog *dialog) {
                for (int row = 0; row < 7; ++row)
                    values->append(
                        dialog->findChild<QLabel *>(QStringLiteral("startup-detail-value-%1").arg(row))->text() +
                        QLatin1Char('|') +
                        dialog->findChild<QLabel *>(QStringLiteral("startup-detail-value-%1").arg(row))->styleSheet());
                *iconSheet = dialog->findChild<QLabel *>(QStringLiteral("startup-detail-icon"))->styleSheet();
                dialog->findChild<QPushButton *>(QStringLiteral("startup-detail-copy"))->click();
                dialog->findChild<QPushButton *>(QStringLiteral("startup-detail-close"))->click();
            });
            QTest::mouseClick(
                page.card(QStringLiteral("Expired"))->findChild<QPushButton *>(QStringLiteral("startupCardDetails")),
                Qt::LeftButton);
        };
        QStringList values;
        QString iconSheet;
        openDialog(&values, &iconSheet);
        QCOMPARE(values.size(), 7);
        // Never verified: "—" in green, the hint to verify as signer.
        QVERIFY(values.at(1).startsWith(QStringLiteral("—|color: %1").arg(QLatin1String(theme::success()))));
        QVERIFY(values.at(2).startsWith(QStringLiteral("(未缓存, 可点『验证可见行签名』)|")));
        QVERIFY(values.at(0).startsWith(QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run|")));
        QVERIFY(values.at(0).contains(QStringLiteral("monospace")));
        QVERIFY(!iconSheet.contains(QLatin1String(theme::dangerLight())));
        // The card's details selected it; the dialog copied the page's report.
        QCOMPARE(page.panel->currentSelection().name, QStringLiteral("Expired"));
        QVERIFY(page.button("startup-explain")->isEnabled());
        const QString fromDialog = QGuiApplication::clipboard()->text();
        QVERIFY(fromDialog.startsWith(QStringLiteral("KelvoRanth 启动项详情\n名称: Expired\n")));
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(page.button("startup-copy-details"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), fromDialog);
        QCOMPARE(stripIsolates(page.status()), QStringLiteral("已复制启动项详情: Expired"));

        // Verified untrusted: red label, the signer, the light danger icon background.
        QTest::mouseClick(page.button("startup-verify"), Qt::LeftButton);
        QVERIFY(page.waitForVerification());
        values.clear();
        openDialog(&values, &iconSheet);
        QVERIFY(values.at(1).startsWith(QStringLiteral("签名无效|color: %1").arg(QLatin1String(theme::danger()))));
        QVERIFY(values.at(2).startsWith(QStringLiteral("Old Signer (sample)|")));
        QVERIFY(iconSheet.contains(QLatin1String(theme::dangerLight())));

        QTest::mouseClick(page.button("startup-copy-snapshot"), Qt::LeftButton);
        const QString snapshot = QGuiApplication::clipboard()->text();
        QVERIFY(snapshot.startsWith(QStringLiteral("KelvoRanth 启动项管理快照\n生成时间: ")));
        QVERIFY(snapshot.contains(QStringLiteral("\n签名统计: 可信 0 · 不可信 1 · 未签名 0 · 未验证 0\n")));
        QCOMPARE(page.status(), QStringLiteral("已复制启动项快照: 1 个可见启动项"));

        QTest::mouseClick(page.button("startup-copy-command"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), expired);
    }

    // The Run tab after a verification that found an unsigned entry, with that card selected,
    // and its detail dialog, in both looks; saved where KR_SCREENSHOT_DIR points.
    void pictures_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }

    void pictures()
    {
        KR_REQUIRE_STANDIN();
        QFETCH(QString, mode);
        QVERIFY(importSeed("40-startup.reg"));
        const QString audio = standin::installProgram(QStringLiteral("C:\\Program Files\\Sample Audio\\AudioTray.exe"));
        // A file of its own, which the trust provider calls unsigned.
        const QString chat =
            standin::hostPath(QStringLiteral("C:\\Users\\Public\\AppData\\Local\\SampleChat\\chat.exe"));
        QDir().mkpath(QFileInfo(chat).absolutePath());
        QFile chatFile(chat);
        QVERIFY(chatFile.open(QIODevice::WriteOnly));
        chatFile.write("MZ sample chat");
        chatFile.close();
        QVERIFY(!audio.isEmpty() && !chat.isEmpty());
        QVERIFY(standin::setSignature(audio, 0, QStringLiteral("Sample Audio Ltd (sample)")));
        krtest::useDesktopFont();
        Singleton<SettingsService>::instance().setThemeMode(mode);
        theme::applyToApplication();
        const auto restore = qScopeGuard([] {
            Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
            theme::applyToApplication();
        });
        Page page;
        page.panel->resize(1100, 740);
        QVERIFY(page.waitForListing());
        QTest::mouseClick(page.button("startup-verify"), Qt::LeftButton);
        QVERIFY(page.waitForVerification());
        QCOMPARE(page.cardText(QStringLiteral("SampleChat"), "startupCardSignature"), QStringLiteral("未签名"));
        QCOMPARE(page.cardText(QStringLiteral("SampleAudioTray"), "startupCardSignature"), QStringLiteral("已签名 ✓"));
        const QString folder = qEnvironmentVariable("KR_SCREENSHOT_DIR");
        QImage dialogImage;
        krtest::whenModal<QDialog>([&dialogImage](QDialog *dialog) {
            dialogImage = dialog->grab().toImage();
            dialog->accept();
        });
        QTest::mouseClick(
            page.card(QStringLiteral("SampleChat"))->findChild<QPushButton *>(QStringLiteral("startupCardDetails")),
            Qt::LeftButton);
        QVERIFY(!dialogImage.isNull());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        page.panel->findChild<QScrollArea *>()->ensureWidgetVisible(page.card(QStringLiteral("SampleChat")));
        const QImage pageImage = page.panel->grab().toImage();
        if (!folder.isEmpty()) {
            QVERIFY(pageImage.save(QStringLiteral("%1/startup-%2.png").arg(folder, mode)));
            QVERIFY(dialogImage.save(QStringLiteral("%1/startup-dialog-%2.png").arg(folder, mode)));
        }
    }

    void explainReachesTheAiPage()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(setRunValues(kUserRun, {{QStringLiteral("AskMe"), QStringLiteral("C:\\ask.exe")}}));
        FakeAiPage *ai = nullptr;
        QList<PageEntry> pages;
        for (const PageEntry &entry : defaultPages())
            if (entry.ids.contains(QStringLiteral("startup")) || entry.ids.contains(QStringLiteral("unlocker")))
                pages.append(entry);
        pages.append({{QStringLiteral("ai-chat")},
                      QStringLiteral("AI 诊断"),
                      [&ai](MainWindow *window) { return ai = new FakeAiPage(window); },
                      {}});
        MainWindow window(pages);
        window.resize(1320, 800);
        window.show();
        window.onPanelRequested(QStringLiteral("startup"));
        auto *panel = qobject_cast<StartupPanel *>(window.panel(QStringLiteral("startup")));
        QVERIFY(panel);
        QSignalSpy refreshed(panel, &StartupPanel::refreshed);
        while (refreshed.isEmpty())
            refreshed.wait(1000);
        auto *explain = panel->findChild<QPushButton *>(QStringLiteral("startup-explain"));
        QVERIFY(!explain->isEnabled());
        panel->selectSourceRow(0);
        QTest::mouseClick(explain, Qt::LeftButton);
        QCOMPARE(window.currentPanelId(), QStringLiteral("ai-chat"));
        QCOMPARE(ai->asked.size(), 1);
        QCOMPARE(ai->asked.first().name, QStringLiteral("AskMe"));
    }
};

QTEST_MAIN(TestStartupPanel)
#include "tst_startuppanel.moc"
