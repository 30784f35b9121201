// The manifests kr_windows_manifest embeds: the one the loader finds in each program, and
// what Windows makes of it when the program starts; and the version resource beside it.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <QXmlStreamReader>

#include <windows.h>

#include "base/version.h"
#include "testenv.h"

namespace {

QString fixturePath(const QString &level)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kr-manifest-%1.exe").arg(level);
}

// The manifest the loader reads at process start (resource 1 of type RT_MANIFEST), or a
// null array when the program has none.
QByteArray manifestOf(const QString &program)
{
    const std::wstring path = QDir::toNativeSeparators(program).toStdWString();
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return QByteArray();
    QByteArray manifest;
    if (HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST)) {
        HGLOBAL loaded = LoadResource(module, resource);
        const DWORD size = SizeofResource(module, resource);
        if (loaded && size)
            manifest = QByteArray(static_cast<const char *>(LockResource(loaded)), int(size));
    }
    FreeLibrary(module);
    return manifest;
}

struct ManifestFacts {
    QString assemblyVersion;
    QString executionLevel;
    QString uiAccess;
    QString dpiAware;
    QString dpiAwareness;
    int supportedOsCount = 0;
    QString error;
};

ManifestFacts readFacts(const QByteArray &manifest)
{
    ManifestFacts facts;
    QXmlStreamReader xml(manifest);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("assemblyIdentity")) {
            facts.assemblyVersion = xml.attributes().value(QLatin1String("version")).toString();
        } else if (name == QLatin1String("requestedExecutionLevel")) {
            facts.executionLevel = xml.attributes().value(QLatin1String("level")).toString();
            facts.uiAccess = xml.attributes().value(QLatin1String("uiAccess")).toString();
        } else if (name == QLatin1String("supportedOS")) {
            ++facts.supportedOsCount;
        } else if (name == QLatin1String("dpiAware")) {
            facts.dpiAware = xml.readElementText().trimmed();
        } else if (name == QLatin1String("dpiAwareness")) {
            facts.dpiAwareness = xml.readElementText().trimmed();
        }
    }
    if (xml.hasError())
        facts.error = xml.errorString();
    return facts;
}

// The fixed part of a program's version resource, as "major.minor.patch.build" of the file
// version and of the product version; empty when the program has none.
QStringList versionResourceOf(const QString &program)
{
    const std::wstring path = QDir::toNativeSeparators(program).toStdWString();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (!size)
        return {};
    QByteArray block(int(size), '\0');
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()))
        return {};
    VS_FIXEDFILEINFO *info = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&info), &length) || !info)
        return {};
    const auto four = [](DWORD high, DWORD low) {
        return QStringLiteral("%1.%2.%3.%4").arg(HIWORD(high)).arg(LOWORD(high)).arg(HIWORD(low)).arg(LOWORD(low));
    };
    return {four(info->dwFileVersionMS, info->dwFileVersionLS),
            four(info->dwProductVersionMS, info->dwProductVersionLS)};
}

QString projectVersionInFourParts()
{
    return QStringLiteral(KR_VERSION_STRING ".0");
}

} // namespace

class TestWinManifest : public QObject
{
    Q_OBJECT

private slots:
    void manifestOfEachLevel_data()
    {
        QTest::addColumn<QString>("level");
        QTest::newRow("main program") << QStringLiteral("requireAdministrator");
        QTest::newRow("drop host") << QStringLiteral("asInvoker");
    }

    // Well-formed, asking for the level given, per-monitor (version 1) DPI aware, and
    // declaring the Windows versions it was made for.
    void manifestOfEachLevel()
    {
        QFETCH(QString, level);
        const QByteArray manifest = manifestOf(fixturePath(level));
        QVERIFY2(!manifest.isEmpty(), qPrintable(fixturePath(level)));
        const ManifestFacts facts = readFacts(manifest);
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        QCOMPARE(facts.executionLevel, level);
        QCOMPARE(facts.assemblyVersion, projectVersionInFourParts());
        QCOMPARE(facts.uiAccess, QStringLiteral("false"));
        // Version 2 where the system has it, version 1 as the fallback of older systems.
        QCOMPARE(facts.dpiAware, QStringLiteral("true/pm"));
        QCOMPARE(facts.dpiAwareness, QStringLiteral("PerMonitorV2, PerMonitor"));
        QVERIFY(facts.supportedOsCount >= 1);
    }

    // Every program, with or without a manifest, carries the project's version.
    void versionResourceCarriesTheProjectVersion()
    {
        for (const QString &level :
             {QStringLiteral("requireAdministrator"), QStringLiteral("asInvoker"), QStringLiteral("none")}) {
            const QStringList versions = versionResourceOf(fixturePath(level));
            QCOMPARE(versions, QStringList({projectVersionInFourParts(), projectVersionInFourParts()}));
        }
    }

    // The real drop host: it must run at the level of whoever starts it (the desktop shell's),
    // never ask for elevation, and read coordinates as the main program does.
    void dropHostRunsAsInvoker()
    {
        const QByteArray manifest = manifestOf(QStringLiteral(KR_VORAZEZA_PROGRAM));
        QVERIFY2(!manifest.isEmpty(), KR_VORAZEZA_PROGRAM);
        const ManifestFacts facts = readFacts(manifest);
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        QCOMPARE(facts.executionLevel, QStringLiteral("asInvoker"));
        QCOMPARE(facts.uiAccess, QStringLiteral("false"));
        QCOMPARE(facts.dpiAware, QStringLiteral("true/pm"));
        QCOMPARE(facts.dpiAwareness, QStringLiteral("PerMonitorV2, PerMonitor"));
        QVERIFY(!manifest.contains("requireAdministrator"));
        QVERIFY(!manifest.contains("highestAvailable"));
    }

    void noneMeansNoManifest()
    {
        QVERIFY(QFile::exists(fixturePath(QStringLiteral("none"))));
        QCOMPARE(manifestOf(fixturePath(QStringLiteral("none"))), QByteArray());
    }

    void startedProgramHasTheManifestsDpiAwareness_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("report");
        // DPI_AWARENESS_PER_MONITOR_AWARE is 2, DPI_AWARENESS_UNAWARE 0.
        QTest::newRow("asInvoker") << QStringLiteral("asInvoker") << QStringLiteral("awareness=2 v2=1");
        QTest::newRow("none") << QStringLiteral("none") << QStringLiteral("awareness=0 v2=0");
    }

    // What the loader made of the manifest. The administrator fixture is left out: started
    // from a process that is not elevated it would not start at all.
    void startedProgramHasTheManifestsDpiAwareness()
    {
        QFETCH(QString, level);
        QFETCH(QString, report);
        if (krtest::runningUnderWine())
            QSKIP("Wine 8 starts every program per-monitor DPI aware, whatever its manifest says");
        QProcess fixture;
        fixture.start(fixturePath(level), {});
        QVERIFY2(fixture.waitForFinished(30000), qPrintable(fixture.errorString()));
        QCOMPARE(fixture.exitStatus(), QProcess::NormalExit);
        QCOMPARE(QString::fromLatin1(fixture.readAllStandardOutput()).trimmed(), report);
    }
};

QTEST_GUILESS_MAIN(TestWinManifest)
#include "tst_winmanifest.moc"
