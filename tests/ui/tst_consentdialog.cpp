// The consent dialog as built from a request: titles and fallbacks, which rows appear, the
// buttons and which one Enter presses, and where it opens.
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "appcore/settingsservice.h"
#include "base/appidentity.h"
#include "desktopfont.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consentdialog.h"

using namespace kelvoranth;

namespace {

QString labelText(const QWidget &dialog, const char *name)
{
    const auto *label = dialog.findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<absent>");
}

} // namespace

class TestConsentDialog : public QObject
{
    Q_OBJECT

private slots:
    void texts_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("windowTitle");
        QTest::addColumn<QString>("shownSummary");
        QTest::addColumn<QString>("shownDetail");
        QTest::addColumn<QString>("shownCaption");
        QTest::addColumn<QString>("shownReason");
        QTest::newRow("everything") << "结束进程"
                                    << "AI 请求强制结束进程「x.exe」(PID 42)"
                                    << "路径: C:/x.exe\n用户: me"
                                    << "它占用了端口"
                                    << "KelvoRanth — 结束进程"
                                    << "AI 请求强制结束进程「x.exe」(PID 42)"
                                    << "路径: C:/x.exe\n用户: me"
                                    << "AI 给出的理由:"
                                    << "它占用了端口";
        QTest::newRow("nothing but the action") << ""
                                                << ""
                                                << ""
                                                << ""
                                                << "KelvoRanth — 写操作授权"
                                                << "AI 请求执行一项系统写操作"
                                                << "<absent>"
                                                << "<absent>"
                                                << "<absent>";
        QTest::newRow("markup in a path") << "删除文件"
                                          << "即将把文件「<b>x</b>.txt」移到回收站"
                                          << "完整路径: C:/<img src=x>/<b>x</b>.txt"
                                          << "<a href=\"https://example.com\">看这里</a>"
                                          << "KelvoRanth — 删除文件"
                                          << "即将把文件「<b>x</b>.txt」移到回收站"
                                          << "完整路径: C:/<img src=x>/<b>x</b>.txt"
                                          << "AI 给出的理由:"
                                          << "<a href=\"https://example.com\">看这里</a>";
        QTest::newRow("page request without reason") << "停止服务"
                                                     << "停止服务 Spooler"
                                                     << "依赖它的服务也会停止"
                                                     << ""
                                                     << "KelvoRanth — 停止服务"
                                                     << "停止服务 Spooler"
                                                     << "依赖它的服务也会停止"
                                                     << "<absent>"
                                                     << "<absent>";
    }
    void texts()
    {
        QFETCH(QString, title);
        QFETCH(QString, summary);
        QFETCH(QString, detail);
        QFETCH(QString, reason);
        consent::Request request{QStringLiteral("kill_process"), title, summary, detail, reason};
        ConsentDialog dialog(request);
        QTEST(dialog.windowTitle(), "windowTitle");
        QTEST(labelText(dialog, "consentSummary"), "shownSummary");
        QTEST(labelText(dialog, "consentDetail"), "shownDetail");
        QTEST(labelText(dialog, "consentReasonCaption"), "shownCaption");
        QTEST(labelText(dialog, "consentReason"), "shownReason");
        QCOMPARE(labelText(dialog, "consentHint"), QStringLiteral("仅在你了解并信任此操作时点「允许」。"));
        // The action's machine name is never shown.
        for (const QLabel *label : dialog.findChildren<QLabel *>())
            QVERIFY(!label->text().contains(QStringLiteral("kill_process")));
        // Paths and an AI client's words are shown as they are, never read as markup.
        for (const char *name : {"consentSummary", "consentDetail", "consentReason"})
            if (const auto *label = dialog.findChild<QLabel *>(QLatin1String(name)))
                QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(dialog.isModal());
        QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        QCOMPARE(dialog.minimumWidth(), 520);
        QVERIFY(!dialog.granted());
    }

    void buttons()
    {
        ConsentDialog dialog(consent::Request{QStringLiteral("a"), {}, {}, {}, {}});
        auto *deny = dialog.findChild<QPushButton *>(QStringLiteral("consentDeny"));
        auto *allow = dialog.findChild<QPushButton *>(QStringLiteral("consentAllow"));
        QVERIFY(deny && allow);
        QCOMPARE(deny->text(), QStringLiteral("拒绝"));
        QCOMPARE(allow->text(), QStringLiteral("允许"));
        QVERIFY(deny->isDefault() && deny->autoDefault());
        QVERIFY(!allow->isDefault() && !allow->autoDefault());
        auto *box = dialog.findChild<QDialogButtonBox *>();
        QCOMPARE(box->buttonRole(deny), QDialogButtonBox::RejectRole);
        QCOMPARE(box->buttonRole(allow), QDialogButtonBox::AcceptRole);
    }

    void decisions_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("granted");
        QTest::newRow("Enter at once") << 0 << false;
        QTest::newRow("Escape") << 1 << false;
        QTest::newRow("拒绝") << 2 << false;
        QTest::newRow("允许") << 3 << true;
        QTest::newRow("允许 from the keyboard") << 4 << true;
    }
    void decisions()
    {
        QFETCH(int, how);
        QFETCH(bool, granted);
        ConsentDialog dialog(consent::Request{QStringLiteral("a"), QStringLiteral("t"), {}, {}, {}});
        QTimer::singleShot(0, &dialog, [&dialog, how] {
            auto *allow = dialog.findChild<QPushButton *>(QStringLiteral("consentAllow"));
            switch (how) {
            case 0:
                QTest::keyClick(&dialog, Qt::Key_Return);
                break;
            case 1:
                QTest::keyClick(&dialog, Qt::Key_Escape);
                break;
            case 2:
                QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("consentDeny")), Qt::LeftButton);
                break;
            case 3:
                QTest::mouseClick(allow, Qt::LeftButton);
                break;
            default:
                allow->setFocus();
                QTest::keyClick(allow, Qt::Key_Space);
                break;
            }
        });
        QTimer::singleShot(3000, &dialog, &QDialog::reject);
        dialog.exec();
        QCOMPARE(dialog.granted(), granted);
    }

    // Both looks take their colours when the dialog is built; the images are kept for people to
    // look at when KR_SCREENSHOT_DIR names a folder.
    void rendersInBothLooks_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("text");
        QTest::newRow("light") << "light"
                               << "#1E293B";
        QTest::newRow("dark") << "dark"
                              << "#E6E6E6";
    }
    void rendersInBothLooks()
    {
        QFETCH(QString, mode);
        QFETCH(QString, text);
        SettingsService::instance().setThemeMode(mode);
        theme::applyToApplication();
        ConsentDialog dialog(consent::Request{
            QStringLiteral("kill_process"), QStringLiteral("结束进程"),
            QStringLiteral("AI 请求强制结束进程「chrome.exe」(PID 4812)"),
            QStringLiteral(
                "路径: C:/Program Files/Google/Chrome/Application/chrome.exe\n命令行: chrome.exe --type=renderer"),
            QStringLiteral("该进程占用 CPU 98% 已超过 10 分钟, 结束后可恢复系统响应。")});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("consentSummary"))->styleSheet().contains(text));
        const QPixmap image = dialog.grab();
        QVERIFY(!image.isNull());
        const QString folder = qEnvironmentVariable("KR_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            QVERIFY(image.save(QStringLiteral("%1/consentdialog-%2.png").arg(folder, mode)));
        SettingsService::instance().setThemeMode(QStringLiteral("light"));
    }

    // Over the middle of the primary screen, whatever its parent.
    void opensCentred()
    {
        QWidget parent;
        parent.setGeometry(0, 0, 200, 100);
        ConsentDialog dialog(consent::Request{QStringLiteral("a"), {}, {}, {}, {}}, &parent);
        dialog.show();
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const QPoint expected = available.center() - QPoint(dialog.size().width() / 2, dialog.size().height() / 2);
        QCOMPARE(dialog.pos(), expected);
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    applyApplicationIdentity();
    krtest::useDesktopFont();
    TestConsentDialog test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_consentdialog.moc"
