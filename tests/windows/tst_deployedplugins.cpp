// What is deployed beside the programs. Qt's OpenSSL TLS backend looks for the OpenSSL
// libraries itself, along PATH too, which the programs' restricted library search does not stop:
// an elevated program would load what any user put on PATH. The system's own TLS (Schannel)
// serves instead, so that backend is never deployed.
#include <QDirIterator>
#include <QFileInfo>
#include <QTest>

class TestDeployedPlugins : public QObject
{
    Q_OBJECT

private slots:
    void noOpenSslBackendBesideThePrograms()
    {
        const QString folder = QFileInfo(QStringLiteral(KR_MAIN_PROGRAM)).path();
        // The deployment is where this looks: the TLS backend that is meant to be there is.
        QVERIFY2(QFileInfo::exists(folder + QStringLiteral("/tls/qschannelbackend.dll")), qPrintable(folder));
        QStringList found;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileName().compare(QLatin1String("qopensslbackend.dll"), Qt::CaseInsensitive) == 0)
                found.append(path);
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestDeployedPlugins)
#include "tst_deployedplugins.moc"
