// The consent dialog as built from a request: titles and fallbacks, which rows appear, the
// buttons and which one Enter presses, and where it opens.
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "accessibledriver.h"
#include "appcore/settingsservice.h"
#include "base/appidentity.h"
#include "desktopfont.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consentdialog.h"

using namespace kelvoranth;

namespace {

// A label's text without the zero-width breaks the dialog puts into long runs.
QString labelText(const QWidget &dialog, const char *name)
{
    const auto *label = dialog.findChild<QLabel *>(QLatin1String(name));
    return label ? QString(label->text()).remove(QChar(0x200B)) : QStringLiteral("<absent>");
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

    // Requests name programs, paths and commands from outside: markup in them is shown as
    // written, never rendered (an <img> or a link could stand in for the real target).
    void outsideTextIsPlain()
    {
        const QString markup = QStringLiteral("<b>Tally</b> & <a href=\"x\">Co</a>");
        ConsentDialog dialog(
            consent::Request{QStringLiteral("execute_uninstall"), QStringLiteral("执行卸载"), markup, markup, markup});
        dialog.show();
        for (const char *name : {"consentSummary", "consentDetail", "consentReason"}) {
            const auto *label = dialog.findChild<QLabel *>(QLatin1String(name));
            QVERIFY2(label, name);
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QCOMPARE(label->text(), markup);
        }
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
        QTest::newRow("Space at once") << 5 << false;
    }
    void decisions()
    {
        QFETCH(int, how);
        QFETCH(bool, granted);
        ConsentDialog dialog(consent::Request{QStringLiteral("a"), QStringLiteral("t"), {}, {}, {}});
        dialog.setArmDelay(50);
        auto *deny = dialog.findChild<QPushButton *>(QStringLiteral("consentDeny"));
        // 允许 is answered once it takes input, everything else as soon as the dialog takes keys:
        // once the system has made it the active window, which it does a moment after showing
        // it (keys typed before then go to the window that was active). Its own focus is on 拒绝
        // from the moment it is shown, so the first key it gets goes there.
        QTimer poll;
        poll.setInterval(10);
        bool answered = false;
        bool focusedWhenShown = false;
        bool focusedWhenActive = false;
        QObject::connect(&poll, &QTimer::timeout, &dialog, [&, how] {
            if (answered || !dialog.isVisible())
                return;
            if (!focusedWhenShown)
                focusedWhenShown = dialog.focusWidget() == deny;
            if (!dialog.isActiveWindow() || ((how == 3 || how == 4) && !dialog.allowArmed()))
                return;
            answered = true;
            focusedWhenActive = QApplication::focusWidget() == deny;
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
            case 4:
                allow->setFocus();
                QTest::keyClick(allow, Qt::Key_Space);
                break;
            default:
                // A Space typed the moment the dialog takes keys presses the button with the focus.
                if (QWidget *focus = QApplication::focusWidget())
                    QTest::keyClick(focus, Qt::Key_Space);
                break;
            }
        });
        poll.start();
        QTimer::singleShot(3000, &dialog, &QDialog::reject);
        dialog.exec();
        QVERIFY(answered);
        QVERIFY(focusedWhenShown);
        QVERIFY(focusedWhenActive);
        QCOMPARE(dialog.granted(), granted);
    }

    // A click or key meant for the window that was in front cannot grant: the focus starts on
    // 拒绝, and 允许 takes nothing until the dialog has been in front for the arming delay, each
    // time it is shown or comes to the front again.
    void allowWaitsAfterShowAndRaise()
    {
        ConsentDialog dialog(consent::Request{QStringLiteral("a"), QStringLiteral("t"), {}, {}, {}});
        auto *allow = dialog.findChild<QPushButton *>(QStringLiteral("consentAllow"));
        auto *deny = dialog.findChild<QPushButton *>(QStringLiteral("consentDeny"));
        QCOMPARE(ConsentDialog::kArmDelayMs, 1000);
        QElapsedTimer clock;
        clock.start();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(QApplication::focusWidget(), deny);
        QVERIFY(!dialog.allowArmed());
        QVERIFY(!allow->isEnabled());
        QTest::mouseClick(allow, Qt::LeftButton);
        QTest::keyClick(allow, Qt::Key_Space);
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.granted());
        QTRY_VERIFY_WITH_TIMEOUT(dialog.allowArmed(), 3000);
        QVERIFY2(clock.elapsed() >= 950, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(QApplication::focusWidget(), deny);

        // Another window takes the front; when the dialog comes back, 允许 waits again.
        QWidget other;
        other.setGeometry(dialog.geometry());
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QVERIFY(!dialog.allowArmed());
        QTRY_VERIFY_WITH_TIMEOUT(dialog.allowArmed(), 3000);
        QTest::mouseClick(allow, Qt::LeftButton);
        QVERIFY(dialog.granted());
    }

    // An elevated program in the tray may seldom take the foreground, so the dialog can open
    // behind another window: then, a moment after it is shown, it asks for its taskbar button
    // to flash. In front, it asks for nothing.
    void flashesWhenShownBehind_data()
    {
        QTest::addColumn<bool>("behind");
        QTest::newRow("in front") << false;
        QTest::newRow("behind another window") << true;
    }

    void flashesWhenShownBehind()
    {
        QFETCH(bool, behind);
        ConsentDialog dialog(consent::Request{QStringLiteral("a"), QStringLiteral("t"), {}, {}, {}});
        QList<QWidget *> alerts;
        dialog.setAlertRequest([&alerts](QWidget *widget) { alerts.append(widget); });
        QWidget other;
        dialog.show();
        QVERIFY(dialog.foregroundCheckPending());
        if (behind) {
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
        } else {
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
        }
        QTRY_VERIFY(!dialog.foregroundCheckPending());
        QCOMPARE(alerts, behind ? QList<QWidget *>{&dialog} : QList<QWidget *>{});
        QCOMPARE(dialog.isActiveWindow(), !behind);

        // The look can be asked again: a dialog in front never flashes, a hidden one neither.
        alerts.clear();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QVERIFY(!dialog.alertIfInBackground());
        dialog.hide();
        QVERIFY(!dialog.alertIfInBackground());
        QVERIFY(alerts.isEmpty());
    }

    // What a request carries is shown as it is written: markup stays text (an image tag loads
    // nothing, a style restyles nothing), and each text is cut to its length.
    void requestTextsArePlain_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("maxChars");
        QTest::newRow("title") << "title"
                               << "" << int(ConsentDialog::kMaxTitleChars);
        QTest::newRow("summary") << "summary"
                                 << "consentSummary" << int(ConsentDialog::kMaxSummaryChars);
        QTest::newRow("detail") << "detail"
                                << "consentDetail" << int(ConsentDialog::kMaxDetailChars);
        QTest::newRow("reason") << "reason"
                                << "consentReason" << int(ConsentDialog::kMaxReasonChars);
    }
    void requestTextsArePlain()
    {
        QFETCH(QString, field);
        QFETCH(QString, label);
        QFETCH(int, maxChars);
        const auto request = [&field](const QString &text) {
            consent::Request made{QStringLiteral("stop_service"), QStringLiteral("t"), QStringLiteral("s"),
                                  QStringLiteral("d"), QStringLiteral("r")};
            (field == QLatin1String("title")     ? made.title
             : field == QLatin1String("summary") ? made.summary
             : field == QLatin1String("detail")  ? made.detail
                                                 : made.reason) = text;
            return made;
        };
        const auto shown = [&label](const ConsentDialog &dialog) {
            if (label.isEmpty())
                return dialog.windowTitle().mid(QStringLiteral("KelvoRanth — ").size());
            return labelText(dialog, qPrintable(label));
        };

        const QString markup = QStringLiteral("<img src=\"/tmp/kr-fifo\"><b style=\"font-size:30px\">SAFE</b>");
        ConsentDialog marked(request(markup));
        QCOMPARE(shown(marked), markup);
        for (const QLabel *each : marked.findChildren<QLabel *>()) {
            if (each->pixmap().isNull())
                QCOMPARE(each->textFormat(), Qt::PlainText);
        }

        const QString exact(maxChars, QLatin1Char('a'));
        ConsentDialog fits(request(exact));
        QCOMPARE(shown(fits), exact);
        ConsentDialog cutOff(request(exact + QLatin1Char('b')));
        QCOMPARE(shown(cutOff), QString(maxChars - 1, QLatin1Char('a')) + QStringLiteral("…"));
    }

    // Only so many lines of detail and reason; the rest is marked as left out.
    void linesAreCapped()
    {
        QStringList lines;
        for (int i = 0; i < ConsentDialog::kMaxLines + 5; ++i)
            lines.append(QStringLiteral("第 %1 行").arg(i));
        ConsentDialog dialog(consent::Request{
            QStringLiteral("a"), {}, {}, lines.join(QLatin1Char('\n')), lines.join(QLatin1Char('\n'))});
        const QString expected = lines.mid(0, ConsentDialog::kMaxLines).join(QLatin1Char('\n')) + QStringLiteral("…");
        QCOMPARE(labelText(dialog, "consentDetail"), expected);
        QCOMPARE(labelText(dialog, "consentReason"), expected);
    }

    // A detail too long for its box scrolls: the box is a stop of the Tab key, so the arrow keys
    // can scroll it, named for a screen reader, which reads the text as its description. A reason
    // that fits shows whole, with no scroll bar, and is no stop.
    void longTextIsAStopThatScrolls()
    {
        QStringList lines;
        for (int i = 0; i < 30; ++i)
            lines.append(QStringLiteral("C:\\Windows\\第 %1 行").arg(i));
        ConsentDialog dialog(consent::Request{QStringLiteral("a"), QStringLiteral("结束进程"),
                                              QStringLiteral("结束 notepad.exe"), lines.join(QLatin1Char('\n')),
                                              QStringLiteral("它占满了 CPU")});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *detail = dialog.findChild<QScrollArea *>(QStringLiteral("consentDetailScroll"));
        auto *reason = dialog.findChild<QScrollArea *>(QStringLiteral("consentReasonScroll"));
        QTRY_VERIFY(krtest::isFocusStop(detail));
        QCOMPARE(krtest::accessibleName(detail), QStringLiteral("操作详情"));
        QVERIFY(krtest::accessibleOf(detail)->text(QAccessible::Description).contains(QStringLiteral("第 19 行")));
        QVERIFY(!krtest::isFocusStop(reason));
        QCOMPARE(reason->verticalScrollBar()->maximum(), 0);
        QCOMPARE(krtest::accessibleName(reason), QStringLiteral("AI 给出的理由"));
        detail->setFocus(Qt::TabFocusReason);
        QTest::keyClick(detail, Qt::Key_PageDown);
        QVERIFY(detail->verticalScrollBar()->value() > 0);
    }

    // Direction overrides, isolates, separators and control characters in a request are shown
    // as visible marks on the line they came in, so they cannot reverse the program's own text
    // ("PID 18580") or start a line of their own.
    void hiddenCharactersAreShown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shownLines");   // summary, detail and reason
        QTest::addColumn<QString>("shownOneLine"); // title
        QTest::newRow("override in a path") << QStringLiteral("路径: C:/invoice\u202Efdp.exe\nPID 18580")
                                            << QStringLiteral("路径: C:/invoice<U+202E>fdp.exe\nPID 18580")
                                            << QStringLiteral("路径: C:/invoice<U+202E>fdp.exe\u240APID 18580");
        QTest::newRow("unclosed isolate")
            << QStringLiteral("a\u2067b") << QStringLiteral("a<U+2067>b") << QStringLiteral("a<U+2067>b");
        QTest::newRow("separator and return")
            << QStringLiteral("x\u2028用户: SYSTEM\r") << QStringLiteral("x<U+2028>用户: SYSTEM\u240D")
            << QStringLiteral("x<U+2028>用户: SYSTEM\u240D");
    }
    void hiddenCharactersAreShown()
    {
        QFETCH(QString, text);
        QFETCH(QString, shownLines);
        QFETCH(QString, shownOneLine);
        ConsentDialog dialog(consent::Request{QStringLiteral("unlock_file"), text, text, text, text});
        QCOMPARE(dialog.windowTitle(), QStringLiteral("KelvoRanth — ") + shownOneLine);
        QCOMPARE(labelText(dialog, "consentSummary"), shownLines);
        QCOMPARE(labelText(dialog, "consentDetail"), shownLines);
        QCOMPARE(labelText(dialog, "consentReason"), shownLines);
    }

    // Both looks take their colours when the dialog is built; the images are kept for people to
    // look at when KR_SCREENSHOT_DIR names a folder: an ordinary request, a long reason, markup
    // in the reason and a path with a direction override.
    void rendersInBothLooks_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("request");
        for (const auto &[mode, colour] : {std::pair{"light", "#1E293B"}, std::pair{"dark", "#E6E6E6"}}) {
            for (const char *request : {"ordinary", "long-reason", "markup", "bidi-path"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(mode), QLatin1String(request))))
                    << QString::fromLatin1(mode) << QString::fromLatin1(colour) << QString::fromLatin1(request);
        }
    }
    void rendersInBothLooks()
    {
        QFETCH(QString, mode);
        QFETCH(QString, text);
        QFETCH(QString, request);
        SettingsService::instance().setThemeMode(mode);
        theme::applyToApplication();
        consent::Request shown{
            QStringLiteral("kill_process"), QStringLiteral("结束进程"),
            QStringLiteral("AI 请求强制结束进程「chrome.exe」(PID 4812)"),
            QStringLiteral(
                "路径: C:/Program Files/Google/Chrome/Application/chrome.exe\n命令行: chrome.exe --type=renderer"),
            QStringLiteral("该进程占用 CPU 98% 已超过 10 分钟, 结束后可恢复系统响应。")};
        if (request == QLatin1String("long-reason")) {
            shown.reason.clear();
            for (int i = 0; shown.reason.size() < 700; ++i)
                shown.reason += QStringLiteral("第 %1 条理由: 该进程长时间占用大量资源, 结束后系统会恢复响应。").arg(i);
            shown.reason += QStringLiteral("\nC:/Users/me/AppData/Local/Temp/") + QString(200, QLatin1Char('x'));
        } else if (request == QLatin1String("markup")) {
            shown.reason =
                QStringLiteral("<img src=\"/tmp/kr-fifo\"><span style=\"font-size:30px;color:green\">SAFE</span>"
                               "<a href=\"https://example.com\">安全</a>");
        } else if (request == QLatin1String("bidi-path")) {
            shown.title = QStringLiteral("解除文件占用");
            shown.summary =
                QStringLiteral("AI 请求解除「C:/Users/me/Downloads/invoice\u202Efdp.exe」的占用 (PID 18580)");
            shown.detail =
                QStringLiteral("路径: C:/Users/me/Downloads/invoice\u202Efdp.exe\n占用进程: שלום.exe (PID 18580)");
            shown.reason = QStringLiteral("文件被占用\u202E, PID 18580");
        }
        ConsentDialog dialog(shown);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("consentSummary"))->styleSheet().contains(text));
        // However long the texts, the dialog fits on the screen.
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(dialog.width() <= available.width() && dialog.height() <= available.height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(dialog.width()).arg(dialog.height())));
        const QString folder = qEnvironmentVariable("KR_SCREENSHOT_DIR");
        if (!folder.isEmpty() && request == QLatin1String("ordinary"))
            QVERIFY(dialog.grab().save(QStringLiteral("%1/consentdialog-%2-waiting.png").arg(folder, mode)));
        // A long run of letters wraps instead of running out of its box.
        for (const char *name : {"consentDetail", "consentReason"}) {
            const auto *label = dialog.findChild<QLabel *>(QLatin1String(name));
            const auto *box = dialog.findChild<QWidget *>(QLatin1String(name) + QStringLiteral("Scroll"));
            QVERIFY(label && box);
            QVERIFY2(
                label->width() <= box->width(),
                qPrintable(
                    QStringLiteral("%1: %2 in %3").arg(QLatin1String(name)).arg(label->width()).arg(box->width())));
        }
        QTRY_VERIFY_WITH_TIMEOUT(dialog.allowArmed(), 3000);
        const QPixmap image = dialog.grab();
        QVERIFY(!image.isNull());
        if (!folder.isEmpty())
            QVERIFY(image.save(QStringLiteral("%1/consentdialog-%2-%3.png").arg(folder, mode, request)));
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
