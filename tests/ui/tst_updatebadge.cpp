// The update badge on an updater that talks to a local HTTPS server: text, tool tip, colour and
// animation of every phase, a repositioning request on every change and progress step, the
// automatic download after an announcement, the failure tool tips, clicks per phase and the
// install question, the same from the keys and a screen reader's press, and the focus frame.
// Also renders every phase in both looks (build/default/screenshots/) for people to look at.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHelpEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include "accessibledriver.h"
#include "appcore/settingsservice.h"
#include "appcore/updateservice.h"
#include "base/appidentity.h"
#include "desktopfont.h"
#include "testenv.h"
#include "tlstestserver.h"
#include "ui/shell/updatebadge.h"
#include "ui/theme/theme.h"
#include "ui/widgets/plaintext.h"

using namespace kelvoranth;
using krtest::TlsTestServer;

namespace {

// UpdateService is given just the server's base URL, so this path has to be the one the updater
// itself appends. The installer's path below is free to change, because the updater learns it from
// the manifest's download_url.
const QString kManifest = QStringLiteral("/kelvoranth/update.json");
const QString kInstaller = QStringLiteral("/files/setup.exe");

// 9.9.9 is far above the running 0.3.0, so the updater takes this manifest for news. The address
// is pasted into the JSON without escaping, so it must hold no quote or backslash.
QByteArray announcement(const QString &downloadUrl)
{
    return QStringLiteral(R"({"version":"9.9.9","notes":"修复若干问题","download_url":"%1"})")
        .arg(downloadUrl)
        .toUtf8();
}

// Finds an animation by the badge property it drives rather than by object name, and returns null
// when the badge has no such child. The names used by the tests are spinAngle, bounce and glow.
QPropertyAnimation *animationOf(UpdateBadge &badge, const char *property)
{
    for (QPropertyAnimation *animation : badge.findChildren<QPropertyAnimation *>())
        if (animation->propertyName() == property)
            return animation;
    return nullptr;
}

// A missing animation counts as not running. A misspelt property would therefore satisfy a check
// that nothing moves, which is why everyPhase also names the animation that must be running in the
// phases that have one.
bool running(UpdateBadge &badge, const char *property)
{
    QPropertyAnimation *animation = animationOf(badge, property);
    return animation && animation->state() == QAbstractAnimation::Running;
}

// Whether the icon is drawn in this colour: pixels of the icon area that are the colour laid
// over the background at some coverage (antialiased thin strokes rarely cover a whole pixel).
bool iconShows(UpdateBadge &badge, const QColor &colour)
{
    // Coordinates here are pixels of the grabbed image, while the widget's sizes are logical. The
    // two agree at a device pixel ratio of 1, which the fixed columns below rely on.
    const QImage image = badge.grab().toImage();
    // The pixel at (1, 1) stands for the background under the icon. The colour of every other
    // pixel is judged relative to it, so it has to lie outside the icon's strokes.
    const QColor background = image.pixelColor(1, 1);
    const int e[3] = {colour.red(), colour.green(), colour.blue()};
    const int b[3] = {background.red(), background.green(), background.blue()};
    int matches = 0;
    for (int y = 0; y < image.height(); ++y) {
        // Columns 6 to 23 hold the icon; the text further right is left out so that its colour
        // cannot pass for the icon's. The second bound keeps a very narrow badge from being read
        // past its edge.
        for (int x = 6; x < 24 && x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int p[3] = {c.red(), c.green(), c.blue()};
            // These start outside the valid range on purpose. If no channel differs enough to be
            // measured, high stays -1 and the pixel is rejected below instead of matching by
            // default.
            double low = 2, high = -1;
            bool usable = true;
            for (int i = 0; i < 3; ++i) {
                // A channel in which the colour and the background are less than 40 apart cannot
                // give a steady ratio, since a rounding step would shift it too much. Such a
                // channel just has to stay near the background, within its own difference plus 12.
                if (qAbs(e[i] - b[i]) < 40) {
                    usable = usable && qAbs(p[i] - b[i]) <= qAbs(e[i] - b[i]) + 12;
                    continue;
                }
                // The share of the way from background to colour. With a background of 255 and a
                // colour of 55, a pixel of 155 gives (155 - 255) / (55 - 255) = 0.5, so half
                // coverage.
                const double t = double(p[i] - b[i]) / double(e[i] - b[i]);
                low = qMin(low, t);
                high = qMax(high, t);
            }
            // A true blend has about the same coverage in every measured channel, so the spread
            // may be at most 0.12. Shares of 0.50, 0.55 and 0.58 match; 0.30, 0.60 and 0.90 belong
            // to another colour. Below 0.3 a pixel is too close to the background to tell.
            if (usable && high >= 0 && low >= 0.3 && high <= 1.08 && high - low <= 0.12)
                ++matches;
        }
    }
    // Three matching pixels are asked for, so one or two chance blends do not count as an icon in
    // this colour.
    return matches >= 3;
}

// Stores an explicit mode, so the desktop's own light or dark preference does not decide the
// pictures. Badges that already exist keep their icon colour until refreshTheme(), so tests switch
// the look before they build a badge, except the one about the refresh itself.
void setDark(bool dark)
{
    Singleton<SettingsService>::instance().setThemeMode(dark ? QStringLiteral("dark") : QStringLiteral("light"));
    theme::applyToApplication();
}

// Clicks `buttonText` in the install question as soon as it shows; records what it showed.
struct QuestionAnswerer {
    QString title, text, informative;
    Qt::TextFormat textFormat = Qt::AutoText, informativeFormat = Qt::AutoText;
    QStringList buttons;
    bool seen = false;
    QString shotPath; // where to save a picture of the box, if anywhere

    // Has to be called before the click or key that opens the question. The question is modal and
    // the click returns after it is closed, so the answer must come from a timer that fires inside
    // the question's own event loop.
    void answerWith(const QString &buttonText)
    {
        QTimer::singleShot(0, [this, buttonText] { poll(buttonText); });
    }

    void poll(const QString &buttonText)
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // The object name keeps any other modal window from being answered by mistake. While the
        // question is not up yet, the search is repeated every 10 ms.
        if (!box || box->objectName() != QLatin1String(UpdateBadge::kQuestionObjectName)) {
            QTimer::singleShot(10, [this, buttonText] { poll(buttonText); });
            return;
        }
        // Everything is recorded before a button is clicked, because the click closes the box and
        // the box may be gone afterwards.
        seen = true;
        if (!shotPath.isEmpty())
            box->grab().save(shotPath);
        title = box->windowTitle();
        text = box->text();
        informative = box->informativeText();
        textFormat = box->textFormat();
        // Qt keeps the informative text in a separate label with a format of its own, which is
        // reached by the label's internal object name. If the label is not found the format stays
        // AutoText, and a test that expects PlainText fails.
        if (const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            informativeFormat = label->textFormat();
        buttons.clear();
        QAbstractButton *chosen = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            buttons.append(button->text());
            if (button->text() == buttonText)
                chosen = button;
        }
        // The order of buttons in a message box depends on the platform's style, so the captions
        // are sorted and the tests sort their expected list too.
        buttons.sort();
        // Without a button of the wanted caption the box is rejected, so the modal loop ends and
        // the test can fail on its checks instead of hanging.
        if (chosen)
            chosen->click();
        else
            box->reject();
    }
};

} // namespace

// The tests share one server and one updater. m_ready really sits at Ready, and tests that need
// another phase emit its phaseChanged signal by hand: the badge follows the signal while the
// updater's own state stays put. Such a test emits Ready again at the end. Server answers also
// persist from one test to the next, so a test sets those it depends on before it makes its
// updater.
class TestUpdateBadge : public QObject
{
    Q_OBJECT

private:
    TlsTestServer *m_server = nullptr;
    std::unique_ptr<UpdateService> m_ready; // at Ready with 9.9.9 downloaded
    // Holds the reason when the server cannot be used. Tests that need the server or m_ready look
    // here first, since m_ready may be null in that case.
    QString m_skip;

private slots:
    void initTestCase()
    {
        applyApplicationIdentity();
        krtest::useDesktopFont();
        setDark(false);
        // The server is started before any answer is set because the announcement contains its
        // base URL. The answers in turn must be in place before the updater asks for them.
        m_server = new TlsTestServer(this);
        KR_START_TLS_TEST_SERVER(m_server, m_skip);
        m_server->setAnswer(kManifest, {200, announcement(m_server->baseUrl() + kInstaller), -1, -1, false, {}});
        m_server->setAnswer(kInstaller, {200, QByteArray(4096, 'i'), -1, -1, false, {}});
        m_ready = std::make_unique<UpdateService>(m_server->baseUrl());
        // No badge is attached yet, so nothing reacts to the announcement, and the download has to
        // be started by hand once Available is reached. With a badge on the updater this happens
        // by itself, as announcedUpdateDownloadsAtOnce shows.
        m_ready->checkManually();
        QTRY_COMPARE_WITH_TIMEOUT(m_ready->phase(), UpdateService::Available, 20000);
        m_ready->downloadUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(m_ready->phase(), UpdateService::Ready, 20000);
    }

    void everyPhase_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("progress");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("animation");
        // What a screen reader hears: what a press does now (the percentage is in the tip).
        QTest::addColumn<QString>("name");

        // The rows spell out the running version, so raising the application's version changes the
        // expected texts here and in the other tests that mention v0.3.0.
        QTest::newRow("idle") << int(UpdateService::Idle) << -1 << "v0.3.0"
                              << "当前版本 v0.3.0 — 点击检查更新"
                              << "slate600"
                              << ""
                              << "检查更新, 当前版本 v0.3.0";
        QTest::newRow("checking") << int(UpdateService::Checking) << -1 << "检查中"
                                  << "正在检查更新…"
                                  << "slate600"
                                  << "spinAngle"
                                  << "检查中, 请稍候";
        // U+2068 and U+2069 are Unicode isolates around the version, which came from the server:
        // whatever its writing direction, it cannot reorder the sentence around it. The v stands
        // outside because it is the badge's own text.
        QTest::newRow("available") << int(UpdateService::Available) << -1 << "有新版本"
                                   << "发现新版本 v\u20689.9.9\u2069"
                                   << "success"
                                   << ""
                                   << "有新版本 v\u20689.9.9\u2069, 下载";
        QTest::newRow("download starts") << int(UpdateService::Downloading) << 0 << "0%"
                                         << "正在下载新版本 0%"
                                         << "success"
                                         << "bounce"
                                         << "正在下载新版本";
        QTest::newRow("download step") << int(UpdateService::Downloading) << 42 << "42%"
                                       << "正在下载新版本 42%"
                                       << "success"
                                       << "bounce"
                                       << "正在下载新版本";
        QTest::newRow("download done") << int(UpdateService::Downloading) << 100 << "100%"
                                       << "正在下载新版本 100%"
                                       << "success"
                                       << "bounce"
                                       << "正在下载新版本";
        // A progress of -1 means the size is unknown. The badge then shows 0%, not -1%, and is
        // otherwise the same as at the start of a download.
        QTest::newRow("no total") << int(UpdateService::Downloading) << -1 << "0%"
                                  << "正在下载新版本 0%"
                                  << "success"
                                  << "bounce"
                                  << "正在下载新版本";
        // Besides the state, this tip carries the announcement's notes on a second line. The
        // accessible name leaves them out and says what a press does.
        QTest::newRow("ready") << int(UpdateService::Ready) << -1 << "重启更新"
                               << "新版本 v\u20689.9.9\u2069 已就绪 — 点击重启更新\n修复若干问题"
                               << "accent"
                               << "glow"
                               << "重启更新, 安装新版本 v\u20689.9.9\u2069";
        QTest::newRow("installing") << int(UpdateService::Installing) << -1 << "重启中"
                                    << "正在重启安装…"
                                    << "accent"
                                    << "spinAngle"
                                    << "重启中, 正在安装新版本";
    }

    void everyPhase()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        QFETCH(int, phase);
        QFETCH(int, progress);
        QFETCH(QString, text);
        QFETCH(QString, toolTip);
        QFETCH(QString, colour);
        QFETCH(QString, animation);
        QFETCH(QString, name);

        // The badge starts from the updater's present state, Ready, so a row passes because of the
        // signal emitted below and not because of how the badge was built.
        UpdateBadge badge(*m_ready);
        badge.resize(badge.sizeHint());
        // Connected after construction, so just the announcement is counted. The ready row shows
        // that even a repeated phase asks for one new layout.
        QSignalSpy reposition(&badge, &UpdateBadge::wantReposition);
        // The updater's announcement drives the badge; its own state (Ready, 9.9.9) gives the texts.
        emit m_ready->phaseChanged(UpdateService::Phase(phase), progress);
        QCOMPARE(reposition.size(), 1);
        QCOMPARE(badge.text(), text);
        QCOMPARE(badge.toolTip(), toolTip);
        // The width follows the text: a text 40 pixels wide gives a hint of 77 by 24. A change of
        // icon size or padding changes the 37, and with it the columns that iconShows reads.
        QCOMPARE(badge.sizeHint(), QSize(QFontMetrics(badge.font()).horizontalAdvance(text) + 37, 24));
        QCOMPARE(badge.font().pixelSize(), 11);
        // A button to a screen reader, named for what a press does, busy while the updater works,
        // with the tip (the state or the last failure) as its description.
        QAccessibleInterface *accessible = krtest::accessibleOf(&badge);
        QCOMPARE(accessible->role(), QAccessible::Button);
        QCOMPARE(krtest::accessibleName(&badge), name);
        QCOMPARE(bool(krtest::accessibleState(&badge).busy), phase == UpdateService::Checking ||
                                                                 phase == UpdateService::Downloading ||
                                                                 phase == UpdateService::Installing);
        QCOMPARE(accessible->text(QAccessible::Description), badge.toolTip());
        // An empty animation column matches none of the three names, so all must be stopped.
        // Otherwise exactly the named one runs, which also proves that the glow the badge started
        // with at Ready was stopped.
        for (const char *property : {"spinAngle", "bounce", "glow"})
            QVERIFY2(running(badge, property) == (animation == QLatin1String(property)), property);
        const char *expected = colour == QLatin1String("accent")    ? theme::accent()
                               : colour == QLatin1String("success") ? theme::success()
                                                                    : theme::slate600();
        // The text has changed since the first resize, so the badge is fitted to it again before
        // the picture is taken.
        badge.resize(badge.sizeHint());
        QVERIFY(iconShows(badge, theme::fromHex(expected)));
        // Back to where the updater is.
        emit m_ready->phaseChanged(UpdateService::Ready, -1);
    }

    void readyPillIsFilledWithoutHover()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        UpdateBadge badge(*m_ready);
        badge.resize(badge.sizeHint());
        // Pins the pulsing glow at zero so that the pill shows its plain tint. No event loop runs
        // before the grab, so the animation cannot move the value on in between.
        badge.setGlow(0);
        const QImage ready = badge.grab().toImage();
        // A spot six pixels from the right end at half height, where the bare fill must show. The
        // same spot is compared in Available, which proves the tint belongs to Ready and is not
        // drawn in every phase.
        QCOMPARE(ready.pixelColor(badge.width() - 6, badge.height() / 2), theme::fromHex(theme::accentTint()));
        emit m_ready->phaseChanged(UpdateService::Available, -1);
        const QImage available = badge.grab().toImage();
        QVERIFY(available.pixelColor(badge.width() - 6, badge.height() / 2) != theme::fromHex(theme::accentTint()));
        emit m_ready->phaseChanged(UpdateService::Ready, -1);
    }

    void withoutEndpointTheToolTipSaysSo()
    {
        // The braces matter: with round brackets this line would declare a function instead of an
        // object. An empty base URL gives an updater with no server to ask, so this test runs even
        // when the local server could not start.
        UpdateService service{QString()};
        UpdateBadge badge(service);
        QCOMPARE(badge.text(), QStringLiteral("v0.3.0"));
        QCOMPARE(badge.toolTip(), QStringLiteral("当前版本 v0.3.0 — 此版本未配置更新服务器, 不检查更新"));
        QCOMPARE(krtest::accessibleName(&badge), QStringLiteral("当前版本 v0.3.0, 未配置更新服务器"));
        badge.show();
        // The window must be on screen before the click is sent, or the click might not arrive and
        // the checks for no reaction would pass without proving anything.
        QVERIFY(QTest::qWaitForWindowExposed(&badge));
        QSignalSpy phases(&service, &UpdateService::phaseChanged);
        // An expected message that does not appear fails the test. This shows that the click did
        // reach the updater and was turned down there, while the phase count shows that nothing
        // else came of it.
        QTest::ignoreMessage(QtInfoMsg, "[Update] no update endpoint in this build · check skipped");
        QTest::mouseClick(&badge, Qt::LeftButton);
        QCOMPARE(phases.size(), 0);
        QCOMPARE(service.phase(), UpdateService::Idle);
    }

    void manualCheckResults_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("toolTip");
        // An announced version equal to the running one is not news. The second row is valid JSON
        // without a version, so the check fails, and a check the user asked for must say why.
        QTest::newRow("nothing newer") << 200 << QByteArray(R"({"version":"0.3.0"})")
                                       << QStringLiteral("已是最新版本 (v0.3.0)");
        QTest::newRow("bad manifest") << 200 << QByteArray(R"({"notes":"x"})")
                                      << QStringLiteral("检查更新失败: \u2068更新清单缺少 version 字段\u2069");
    }

    // A click in Idle checks: Checking (spinning) and back to Idle with the answer's tool tip.
    void manualCheckResults()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, toolTip);
        m_server->setAnswer(kManifest, {status, body, -1, -1, false, {}});
        UpdateService service(m_server->baseUrl());
        UpdateBadge badge(service);
        badge.show();
        QVERIFY(QTest::qWaitForWindowExposed(&badge));
        QSignalSpy reposition(&badge, &UpdateBadge::wantReposition);
        QTest::mouseClick(&badge, Qt::LeftButton);
        // Read straight after the click with no waiting, so the badge has to switch to Checking
        // within the click itself.
        QCOMPARE(badge.text(), QStringLiteral("检查中"));
        QVERIFY(running(badge, "spinAngle"));
        QTRY_COMPARE_WITH_TIMEOUT(badge.phase(), UpdateService::Idle, 20000);
        QCOMPARE(badge.text(), QStringLiteral("v0.3.0"));
        QCOMPARE(badge.toolTip(), toolTip);
        QVERIFY(!running(badge, "spinAngle"));
        // One request for entering Checking and one for the return to Idle. The new tool tip does
        // not cause a third.
        QCOMPARE(reposition.size(), 2);
    }

    void failedAutomaticCheckKeepsTheIdleToolTip()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        // An empty array is valid JSON but not the object a manifest has to be, so the check fails
        // while parsing and not on the network.
        m_server->setAnswer(kManifest, {200, "[]", -1, -1, false, {}});
        // Clears the stored time of the last check, so that the automatic check does not find a
        // recent one on record from another test.
        QSettings().remove(QStringLiteral("update/lastCheckAt"));
        UpdateService service(m_server->baseUrl());
        UpdateBadge badge(service);
        // Also proves that the check took place: the badge is Idle before the check as well, so
        // the phase and tip alone would look the same if nothing had been asked.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Update\\] manifest parse failed")));
        service.checkOnStartup();
        QTRY_COMPARE_WITH_TIMEOUT(badge.phase(), UpdateService::Idle, 20000);
        // Nobody asked for this check, so its failure stays in the log. The same kind of failure
        // after a click is shown in the tip, as manualCheckResults expects.
        QCOMPARE(badge.toolTip(), QStringLiteral("当前版本 v0.3.0 — 点击检查更新"));
    }

    // An announcement starts the download at once; every progress step asks for a new layout.
    void announcedUpdateDownloadsAtOnce()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        m_server->setAnswer(kManifest, {200, announcement(m_server->baseUrl() + kInstaller), -1, -1, false, {}});
        // The body is empty and the third field asks for 3 MiB instead, large enough for the
        // download to report progress. With -1 in that field the file really is empty, which
        // failedDownloadRetriesOnClick uses.
        m_server->setAnswer(kInstaller, {200, {}, 3 * 1024 * 1024, -1, false, {}});
        UpdateService service(m_server->baseUrl());
        UpdateBadge badge(service);
        QList<QString> texts;
        // The text is read inside the slot, so the badge must already show the new text when it
        // asks for a new layout. A request sent too early would record the old one.
        connect(&badge, &UpdateBadge::wantReposition, this, [&] { texts.append(badge.text()); });
        service.checkManually();
        QTRY_COMPARE_WITH_TIMEOUT(badge.phase(), UpdateService::Ready, 30000);
        // The expected run is 检查中, 有新版本, 0%, any number of steps, 100%, 重启更新. value() returns an
        // empty string past the end, so a short list fails the comparison instead of stopping the
        // program.
        QCOMPARE(texts.value(0), QStringLiteral("检查中"));
        QCOMPARE(texts.value(1), QStringLiteral("有新版本"));
        QCOMPARE(texts.value(2), QStringLiteral("0%"));
        QCOMPARE(texts.constLast(), QStringLiteral("重启更新"));
        QCOMPARE(texts.value(texts.size() - 2), QStringLiteral("100%"));
        // One request per step the updater reported, each with a percentage text.
        for (int i = 2; i < texts.size() - 1; ++i)
            QVERIFY2(texts.at(i).endsWith(QLatin1Char('%')), qPrintable(texts.at(i)));
        QVERIFY(running(badge, "glow"));
    }

    // A failed download says so and a click tries again.
    void failedDownloadRetriesOnClick()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        m_server->setAnswer(kManifest, {200, announcement(m_server->baseUrl() + kInstaller), -1, -1, false, {}});
        m_server->setAnswer(kInstaller, {200, {}, -1, -1, false, {}});
        UpdateService service(m_server->baseUrl());
        UpdateBadge badge(service);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Update\\] download failed:")));
        service.checkManually();
        // Waits for the tip and not for the phase, because Available is also passed on the way to
        // the download and would end the wait too early.
        QTRY_COMPARE_WITH_TIMEOUT(badge.toolTip(),
                                  QStringLiteral("下载失败: \u2068下载的安装包是空的\u2069 — 点击重试"), 20000);
        // The failure leads back to Available, but the badge does not start the download by itself
        // this time. It stays there until a click, so a broken file on the server is not fetched
        // over and over.
        QCOMPARE(badge.phase(), UpdateService::Available);
        QCOMPARE(badge.text(), QStringLiteral("有新版本"));
        // The good file is put in place before the click, since the click starts the next
        // download.
        m_server->setAnswer(kInstaller, {200, "installer", -1, -1, false, {}});
        badge.show();
        QVERIFY(QTest::qWaitForWindowExposed(&badge));
        QTest::mouseClick(&badge, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(badge.phase(), UpdateService::Ready, 20000);
    }

    void clicksWhileBusyDoNothing_data()
    {
        QTest::addColumn<int>("phase");
        QTest::newRow("checking") << int(UpdateService::Checking);
        QTest::newRow("downloading") << int(UpdateService::Downloading);
        QTest::newRow("installing") << int(UpdateService::Installing);
    }

    void clicksWhileBusyDoNothing()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        QFETCH(int, phase);
        UpdateBadge badge(*m_ready);
        badge.show();
        QVERIFY(QTest::qWaitForWindowExposed(&badge));
        // The updater itself is still Ready, so the badge has to refuse on the strength of the
        // phase it was last told. If it asked the updater instead, a click would open the install
        // question.
        emit m_ready->phaseChanged(UpdateService::Phase(phase), -1);
        // Made after the emit above, so any signal it records was caused by the clicks, keys or
        // press below.
        QSignalSpy phases(m_ready.get(), &UpdateService::phaseChanged);
        const int requests = static_cast<int>(m_server->requestedPaths().size());
        QTest::mouseClick(&badge, Qt::LeftButton);
        QTest::keyClick(&badge, Qt::Key_Space);
        QTest::keyClick(&badge, Qt::Key_Return);
        // The press must be accepted even while busy: the action is still offered to a screen
        // reader, it just has no effect.
        QVERIFY(krtest::pressAccessibly(&badge));
        // Gives an action that was queued rather than run at once the chance to happen, so that
        // the checks below would notice it.
        QCoreApplication::processEvents();
        QCOMPARE(phases.size(), 0);
        QCOMPARE(m_server->requestedPaths().size(), requests);
        QVERIFY(!QApplication::activeModalWidget());
        emit m_ready->phaseChanged(UpdateService::Ready, -1);
    }

    // The keys and a screen reader's press do what a click does: check when idle, ask before
    // installing when ready. Keys with a modifier are left to the shortcuts.
    void keysAndPressActAsAClick_data()
    {
        QTest::addColumn<int>("key"); // 0: a screen reader's press action
        QTest::addColumn<int>("modifiers");
        QTest::newRow("space") << int(Qt::Key_Space) << int(Qt::NoModifier);
        QTest::newRow("return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        // Qt reports the keypad's Enter with KeypadModifier set. That modifier must not be taken
        // for a shortcut, unlike the Ctrl that is tried below.
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("screen reader press") << 0 << int(Qt::NoModifier);
    }

    void keysAndPressActAsAClick()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        QFETCH(int, key);
        QFETCH(int, modifiers);
        // Returns true once the press has been sent. For a key the right side of the || is not
        // evaluated, so the badge is not pressed a second time through the accessibility
        // interface.
        const auto press = [&](UpdateBadge &badge) {
            if (key)
                QTest::keyClick(&badge, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            return key || krtest::pressAccessibly(&badge);
        };
        m_server->setAnswer(kManifest, {200, R"({"version":"0.3.0"})", -1, -1, false, {}});
        // The guard puts the announcement back even when a failed check leaves the function early,
        // so later tests do not meet a manifest without news.
        const auto restore = qScopeGuard([this] {
            m_server->setAnswer(kManifest, {200, announcement(m_server->baseUrl() + kInstaller), -1, -1, false, {}});
        });
        UpdateService service(m_server->baseUrl());
        UpdateBadge badge(service);
        QVERIFY(badge.focusPolicy() & Qt::TabFocus);
        badge.show();
        QVERIFY(QTest::qWaitForWindowExposed(&badge));
        QSignalSpy phases(&service, &UpdateService::phaseChanged);
        // With Ctrl held nothing may start. The screen reader row has no key of its own, so it
        // tries Ctrl and Space.
        QTest::keyClick(&badge, Qt::Key(key ? key : Qt::Key_Space), Qt::ControlModifier);
        QCoreApplication::processEvents();
        QCOMPARE(phases.size(), 0);
        QVERIFY(press(badge));
        // Waits for a signal instead of reading at once, since a press through the accessibility
        // interface may be carried out later than a key.
        QTRY_VERIFY(!phases.isEmpty());
        // The first signal is looked at, not the current phase, because the local server can
        // answer so fast that Checking is already over.
        QCOMPARE(phases.constFirst().constFirst().value<UpdateService::Phase>(), UpdateService::Checking);
        QTRY_COMPARE_WITH_TIMEOUT(badge.phase(), UpdateService::Idle, 20000);
        QCOMPARE(badge.toolTip(), QStringLiteral("已是最新版本 (v0.3.0)"));

        UpdateBadge ready(*m_ready);
        ready.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ready));
        QuestionAnswerer later;
        later.answerWith(QStringLiteral("稍后"));
        QVERIFY(press(ready));
        QTRY_VERIFY(later.seen);
        QCOMPARE(later.title, QStringLiteral("更新就绪"));
        QCOMPARE(m_ready->phase(), UpdateService::Ready);
    }

    // With the keyboard focus the pill shows a frame in the accent colour along its edge, in
    // both looks (update-badge-focus-<look>.png beside the other pictures).
    void focusShowsAFrame()
    {
        const QString folder = QStringLiteral(KR_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        // The look is set before the badge is made, so its icon is created in the right colours.
        // No server is needed here, as the updater has no address.
        for (bool dark : {false, true}) {
            setDark(dark);
            UpdateService unconfigured{QString()};
            QWidget sheet;
            sheet.setObjectName(QStringLiteral("sheet"));
            sheet.setAttribute(Qt::WA_StyledBackground);
            // The selector names the sheet, so the background colour is not handed down to the
            // badge, whose own pixels are being tested.
            sheet.setStyleSheet(
                QStringLiteral("QWidget#sheet { background: %1; }").arg(QLatin1String(theme::bgWindow())));
            auto *layout = new QHBoxLayout(&sheet);
            auto *badge = new UpdateBadge(unconfigured, &sheet);
            layout->addWidget(badge);
            sheet.show();
            sheet.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&sheet));
            // The second row from the top and from the bottom, for example rows 1 and 22 of a
            // badge 24 high. Half the width keeps clear of the rounded ends, where the edge pixels
            // are blended.
            const QPoint top(badge->width() / 2, 1);
            const QPoint bottom(badge->width() / 2, badge->height() - 2);
            const QColor ring = theme::fromHex(theme::accent());
            // The window's only stop took the focus as it became active.
            badge->clearFocus();
            QVERIFY(!badge->hasFocus());
            const QImage plain = badge->grab().toImage();
            // Shows that the accent colour is absent without focus. Otherwise a frame that is
            // drawn permanently would pass the checks below.
            QVERIFY(plain.pixelColor(top) != ring);
            // Given as if by the Tab key, because the frame is meant for people who use the
            // keyboard.
            badge->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(badge->hasFocus());
            const QImage focused = badge->grab().toImage();
            QCOMPARE(focused.pixelColor(top), ring);
            QCOMPARE(focused.pixelColor(bottom), ring);
            QVERIFY(
                sheet.grab().save(QStringLiteral("%1/update-badge-focus-%2.png").arg(folder, dark ? "dark" : "light")));
        }
        setDark(false);
    }

    // "稍后" leaves everything as it was and the next click asks again; "立即重启" installs.
    void installQuestion()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        UpdateBadge badge(*m_ready);
        badge.show();
        QVERIFY(QTest::qWaitForWindowExposed(&badge));
        QSignalSpy phases(m_ready.get(), &UpdateService::phaseChanged);

        QuestionAnswerer later;
        later.answerWith(QStringLiteral("稍后"));
        QTest::mouseClick(&badge, Qt::LeftButton);
        QVERIFY(later.seen);
        QCOMPARE(later.title, QStringLiteral("更新就绪"));
        QCOMPARE(later.text, QStringLiteral("新版本 v\u20689.9.9\u2069 已下载完成, 是否立即重启并安装?"));
        QCOMPARE(later.informative, QStringLiteral("修复若干问题"));
        QStringList expectedButtons{QStringLiteral("立即重启"), QStringLiteral("稍后")};
        expectedButtons.sort();
        QCOMPARE(later.buttons, expectedButtons);
        // Putting it off must not send the updater through any phase, otherwise the second click
        // below would start from a different state.
        QCOMPARE(phases.size(), 0);
        QCOMPARE(m_ready->phase(), UpdateService::Ready);

        // This test program is unsigned: the updater goes to Installing, refuses and is Ready again.
        QuestionAnswerer now;
        now.answerWith(QStringLiteral("立即重启"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Update\\] install refused:")));
        QTest::mouseClick(&badge, Qt::LeftButton);
        QVERIFY(now.seen);
        // The first signal after the answer has to be Installing, which proves that 立即重启 reached
        // the updater. The count was still zero after 稍后, so index 0 belongs to this answer.
        QCOMPARE(phases.value(0).value(0).value<UpdateService::Phase>(), UpdateService::Installing);
        // The refusal returns the updater to Ready with the download kept, so the tests that
        // follow can go on using m_ready.
        QTRY_COMPARE_WITH_TIMEOUT(m_ready->phase(), UpdateService::Ready, 20000);
        QVERIFY2(badge.toolTip().startsWith(QStringLiteral("无法安装更新: \u2068本程序没有有效的数字签名")),
                 qPrintable(badge.toolTip()));
    }

    // The update server's version and notes, and the reasons built from its manifest, are shown
    // as the text they are, in the tool tip and in the install question: markup stays text,
    // hidden characters show, and the server's words are isolated from the sentence around them.
    void serverTextIsPlain()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        // Harmless as text, but as markup it would load a picture and enlarge the type. U+202E
        // turns the writing direction around and is invisible, so the badge must spell it out as
        // <U+202E>, while the tags stay letter for letter.
        const QString notes = QStringLiteral("<img src=\"/tmp/kr-fifo\"><b style=\"font-size:30px\">安全</b>\u202E");
        const QString shownNotes =
            QStringLiteral("<img src=\"/tmp/kr-fifo\"><b style=\"font-size:30px\">安全</b><U+202E>");
        const QString version = QStringLiteral("9.9.9\u202E<b>1</b>");
        // The version stands inside a sentence and is therefore wrapped in isolates. The notes
        // have a line of their own and get none.
        const QString shownVersion = QStringLiteral("\u20689.9.9<U+202E><b>1</b>\u2069");
        const auto restore = qScopeGuard([this] {
            m_server->setAnswer(kManifest, {200, announcement(m_server->baseUrl() + kInstaller), -1, -1, false, {}});
        });
        // What the reader of a tip sees: Qt takes a tip that looks like markup for markup.
        const auto readAs = [](const QString &tipText) {
            if (!Qt::mightBeRichText(tipText))
                return tipText;
            QTextDocument read;
            read.setHtml(tipText);
            return read.toPlainText();
        };
        // What a hovering pointer shows.
        const auto tipShown = [](UpdateBadge &badge) {
            // Sends the event a resting pointer would cause, so there is no waiting for the hover
            // delay. The tip is hidden again after reading, so that the next reading cannot pick
            // up this one.
            QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), badge.mapToGlobal(QPoint(4, 4)));
            QApplication::sendEvent(&badge, &help);
            const QString shown = QToolTip::text();
            QToolTip::hideText();
            return shown;
        };

        // A download address of the manifest in the failure's reason.
        m_server->setAnswer(
            kManifest,
            {200,
             QJsonDocument(QJsonObject{{"version", version}, {"notes", notes}, {"download_url", "<b>http://x</b>"}})
                 .toJson(),
             -1,
             -1,
             false,
             {}});
        {
            // The inner block ends this updater and its badge before the manifest changes, so they
            // play no part in the second half.
            UpdateService service(m_server->baseUrl());
            UpdateBadge badge(service);
            badge.show();
            QVERIFY(QTest::qWaitForWindowExposed(&badge));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Update\\] 下载地址不是 https")));
            service.checkManually();
            QTRY_VERIFY_WITH_TIMEOUT(badge.toolTip().contains(QStringLiteral("下载失败")), 20000);
            const QString tip =
                QStringLiteral("下载失败: \u2068下载地址不是 https 地址, 已拒绝: <b>http://x</b>\u2069 — 点击重试");
            // Three checks that complete each other: the property matches the shared helper, the
            // tip on screen matches the property, and read the way Qt would show it, the tip gives
            // back the plain sentence. The last does not depend on the helper being right.
            QCOMPARE(badge.toolTip(), plainToolTip(tip));
            QCOMPARE(tipShown(badge), badge.toolTip());
            QCOMPARE(readAs(badge.toolTip()), tip);
        }

        // The version and notes of a downloaded update.
        m_server->setAnswer(kManifest, {200,
                                        QJsonDocument(QJsonObject{{"version", version},
                                                                  {"notes", notes},
                                                                  {"download_url", m_server->baseUrl() + kInstaller}})
                                            .toJson(),
                                        -1,
                                        -1,
                                        false,
                                        {}});
        // The installer's answer is not set in this test; it is the one from initTestCase or from
        // an earlier test. Its content does not matter here as long as it is not empty.
        UpdateService service(m_server->baseUrl());
        UpdateBadge badge(service);
        badge.show();
        QVERIFY(QTest::qWaitForWindowExposed(&badge));
        QStringList tips;
        // The tip for 有新版本 lasts until the automatic download replaces it, so the tips are
        // collected as they change and searched afterwards.
        connect(&badge, &UpdateBadge::wantReposition, this, [&] { tips.append(badge.toolTip()); });
        service.checkManually();
        QTRY_COMPARE_WITH_TIMEOUT(service.phase(), UpdateService::Ready, 20000);
        QVERIFY2(tips.contains(plainToolTip(QStringLiteral("发现新版本 v") + shownVersion)),
                 qPrintable(tips.join('|')));
        // Both values go in with one arg() call, which fills the places in a single pass. With two
        // calls, a %2 inside the version would be taken for a place to fill.
        const QString tip = QStringLiteral("新版本 v%1 已就绪 — 点击重启更新\n%2").arg(shownVersion, shownNotes);
        QCOMPARE(badge.toolTip(), plainToolTip(tip));
        QCOMPARE(tipShown(badge), badge.toolTip());
        QCOMPARE(readAs(badge.toolTip()), tip);

        QuestionAnswerer later;
        later.answerWith(QStringLiteral("稍后"));
        QTest::mouseClick(&badge, Qt::LeftButton);
        QVERIFY(later.seen);
        QCOMPARE(later.text, QStringLiteral("新版本 v%1 已下载完成, 是否立即重启并安装?").arg(shownVersion));
        QCOMPARE(later.informative, shownNotes);
        // With AutoText the box would decide for itself whether the server's words are markup, so
        // both of its texts must be set to plain.
        QCOMPARE(later.textFormat, Qt::PlainText);
        QCOMPARE(later.informativeFormat, Qt::PlainText);
    }

    void themeChangeRetintsTheIcon()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        UpdateBadge badge(*m_ready);
        badge.resize(badge.sizeHint());
        const QColor light = theme::fromHex(theme::accent());
        QVERIFY(iconShows(badge, light));
        setDark(true);
        const QColor dark = theme::fromHex(theme::accent());
        QVERIFY(light != dark);
        // The icon keeps the colour it was made with until the refresh.
        const QImage stale = badge.grab().toImage().copy(0, 0, 27, 24);
        badge.refreshTheme();
        const QImage fresh = badge.grab().toImage().copy(0, 0, 27, 24);
        QVERIFY(stale != fresh);
        QVERIFY(iconShows(badge, dark));
        setDark(false);
    }

    // Every phase in both looks, on the window background, with its tool tip beside it.
    void screenshots()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        const QString folder = QStringLiteral(KR_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        const QList<QPair<UpdateService::Phase, int>> phases = {
            {UpdateService::Idle, -1},       {UpdateService::Checking, -1},     {UpdateService::Available, -1},
            {UpdateService::Downloading, 7}, {UpdateService::Downloading, 100}, {UpdateService::Ready, -1},
            {UpdateService::Installing, -1}};
        for (bool dark : {false, true}) {
            setDark(dark);
            QWidget sheet;
            sheet.setObjectName(QStringLiteral("sheet"));
            sheet.setAttribute(Qt::WA_StyledBackground);
            sheet.setStyleSheet(QStringLiteral("QWidget#sheet { background: %1; } QLabel { color: %2; }")
                                    .arg(QLatin1String(theme::bgWindow()), QLatin1String(theme::textSecondary())));
            auto *layout = new QVBoxLayout(&sheet);
            layout->setSpacing(10);
            for (const auto &[phase, progress] : phases) {
                auto *row = new QWidget(&sheet);
                auto *line = new QHBoxLayout(row);
                line->setContentsMargins(0, 0, 0, 0);
                auto *badge = new UpdateBadge(*m_ready, row);
                emit m_ready->phaseChanged(phase, progress);
                // Fixed values in place of whatever moment the animations have reached, so the
                // pictures can be compared from run to run. They are set after the emit, because
                // the phase change starts and stops the animations.
                badge->setSpinAngle(30);
                badge->setBounce(0.25);
                badge->setGlow(phase == UpdateService::Ready ? 1.0 : 0.0);
                line->addWidget(badge);
                line->addSpacing(16);
                auto *tip = new QLabel(badge->toolTip(), row);
                line->addWidget(tip, 1);
                layout->addWidget(row);
                // Later rows must not move this one on.
                disconnect(m_ready.get(), nullptr, badge, nullptr);
            }
            // The hover look of the idle badge.
            UpdateService unconfigured{QString()};
            auto *hovered = new UpdateBadge(unconfigured, &sheet);
            // Hover is simulated with an event, so the real pointer's position does not affect the
            // picture. This badge has its own updater and is untouched by the signals sent above.
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(hovered, &enter);
            layout->addWidget(hovered);
            // Forty pixels for each row: seven phases and the hovered badge give 8 * 40 = 320.
            sheet.resize(560, 40 * (phases.size() + 1));
            const QImage image = sheet.grab().toImage();
            const QString path = QStringLiteral("%1/update-badge-%2.png").arg(folder, dark ? "dark" : "light");
            QVERIFY(image.save(path));
            emit m_ready->phaseChanged(UpdateService::Ready, -1);

            // The install question, as a click on the ready badge shows it.
            UpdateBadge ready(*m_ready);
            ready.show();
            QVERIFY(QTest::qWaitForWindowExposed(&ready));
            QuestionAnswerer answerer;
            answerer.shotPath = QStringLiteral("%1/update-question-%2.png").arg(folder, dark ? "dark" : "light");
            answerer.answerWith(QStringLiteral("稍后"));
            QTest::mouseClick(&ready, Qt::LeftButton);
            QVERIFY(answerer.seen);
            QVERIFY(QFileInfo::exists(answerer.shotPath));
        }
        setDark(false);
    }
};

// Creates a QApplication and runs the private slots in the order they are declared. The class is
// declared in a .cpp file, so the moc output is included after it; without that its meta-object
// would be missing at link time.
QTEST_MAIN(TestUpdateBadge)
#include "tst_updatebadge.moc"
