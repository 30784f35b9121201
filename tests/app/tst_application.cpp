// The application object's data and log folders.
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include "app/application.h"
#include "base/appidentity.h"

using namespace kelvoranth;

class TestApplication : public QObject
{
    Q_OBJECT

private slots:
    void foldersAreNamedThenCreated()
    {
        const QString dataPath = Application::dataPath();
        QCOMPARE(dataPath, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        // The organisation and the application name, both "KelvoRanth", as the last two levels.
        QVERIFY2(dataPath.endsWith(QStringLiteral("/KelvoRanth/KelvoRanth")), qPrintable(dataPath));
        QCOMPARE(Application::logPath(), dataPath + QStringLiteral("/logs"));

        // Naming the folders creates nothing.
        QVERIFY(!QFileInfo::exists(dataPath));
        QVERIFY(!QFileInfo::exists(Application::logPath()));

        qobject_cast<Application *>(QCoreApplication::instance())->initialize();
        QVERIFY(QFileInfo(dataPath).isDir());
        QVERIFY(QFileInfo(Application::logPath()).isDir());

        // Again: existing folders and what is in them stay.
        QFile kept(Application::logPath() + QStringLiteral("/operations.log"));
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.close();
        qobject_cast<Application *>(QCoreApplication::instance())->initialize();
        QVERIFY(kept.exists());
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
