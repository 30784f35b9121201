// Where the main window opens: at its own size in the middle of a screen that holds it, as
// large as the work area of a smaller screen and no larger, on whichever screen it opens on.
// The screens are the offscreen platform's, described by a configuration file written before
// the application starts: four side by side, of the sizes small laptops and desktops have.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "base/appidentity.h"
#include "ui/shell/mainwindow.h"

using namespace kelvoranth;

namespace {

// A screen the offscreen platform is made to show, by name and place on the desktop.
struct FakeScreen {
    const char *name;
    QRect geometry;
};

const FakeScreen kScreens[] = {
    {"xvfb-1120x760", QRect(0, 0, 1120, 760)},
    {"desktop-1920x1080", QRect(1120, 0, 1920, 1080)},
    {"laptop-1280x720", QRect(3040, 0, 1280, 720)},
    {"laptop-1366x768", QRect(4320, 0, 1366, 768)},
};

// The offscreen platform's description of the screens above.
QByteArray screenConfiguration()
{
    QJsonArray screens;
    for (const FakeScreen &screen : kScreens)
        screens.append(QJsonObject{{QStringLiteral("name"), QLatin1String(screen.name)},
                                   {QStringLiteral("x"), screen.geometry.x()},
                                   {QStringLiteral("y"), screen.geometry.y()},
                                   {QStringLiteral("width"), screen.geometry.width()},
                                   {QStringLiteral("height"), screen.geometry.height()},
                                   {QStringLiteral("logicalDpi"), 96},
                                   {QStringLiteral("logicalBaseDpi"), 96},
                                   {QStringLiteral("dpr"), 1}});
    return QJsonDocument(QJsonObject{{QStringLiteral("screens"), screens}}).toJson();
}

QScreen *screenNamed(const QString &name)
{
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

// One plain page: the placement needs a window, not the program's pages.
QList<PageEntry> onePage()
{
    return {
        {{QStringLiteral("unlocker")}, QStringLiteral("文件解锁"), [](MainWindow *w) { return new QWidget(w); }, {}}};
}

} // namespace

class TestWindowPlacement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        applyApplicationIdentity();
        QCOMPARE(QGuiApplication::screens().size(), int(std::size(kScreens)));
    }

    void opensWithinTheScreen_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QSize>("minimum");
        QTest::newRow("as small as the smallest window")
            << "xvfb-1120x760" << QRect(0, 0, 1120, 760) << QSize(1120, 760);
        QTest::newRow("room to spare") << "desktop-1920x1080" << QRect(1120 + 300, 140, 1320, 800) << QSize(1120, 760);
        QTest::newRow("lower than the smallest window")
            << "laptop-1280x720" << QRect(3040, 0, 1280, 720) << QSize(1120, 720);
        QTest::newRow("wide enough, not high enough")
            << "laptop-1366x768" << QRect(4320 + 23, 0, 1320, 768) << QSize(1120, 760);
    }
    void opensWithinTheScreen()
    {
        QFETCH(QString, screen);
        QFETCH(QRect, geometry);
        QFETCH(QSize, minimum);
        QScreen *target = screenNamed(screen);
        QVERIFY(target);
        MainWindow window(onePage());
        QCOMPARE(window.size(), QSize(1320, 800));
        // The system decides where a window without a place opens (on Windows, where it made
        // the native window): here the native window is made on the screen of the row.
        static_cast<void>(window.winId());
        window.setScreen(target);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.screen(), target);
        QCOMPARE(window.geometry(), geometry);
        QVERIFY(target->availableGeometry().contains(window.frameGeometry()));
        QCOMPARE(window.minimumSize(), minimum);
    }

    // Only the first show places the window: shown again from the tray, it is where the user
    // left it; and a place given before the first show is kept.
    void placedOnlyOnce()
    {
        QScreen *desktop = screenNamed(QStringLiteral("desktop-1920x1080"));
        QVERIFY(desktop);
        MainWindow window(onePage());
        window.setScreen(desktop);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect moved(1200, 40, 1200, 780);
        window.setGeometry(moved);
        QTRY_COMPARE(window.geometry(), moved);
        window.hide();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.geometry(), moved);

        MainWindow given(onePage());
        const QRect chosen(1300, 100, 1140, 765);
        given.setGeometry(chosen);
        given.show();
        QVERIFY(QTest::qWaitForWindowExposed(&given));
        QCOMPARE(given.geometry(), chosen);
    }
};

int main(int argc, char **argv)
{
    // The platform reads its screens when the application starts.
    const QString path = QDir::temp().filePath(QStringLiteral("screens.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(screenConfiguration()) < 0)
        return 2;
    file.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(path));
    QApplication app(argc, argv);
    TestWindowPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowplacement.moc"
