// Who may use the program's local channels: the pipes' security descriptor for this program's
// user and the user at the desktop (the same, another one after an administrator's password
// was typed for a standard user, or unknown), the check of a connecting peer's user, and
// whether a peer runs with this program's own standing.
#include <QTest>

#include "platform/channelsecurity.h"

using namespace kelvoranth;

namespace {

const QString kOwn = QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-500");
const QString kDesktop = QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1001");

// The entries every descriptor starts with, and the label it ends with.
const QString kHead = QStringLiteral("D:P(D;;GA;;;NU)(A;;GA;;;SY)(A;;GA;;;BA)");
const QString kLabel = QStringLiteral("S:(ML;;NW;;;ME)");

QString clientEntry(const QString &sid)
{
    // Read and write without the right to create an instance of the pipe.
    return QStringLiteral("(A;;0x12019b;;;%1)").arg(sid);
}

} // namespace

class TestChannelSecurity : public QObject
{
    Q_OBJECT

private slots:
    void descriptor_data()
    {
        QTest::addColumn<QString>("interactive");
        QTest::addColumn<QString>("expected");
        const QString ownOnly = kHead + clientEntry(kOwn) + kLabel;
        QTest::newRow("the same user at the desktop") << kOwn << ownOnly;
        QTest::newRow("the same user, its SID in other letter case") << kOwn.toLower() << ownOnly;
        QTest::newRow("no shell: the desktop's user unknown") << QString() << ownOnly;
        QTest::newRow("another user at the desktop")
            << kDesktop << kHead + clientEntry(kOwn) + clientEntry(kDesktop) + kLabel;
        QTest::newRow("a well-known SID")
            << QStringLiteral("S-1-5-18")
            << kHead + clientEntry(kOwn) + clientEntry(QStringLiteral("S-1-5-18")) + kLabel;
        // Only a SID's text goes into the descriptor: nothing that could close the entry and
        // open another, nor an alias such as "WD" (everyone).
        QTest::newRow("entry smuggled in") << QStringLiteral("S-1-5-21-1-2)(A;;GA;;;WD") << ownOnly;
        QTest::newRow("alias") << QStringLiteral("WD") << ownOnly;
        QTest::newRow("authority without a number after it") << QStringLiteral("S-1-5") << ownOnly;
        QTest::newRow("trailing dash") << QStringLiteral("S-1-5-21-") << ownOnly;
        QTest::newRow("double dash") << QStringLiteral("S-1-5--21") << ownOnly;
        QTest::newRow("revision 2") << QStringLiteral("S-2-5-21-1") << ownOnly;
        QTest::newRow("space") << QStringLiteral("S-1-5-21 -1") << ownOnly;
    }

    void descriptor()
    {
        QFETCH(QString, interactive);
        QTEST(platform::channelSecurityDescriptor(kOwn, interactive), "expected");
        // Network logons stay denied before anything is allowed.
        QVERIFY(platform::channelSecurityDescriptor(kOwn, interactive).startsWith(QLatin1String("D:P(D;;GA;;;NU)")));
    }

    void peerUser_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("interactive");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("our own user") << kOwn << kOwn << QString() << true;
        QTest::newRow("our own user, the desktop's another") << kOwn << kOwn << kDesktop << true;
        QTest::newRow("the user at the desktop") << kDesktop << kOwn << kDesktop << true;
        QTest::newRow("the user at the desktop, in other letter case")
            << kDesktop.toLower() << kOwn << kDesktop << true;
        QTest::newRow("the desktop's user while it is unknown") << kDesktop << kOwn << QString() << false;
        QTest::newRow("a stranger") << QStringLiteral("S-1-5-21-9-9-9-1002") << kOwn << kDesktop << false;
        QTest::newRow("the system") << QStringLiteral("S-1-5-18") << kOwn << kDesktop << false;
        QTest::newRow("peer unknown") << QString() << kOwn << kDesktop << false;
        QTest::newRow("peer and both users unknown") << QString() << QString() << QString() << false;
        QTest::newRow("peer and own user unknown, the desktop's known") << QString() << QString() << kDesktop << false;
        // The stand-in names users by their uid: the sudo user is the one at the desktop.
        QTest::newRow("uid: root under sudo, the sudo user")
            << QStringLiteral("1000") << QStringLiteral("0") << QStringLiteral("1000") << true;
        QTest::newRow("uid: root under sudo, another user")
            << QStringLiteral("1001") << QStringLiteral("0") << QStringLiteral("1000") << false;
        QTest::newRow("uid: no sudo") << QStringLiteral("1000") << QStringLiteral("1000") << QString() << true;
    }

    void peerUser()
    {
        QFETCH(QString, peer);
        QFETCH(QString, own);
        QFETCH(QString, interactive);
        QTEST(platform::channelAdmitsUser(peer, own, interactive), "admitted");
    }

    // Whether a peer may speak for this very program: same user, elevation and integrity level.
    // The elevated program is high integrity (0x3000); a copy started without elevation is
    // medium (0x2000) with an unelevated token of the same user.
    void standing_data()
    {
        QTest::addColumn<bool>("peerKnown");
        QTest::addColumn<QString>("peerUser");
        QTest::addColumn<bool>("peerElevated");
        QTest::addColumn<uint>("peerIntegrity");
        QTest::addColumn<bool>("same");
        QTest::newRow("this program elevated") << true << kOwn << true << 0x3000u << true;
        QTest::newRow("the user in other letter case") << true << kOwn.toLower() << true << 0x3000u << true;
        QTest::newRow("a copy without elevation") << true << kOwn << false << 0x2000u << false;
        QTest::newRow("unelevated token, high integrity") << true << kOwn << false << 0x3000u << false;
        QTest::newRow("elevated token, medium integrity") << true << kOwn << true << 0x2000u << false;
        QTest::newRow("system integrity") << true << kOwn << true << 0x4000u << false;
        QTest::newRow("another user, elevated") << true << kDesktop << true << 0x3000u << false;
        QTest::newRow("the system") << true << QStringLiteral("S-1-5-18") << true << 0x4000u << false;
        QTest::newRow("token not read") << false << kOwn << true << 0x3000u << false;
        QTest::newRow("token read, user empty") << true << QString() << true << 0x3000u << false;
    }

    void standing()
    {
        QFETCH(bool, peerKnown);
        QFETCH(QString, peerUser);
        QFETCH(bool, peerElevated);
        QFETCH(uint, peerIntegrity);
        const platform::ProcessStanding own{true, kOwn, true, 0x3000};
        const platform::ProcessStanding peer{peerKnown, peerUser, peerElevated, peerIntegrity};
        QTEST(platform::sameStanding(peer, own), "same");
        // Symmetric: the server's check of a client is the client's of the server.
        QTEST(platform::sameStanding(own, peer), "same");
        // Nothing is the same as an unknown own standing, not even itself.
        QVERIFY(!platform::sameStanding(peer, platform::ProcessStanding{}));
    }
};

QTEST_MAIN(TestChannelSecurity)
#include "tst_channelsecurity.moc"
