// The application object's data and log folders: where they are, that they are made without
// following a link the user's own programs planted, and what the user is told when the program
// cannot keep its files there.
#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "accessibledriver.h"
#include "app/application.h"
#include "app/desktopmode.h"
#include "app/desktopoptions.h"
#include "base/appidentity.h"
#include "base/untrustedtext.h"
#include "plantedlink.h"
#include "platform/linkfreepath.h"
#include "platform/regkey.h"
#include "platform/systemfolders.h"
#include "testenv.h"

using namespace kelvoranth;

namespace {

Application *application()
{
    return qobject_cast<Application *>(QCoreApplication::instance());
}

QStringList entriesOf(const QString &folder)
{
    QStringList entries;
    QDir dir(folder);
    for (const QFileInfo &entry : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        entries.append(entry.fileName());
    return entries;
}

} // namespace

class TestApplication : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { krtest::standInDesktopShellUnderWine(); }

    void foldersAreNamedThenCreated()
    {
        const QString dataPath = Application::dataPath();
        // The desktop user's roaming folder, as the system names it, then the organisation and
        // the application name, both "KelvoRanth".
        QCOMPARE(dataPath, platform::desktopUserFolder(platform::KnownFolder::RoamingAppData) +
                               QStringLiteral("/KelvoRanth/KelvoRanth"));
        QCOMPARE(Application::logPath(), dataPath + QStringLiteral("/logs"));

        // Naming the folders creates nothing.
        QVERIFY(!QFileInfo::exists(dataPath));
        QVERIFY(!QFileInfo::exists(Application::logPath()));

        QCOMPARE(application()->initialize(), QString());
        QVERIFY(QFileInfo(dataPath).isDir());
        QVERIFY(QFileInfo(Application::logPath()).isDir());

        // Again: existing folders and what is in them stay.
        QFile kept(Application::logPath() + QStringLiteral("/operations.log"));
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.close();
        QCOMPARE(application()->initialize(), QString());
        QVERIFY(kept.exists());
    }

    // The user's own programs can point "User Shell Folders\AppData" anywhere: the data folder
    // stays where Windows puts it in the profile, and nothing is made or written where the
    // value points.
    void dataFolderStaysInTheProfile()
    {
        KR_REQUIRE_THROWAWAY_MACHINE();
        const QString profile = platform::desktopUserFolder(platform::KnownFolder::Profile);
        QVERIFY(!profile.isEmpty());
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        platform::RegKey key;
        const QString shellFolders =
            QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders");
        QCOMPARE(key.create(HKEY_CURRENT_USER, shellFolders), LONG(ERROR_SUCCESS));
        QCOMPARE(key.writeExpandString(QStringLiteral("AppData"), QDir::toNativeSeparators(elsewhere.path())),
                 LONG(ERROR_SUCCESS));
        const QString dataPath = Application::dataPath();
        const QString problem = application()->initialize();
        appendDpiRecord(Application::logPath());
        key.deleteValue(QStringLiteral("AppData"));

        QCOMPARE(entriesOf(elsewhere.path()), QStringList());
        QCOMPARE(dataPath, profile + QStringLiteral("/AppData/Roaming/KelvoRanth/KelvoRanth"));
        QCOMPARE(problem, QString());
        QVERIFY(QFileInfo::exists(Application::logPath() + QStringLiteral("/dpi.log")));
    }

    // A link anywhere from the profile down to the log folder: nothing is made or written where
    // it leads, and start-up is told why.
    void linkOnTheWayIsRefused_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("the log folder") << "logs";
        QTest::newRow("the data folder") << "data";
        QTest::newRow("the organisation's folder") << "organisation";
        QTest::newRow("the folder right below the profile") << "AppData";
    }
    void linkOnTheWayIsRefused()
    {
        KR_REQUIRE_SYMLINKS();
        QFETCH(QString, step);
        QCOMPARE(application()->initialize(), QString());
        const QString logs = Application::logPath();
        QString linked = logs;
        if (step == QLatin1String("data"))
            linked = Application::dataPath();
        else if (step == QLatin1String("organisation"))
            linked = QFileInfo(Application::dataPath()).path();
        else if (step == QLatin1String("AppData"))
            linked = platform::desktopUserFolder(platform::KnownFolder::Profile) + QStringLiteral("/AppData");
        const QString moved = linked + QStringLiteral(".moved");
        QVERIFY(QDir().rename(linked, moved));
        QTemporaryDir outside;
        QVERIFY(QFile::link(outside.path(), linked));

        const QRegularExpression refusal(QStringLiteral("^\\[Application\\] 拒绝写入 .* 是符号链接或重解析点"));
        QTest::ignoreMessage(QtWarningMsg, refusal);
        const QString problem = application()->initialize();
        QTest::ignoreMessage(QtWarningMsg, refusal);
        appendDpiRecord(logs);
        const QStringList made = entriesOf(outside.path());
        QVERIFY(QFile::remove(linked));
        QVERIFY(QDir().rename(moved, linked));

        QCOMPARE(made, QStringList());
        // The first folder that meets the link names it.
        const QString refused = step == QLatin1String("logs") ? logs : Application::dataPath();
        QCOMPARE(problem, platform::linkRefusal(refused, QDir::toNativeSeparators(linked)));
    }

    // The reason is said in a box beside the window, which stays usable: as plain text, with
    // the marks of outside text made visible, and closed with its button as a screen reader
    // presses it.
    void problemIsShownBesideTheWindow()
    {
        const QString problem =
            QStringLiteral("拒绝写入 C:\\Users\\u\\<b>x</b>\u202Egol.exe: C:\\Users\\u\\AppData 是符号链接或重解析点");
        QPointer<QMessageBox> box = DesktopMode::showDataFolderProblem(nullptr, problem);
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QCOMPARE(box->windowModality(), Qt::NonModal);
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->text(), DesktopMode::dataFolderProblemText(problem));
        QVERIFY(box->text().contains(untrustedText(problem)));
        QVERIFY(box->text().contains(QStringLiteral("原有的文件未改动")));
        QVERIFY(!box->text().contains(QChar(0x202E)));
        QAbstractButton *ok = box->button(QMessageBox::Ok);
        QVERIFY(ok);
        QVERIFY(krtest::pressAccessibly(ok));
        QTRY_VERIFY(box.isNull());
    }
};

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    applyApplicationIdentity();
    // The isolated test environment gives every run an empty data home.
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
