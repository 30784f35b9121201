// The network tools page on the stand-in: the hosts file in the editor, saving it with its
// backup and a DNS flush, a file that cannot be read keeping the save off, a file in the
// local code page, the five DNS presets through the stand-in netsh per adapter, the flush's
// exit code, no adapter at all, and a netsh that hangs while the window stays responsive.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "accessibledriver.h"
#include "appcore/settingsservice.h"
#include "base/untrustedtext.h"
#include "services/systemtoolsservice.h"
#include "standin.h"
#include "testenv.h"
#include "ui/panels/nettools/nettoolspanel.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;
namespace standin = krtest::standin;

namespace {

#ifdef Q_OS_WIN
const QByteArray kEol = QByteArrayLiteral("\r\n");
#else
const QByteArray kEol = QByteArrayLiteral("\n");
#endif
// "# 中文注释" in the Chinese local code page (GBK), which is not UTF-8.
const QByteArray kGbkComment = QByteArrayLiteral("# \xd6\xd0\xce\xc4\xd7\xa2\xca\xcd");

SystemToolsService &tools()
{
    return Singleton<SystemToolsService>::instance();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void answer(const QString &program, int exitCode, int delayMs = 0)
{
    standin::ProgramAnswer a;
    a.exitCode = exitCode;
    a.delayMs = delayMs;
    standin::setProgramAnswer(program, a);
}

// The arguments of every run of `program`, oldest first.
QList<QStringList> runsOf(const QString &program)
{
    QList<QStringList> runs;
    for (const QJsonObject &call : standin::calls(QStringLiteral("program"))) {
        if (call.value(QStringLiteral("program")).toString().compare(program, Qt::CaseInsensitive) == 0)
            runs.append(call.value(QStringLiteral("args")).toVariant().toStringList());
    }
    return runs;
}

QStringList netshSet(const QString &name, const QString &address)
{
    return {QStringLiteral("interface"),
            QStringLiteral("ipv4"),
            QStringLiteral("set"),
            QStringLiteral("dnsservers"),
            QStringLiteral("name=") + name,
            QStringLiteral("static"),
            address,
            QStringLiteral("primary")};
}

QStringList netshAdd(const QString &name, const QString &address)
{
    return {QStringLiteral("interface"),  QStringLiteral("ipv4"),         QStringLiteral("add"),
            QStringLiteral("dnsservers"), QStringLiteral("name=") + name, address,
            QStringLiteral("index=2")};
}

QStringList netshDhcp(const QString &name)
{
    return {QStringLiteral("interface"),  QStringLiteral("ipv4"),         QStringLiteral("set"),
            QStringLiteral("dnsservers"), QStringLiteral("name=") + name, QStringLiteral("source=dhcp")};
}

class Page
{
public:
    Page()
    {
        panel.resize(1100, 760);
        finished.reset(new QSignalSpy(&panel, &NetToolsPanel::actionFinished));
        panel.show();
    }
    template <typename T = QLabel> T *find(const char *name) const { return panel.findChild<T *>(QLatin1String(name)); }
    QString status() const { return find<QLabel>("nettools-status")->text(); }
    QString statusSheet() const { return find<QLabel>("nettools-status")->styleSheet(); }
    QPlainTextEdit *editor() const { return find<QPlainTextEdit>("nettools-hosts"); }
    bool click(const char *button)
    {
        QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton);
        if (finished->isEmpty() && !finished->wait(30000))
            return false;
        finished->clear();
        return true;
    }

    NetToolsPanel panel;
    std::unique_ptr<QSignalSpy> finished;
};

bool colourIs(const QString &sheet, const char *colour)
{
    return sheet.contains(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
}

} // namespace

class TestNetToolsPanel : public QObject
{
    Q_OBJECT

    QString hosts() { return tools().hostsFilePath(); }

private slots:
    void initTestCase()
    {
        // The hosts file and the DNS settings are the machine's own.
        KR_REQUIRE_THROWAWAY_MACHINE();
        Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light"));
    }

    void init()
    {
        KR_REQUIRE_STANDIN(); // the stand-in's netsh and ipconfig record their runs
        QFile::remove(hosts() + QStringLiteral(".bak"));
        tools().setInterfaceLister([] { return QStringList{QStringLiteral("以太网"), QStringLiteral("Wi-Fi")}; });
        tools().setCommandTimeoutMs(SystemToolsService::kDefaultCommandTimeoutMs);
        for (const QString &program : {QStringLiteral("C:\\Windows\\System32\\ipconfig.exe"),
                                       QStringLiteral("C:\\Windows\\System32\\netsh.exe")})
            QVERIFY(!standin::installProgram(program).isEmpty());
        answer(QStringLiteral("ipconfig.exe"), 0);
        answer(QStringLiteral("netsh.exe"), 0);
        standin::clearCalls();
    }

    void cleanup() { tools().setInterfaceLister(nullptr); }

    void showsAndSavesTheHostsFile()
    {
        const QByteArray original = "127.0.0.1 localhost" + kEol + "# sample" + kEol;
        QVERIFY(writeBytes(hosts(), original));
        Page page;
        QTRY_COMPARE(page.editor()->toPlainText(), QStringLiteral("127.0.0.1 localhost\n# sample\n"));
        QCOMPARE(page.status(), QStringLiteral("已加载 %1").arg(untrustedText(hosts())));
        QCOMPARE(page.find<QLabel>("nettools-adapters")->text(),
                 QStringLiteral("当前活动网卡:\u2068以太网\u2069, \u2068Wi-Fi\u2069"));

        page.editor()->setPlainText(QStringLiteral("127.0.0.1 localhost\n0.0.0.0 ads.test\n"));
        QVERIFY(page.click("nettools-save"));
        QCOMPARE(page.status(), QStringLiteral("已保存 hosts 并刷新 DNS(原文件已备份为 hosts.bak)"));
        QVERIFY(colourIs(page.statusSheet(), theme::success()));
        QCOMPARE(readBytes(hosts()), "127.0.0.1 localhost" + kEol + "0.0.0.0 ads.test" + kEol);
        QCOMPARE(readBytes(hosts() + QStringLiteral(".bak")), original);
        QCOMPARE(runsOf(QStringLiteral("ipconfig.exe")), (QList<QStringList>{{QStringLiteral("/flushdns")}}));

        // Reload drops edits without asking.
        page.editor()->setPlainText(QStringLiteral("edited"));
        QTest::mouseClick(page.find<QPushButton>("nettools-reload"), Qt::LeftButton);
        QTRY_VERIFY(!page.panel.isReadingHosts());
        QCOMPARE(page.editor()->toPlainText(), QStringLiteral("127.0.0.1 localhost\n0.0.0.0 ads.test\n"));
        QVERIFY(colourIs(page.statusSheet(), theme::textSecondary()));
    }

    // The editor is the page's first stop: Tab goes on to the buttons and types nothing, the
    // file's own tabs stay as they were, and Shift+Tab comes back.
    void tabLeavesTheEditor()
    {
        QVERIFY(writeBytes(hosts(), "127.0.0.1\tlocalhost" + kEol));
        Page page;
        page.panel.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page.panel));
        QTRY_COMPARE(page.editor()->toPlainText(), QStringLiteral("127.0.0.1\tlocalhost\n"));
        page.editor()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(page.editor()->hasFocus());
        QTest::keyClick(page.editor(), Qt::Key_Tab);
        QCOMPARE(page.editor()->toPlainText(), QStringLiteral("127.0.0.1\tlocalhost\n"));
        QWidget *next = QApplication::focusWidget();
        QVERIFY(next && next != page.editor());
        QCOMPARE(next, static_cast<QWidget *>(page.find<QPushButton>("nettools-reload")));
        QVERIFY(krtest::accessibleOf(next)->state().focused);
        QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(page.editor()->hasFocus());
        QCOMPARE(page.editor()->toPlainText(), QStringLiteral("127.0.0.1\tlocalhost\n"));
    }

    void neverWritesThroughALink()
    {
        const QByteArray original = "127.0.0.1 localhost" + kEol;
        QVERIFY(writeBytes(hosts(), original));
        // A link planted where the backup goes must not carry the backup elsewhere.
        const QString elsewhere = QDir::temp().filePath(QStringLiteral("not-the-backup"));
        QVERIFY(writeBytes(elsewhere, "keep"));
        QFile::remove(hosts() + QStringLiteral(".bak"));
        if (!QFile::link(elsewhere, hosts() + QStringLiteral(".bak")))
            QSKIP("this file system holds no links");
        Page page;
        QTRY_COMPARE(page.editor()->toPlainText(), QStringLiteral("127.0.0.1 localhost\n"));
        QVERIFY(page.click("nettools-save"));
        QVERIFY(colourIs(page.statusSheet(), theme::success()));
        QCOMPARE(readBytes(elsewhere), QByteArray("keep"));
        QVERIFY(!QFileInfo(hosts() + QStringLiteral(".bak")).isSymLink());
        QCOMPARE(readBytes(hosts() + QStringLiteral(".bak")), original);
    }

    void anUnreadableFileIsNeverSavedOver()
    {
        const QByteArray original = "10.0.0.1 intranet" + kEol;
        QVERIFY(writeBytes(hosts(), original));
        QFile::setPermissions(hosts(), QFileDevice::Permissions());
        bool asDirectory = false;
        if (QFile(hosts()).open(QIODevice::ReadOnly)) {
            // Mode 000 does not stop a superuser: a folder in the file's place cannot be read
            // as a file by anyone.
            QFile::setPermissions(hosts(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QFile::remove(hosts());
            QVERIFY(QDir().mkpath(hosts()));
            asDirectory = true;
        }
        Page page;
        QTRY_VERIFY(page.status().startsWith(QStringLiteral("读取 hosts 失败:")));
        QVERIFY(colourIs(page.statusSheet(), theme::danger()));
        QVERIFY(!page.find<QPushButton>("nettools-save")->isEnabled());
        QVERIFY(page.editor()->toPlainText().isEmpty());

        // Readable again: a reload brings the text and the save back.
        if (asDirectory) {
            QVERIFY(QDir(hosts()).removeRecursively());
            QVERIFY(writeBytes(hosts(), original));
        } else {
            QFile::setPermissions(hosts(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        QTest::mouseClick(page.find<QPushButton>("nettools-reload"), Qt::LeftButton);
        QTRY_VERIFY(!page.panel.isReadingHosts());
        QCOMPARE(page.editor()->toPlainText(), QStringLiteral("10.0.0.1 intranet\n"));
        QVERIFY(page.find<QPushButton>("nettools-save")->isEnabled());
        QCOMPARE(page.status(), QStringLiteral("已加载 %1").arg(untrustedText(hosts())));
    }

    // A file above the editor's limit is not opened: the page says why, offers no save and
    // leaves the file as it is; at the limit it opens.
    void aHostsFileAboveTheLimitIsNotOpened_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("at the limit") << SystemToolsService::kMaxHostsBytes;
        QTest::newRow("one byte above") << SystemToolsService::kMaxHostsBytes + 1;
        QTest::newRow("20 MB") << qint64(20 * 1024 * 1024);
    }
    void aHostsFileAboveTheLimitIsNotOpened()
    {
        QFETCH(qint64, size);
        QByteArray content;
        content.reserve(size);
        for (int i = 0; content.size() < size; ++i)
            content += "0.0.0.0 host" + QByteArray::number(i) + ".test" + kEol;
        content.truncate(size - kEol.size());
        content += kEol;
        QVERIFY(writeBytes(hosts(), content));
        Page page;
        QTRY_VERIFY(page.status() != QStringLiteral("就绪") && !page.panel.isReadingHosts());
        if (size <= SystemToolsService::kMaxHostsBytes) {
            QCOMPARE(page.status(), QStringLiteral("已加载 %1").arg(untrustedText(hosts())));
            QVERIFY(page.find<QPushButton>("nettools-save")->isEnabled());
            QCOMPARE(page.editor()->blockCount(), content.count('\n') + 1);
        } else {
            QCOMPARE(page.status(),
                     QStringLiteral("读取 hosts 失败:文件过大(%1 MB),编辑器只打开 1 MB 以内的 hosts 文件;文件未改动")
                         .arg(QString::number(size / (1024.0 * 1024.0), 'f', 1)));
            QVERIFY(colourIs(page.statusSheet(), theme::danger()));
            QVERIFY(!page.find<QPushButton>("nettools-save")->isEnabled());
            QVERIFY(page.editor()->toPlainText().isEmpty());
        }
        QCOMPARE(readBytes(hosts()), content);
    }

    void keepsTheLocalCodePage()
    {
        const QByteArray original = kGbkComment + kEol + "127.0.0.1 localhost" + kEol;
        QVERIFY(writeBytes(hosts(), original));
        Page page;
        QTRY_VERIFY(page.editor()->toPlainText().endsWith(QStringLiteral("127.0.0.1 localhost\n")));
        page.editor()->setPlainText(page.editor()->toPlainText() + QStringLiteral("0.0.0.0 ads.test\n"));
        QVERIFY(page.click("nettools-save"));
        QCOMPARE(readBytes(hosts()), original + "0.0.0.0 ads.test" + kEol);

        // An edited line in the local code page cannot be written back: refused, nothing written.
        QTest::mouseClick(page.find<QPushButton>("nettools-reload"), Qt::LeftButton);
        QTRY_VERIFY(!page.panel.isReadingHosts());
        QString text = page.editor()->toPlainText();
        text.replace(0, 1, QStringLiteral("## "));
        page.editor()->setPlainText(text);
        QVERIFY(page.click("nettools-save"));
        QVERIFY(colourIs(page.statusSheet(), theme::danger()));
        QCOMPARE(readBytes(hosts()), original + "0.0.0.0 ads.test" + kEol);
    }

    void presetsForEveryAdapter_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QString>("secondary");
        QTest::newRow("dhcp") << "nettools-dns-dhcp" << QString() << QString();
        QTest::newRow("ali") << "nettools-dns-ali"
                             << "223.5.5.5"
                             << "223.6.6.6";
        QTest::newRow("tencent") << "nettools-dns-tencent"
                                 << "119.29.29.29"
                                 << "182.254.116.116";
        QTest::newRow("google") << "nettools-dns-google"
                                << "8.8.8.8"
                                << "8.8.4.4";
        QTest::newRow("cloudflare") << "nettools-dns-cloudflare"
                                    << "1.1.1.1"
                                    << "1.0.0.1";
    }
    void presetsForEveryAdapter()
    {
        QFETCH(QString, button);
        QFETCH(QString, primary);
        QFETCH(QString, secondary);
        Page page;
        // The hosts file's read reports on the same line: it is done before the action's report.
        QTRY_VERIFY(!page.panel.isReadingHosts());
        QVERIFY(page.click(button.toLatin1().constData()));
        QList<QStringList> expected;
        for (const QString &name : {QStringLiteral("以太网"), QStringLiteral("Wi-Fi")}) {
            if (primary.isEmpty()) {
                expected << netshDhcp(name);
            } else {
                expected << netshSet(name, primary) << netshAdd(name, secondary);
            }
        }
        QCOMPARE(runsOf(QStringLiteral("netsh.exe")), expected);
        QCOMPARE(page.status(), primary.isEmpty() ? QStringLiteral("已对 2 个接口恢复 DHCP 自动获取并刷新 DNS")
                                                  : QStringLiteral("已对 2 个接口设为 %1并刷新 DNS").arg(primary));
        QVERIFY(colourIs(page.statusSheet(), theme::success()));
    }

    // The preset in force is the one a screen reader hears as checked: the one the last
    // successful change set. A press (the keyboard, the mouse, or a screen reader's toggle
    // action, which clicks nothing) applies a preset; a failed change leaves the check where it
    // was, a page built again (a theme change) shows it too, and the preset in force can be
    // applied again.
    void presetInForceIsChecked()
    {
        const QStringList presets{QStringLiteral("nettools-dns-dhcp"), QStringLiteral("nettools-dns-ali"),
                                  QStringLiteral("nettools-dns-tencent"), QStringLiteral("nettools-dns-google"),
                                  QStringLiteral("nettools-dns-cloudflare")};
        const auto checked = [&presets](const Page &page) {
            QStringList names;
            for (const QString &name : presets) {
                auto *button = page.find<QPushButton>(name.toLatin1().constData());
                if (krtest::accessibleState(button).checkable && krtest::accessibleState(button).checked)
                    names << name;
            }
            return names;
        };
        {
            Page page;
            QTRY_VERIFY(!page.panel.isReadingHosts());
            QVERIFY(page.click("nettools-dns-ali"));
            QCOMPARE(checked(page), QStringList{QStringLiteral("nettools-dns-ali")});
            QCOMPARE(krtest::accessibleName(page.find<QPushButton>("nettools-dns-ali")), QStringLiteral("阿里"));

            answer(QStringLiteral("netsh.exe"), 1);
            QVERIFY(page.click("nettools-dns-google"));
            QCOMPARE(page.status(), QStringLiteral("DNS 设置失败(需管理员权限)"));
            QCOMPARE(checked(page), QStringList{QStringLiteral("nettools-dns-ali")});
            answer(QStringLiteral("netsh.exe"), 0);

            QVERIFY(krtest::toggleAccessibly(page.find<QPushButton>("nettools-dns-dhcp")));
            // While it runs the check stays on what is in force.
            QCOMPARE(checked(page), QStringList{QStringLiteral("nettools-dns-ali")});
            QVERIFY(page.finished->wait(30000));
            QCOMPARE(page.status(), QStringLiteral("已对 2 个接口恢复 DHCP 自动获取并刷新 DNS"));
            QCOMPARE(checked(page), QStringList{QStringLiteral("nettools-dns-dhcp")});
        }
        Page rebuilt;
        QTRY_VERIFY(!rebuilt.panel.isReadingHosts());
        QCOMPARE(checked(rebuilt), QStringList{QStringLiteral("nettools-dns-dhcp")});
        standin::clearCalls();
        QVERIFY(rebuilt.click("nettools-dns-dhcp"));
        QCOMPARE(runsOf(QStringLiteral("netsh.exe")).size(), 2);
        QCOMPARE(checked(rebuilt), QStringList{QStringLiteral("nettools-dns-dhcp")});
    }

    void noAdapterAndAFailingFlush()
    {
        tools().setInterfaceLister([] { return QStringList(); });
        Page page;
        QTRY_COMPARE(page.find<QLabel>("nettools-adapters")->text(), QStringLiteral("当前活动网卡:(未检测到)"));
        // The hosts file's read reports on the same line: it is done before the action's report.
        QTRY_VERIFY(!page.panel.isReadingHosts());
        QVERIFY(page.click("nettools-dns-google"));
        QCOMPARE(page.status(), QStringLiteral("未找到活动网络接口"));
        QVERIFY(colourIs(page.statusSheet(), theme::danger()));
        QVERIFY(runsOf(QStringLiteral("netsh.exe")).isEmpty());

        answer(QStringLiteral("ipconfig.exe"), 1);
        QVERIFY(page.click("nettools-flush"));
        QCOMPARE(page.status(), QStringLiteral("刷新 DNS 失败(退出码 1)"));
        QVERIFY(colourIs(page.statusSheet(), theme::danger()));

        // A save is kept, and the flush that failed after it is not passed off as done.
        QVERIFY(writeBytes(hosts(), "127.0.0.1 localhost" + kEol));
        page.editor()->setPlainText(QStringLiteral("0.0.0.0 ads.test\n"));
        QVERIFY(page.click("nettools-save"));
        QCOMPARE(page.status(), QStringLiteral("已保存 hosts(原文件已备份为 hosts.bak),但刷新 DNS 失败(退出码 1)"));
        QVERIFY(colourIs(page.statusSheet(), theme::danger()));
        QCOMPARE(readBytes(hosts()), "0.0.0.0 ads.test" + kEol);
    }

    void aHangingNetshLeavesTheWindowResponsive()
    {
        tools().setCommandTimeoutMs(1500);
        answer(QStringLiteral("netsh.exe"), 0, 20000);
        Page page;
        QTest::mouseClick(page.find<QPushButton>("nettools-dns-ali"), Qt::LeftButton);
        QVERIFY(page.panel.isBusy());
        QVERIFY(!page.find<QPushButton>("nettools-flush")->isEnabled());
        QVERIFY(!page.find<QPushButton>("nettools-save")->isEnabled());
        // The event loop keeps turning while netsh runs.
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(50);
        QVERIFY(page.finished->wait(30000));
        QVERIFY(ticks >= 10);
        QCOMPARE(page.status(), QStringLiteral("DNS 设置失败(netsh 超过 2 秒未结束,已终止)"));
        QVERIFY(colourIs(page.statusSheet(), theme::danger()));
        QVERIFY(page.find<QPushButton>("nettools-flush")->isEnabled());
    }
};

QTEST_MAIN(TestNetToolsPanel)
#include "tst_nettoolspanel.moc"
