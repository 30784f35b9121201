// Protecting the AI profiles' API keys: round trips of texts and bytes, the Base64 form, and
// damaged or foreign protected texts giving nothing (with a warning) instead of wrong bytes.
#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <windows.h>

#include "platform/dpapi.h"
#include "standin.h"
#include "testenv.h"

using kelvoranth::platform::Dpapi;
namespace standin = krtest::standin;

namespace {

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(generator.bounded(256));
    return bytes;
}

const QRegularExpression kUnprotectFailed(QStringLiteral("^\\[Dpapi\\] CryptUnprotectData failed, lastError=\\d+$"));

} // namespace

class TestDpapi : public QObject
{
    Q_OBJECT

private slots:
    void isAvailable() { QVERIFY(Dpapi::isAvailable()); }

    void emptyInputGivesEmptyWithoutLogging()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QVERIFY(Dpapi::protect(QByteArray()).isEmpty());
        QVERIFY(Dpapi::unprotect(QByteArray()).isEmpty());
    }

    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("ascii key") << QByteArray("sk-sample-0123456789abcdefABCDEF");
        QTest::newRow("chinese") << QStringLiteral("示例密钥：中文内容 🔑").toUtf8();
        QTest::newRow("not utf-8") << QByteArray("\xff\xfe\x00\x80zero\x00inside", 16);
        QTest::newRow("one byte") << QByteArray("x");
        QTest::newRow("1 MiB") << randomBytes(1024 * 1024, 7);
    }

    void roundTrip()
    {
        QFETCH(QByteArray, plain);
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        const QByteArray text = Dpapi::protect(plain);
        QVERIFY(!text.isEmpty());
        // Standard Base64 on one line, padded to a multiple of four.
        QCOMPARE(text.size() % 4, 0);
        QVERIFY(
            QRegularExpression(QStringLiteral("^[A-Za-z0-9+/]*={0,2}$")).match(QString::fromLatin1(text)).hasMatch());
        // Protected, not merely encoded.
        const QByteArray blob = QByteArray::fromBase64(text);
        if (plain.size() >= 8) {
            QVERIFY(!blob.contains(plain));
            QVERIFY(!text.contains(plain.toBase64().left(8)));
        }
        QCOMPARE(Dpapi::unprotect(text), plain);
        // Every protection is fresh, yet both read back.
        const QByteArray again = Dpapi::protect(plain);
        QVERIFY(again != text);
        QCOMPARE(Dpapi::unprotect(again), plain);
    }

    void lenientBase64()
    {
        const QByteArray plain("sk-sample-lenient");
        QByteArray text = Dpapi::protect(plain);
        // A hand-edited file may have its text broken over lines.
        text.insert(8, "\r\n");
        text.insert(20, " ");
        QCOMPARE(Dpapi::unprotect(text), plain);
    }

    void textOutsideTheAlphabetWarns()
    {
        QTest::ignoreMessage(QtWarningMsg, "[Dpapi] base64 decode failed (corrupt input)");
        QVERIFY(Dpapi::unprotect(QByteArray("!!!! ???? ----")).isEmpty());
    }

    void damagedBlobFails_data()
    {
        QTest::addColumn<int>("position"); // negative: from the end
        QTest::addColumn<bool>("truncate");
        QTest::addColumn<bool>("wineChecks"); // Wine ignores some header bytes of its blobs
        QTest::newRow("first byte") << 0 << false << true;
        QTest::newRow("byte 30") << 30 << false << false;
        QTest::newRow("middle") << -200 << false << true;
        QTest::newRow("last byte") << -1 << false << true;
        QTest::newRow("truncated") << -10 << true << true;
    }

    void damagedBlobFails()
    {
        QFETCH(int, position);
        QFETCH(bool, truncate);
        QFETCH(bool, wineChecks);
        if (krtest::runningUnderWine() && !wineChecks)
            QSKIP("Wine's CryptUnprotectData does not check this byte of its blobs");
        const QByteArray plain = randomBytes(400, 11);
        QByteArray blob = QByteArray::fromBase64(Dpapi::protect(plain));
        QVERIFY(blob.size() > 400);
        const qsizetype index = position < 0 ? blob.size() + position : position;
        if (truncate)
            blob.truncate(index);
        else
            blob[index] = static_cast<char>(blob.at(index) ^ 0x20);
        QTest::ignoreMessage(QtWarningMsg, kUnprotectFailed);
        QVERIFY(Dpapi::unprotect(blob.toBase64()).isEmpty());
    }

    void protectFailureWarns()
    {
        KR_REQUIRE_STANDIN();
        standin::failNext("CryptProtectData", ERROR_ACCESS_DENIED);
        QTest::ignoreMessage(QtWarningMsg, "[Dpapi] CryptProtectData failed, lastError=5");
        QVERIFY(Dpapi::protect(QByteArray("sk-sample")).isEmpty());
    }

    void blobOfAnotherKeyFails()
    {
        KR_REQUIRE_STANDIN();
        // Another user is another data folder, with a key of its own.
        const QByteArray ownData = qgetenv("XDG_DATA_HOME");
        QTemporaryDir otherUser;
        QVERIFY(otherUser.isValid());
        const QByteArray plain("sk-sample-of-another-user");
        const QByteArray mine = Dpapi::protect(plain);

        qputenv("XDG_DATA_HOME", QFile::encodeName(otherUser.path()));
        const QByteArray theirs = Dpapi::protect(plain);
        QVERIFY(!theirs.isEmpty());
        QTest::ignoreMessage(QtWarningMsg, "[Dpapi] CryptUnprotectData failed, lastError=" +
                                               QByteArray::number(static_cast<DWORD>(NTE_BAD_KEY_STATE)));
        QVERIFY(Dpapi::unprotect(mine).isEmpty());
        QCOMPARE(Dpapi::unprotect(theirs), plain);

        qputenv("XDG_DATA_HOME", ownData);
        QCOMPARE(Dpapi::unprotect(mine), plain);
        QTest::ignoreMessage(QtWarningMsg, kUnprotectFailed);
        QVERIFY(Dpapi::unprotect(theirs).isEmpty());
    }

    void keyFileIsPrivate()
    {
        KR_REQUIRE_STANDIN();
        QVERIFY(!Dpapi::protect(QByteArray("sk-sample")).isEmpty());
        const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/kelvoranth-dpapi");
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(folder + QStringLiteral("/user.key")).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QCOMPARE(st.st_size, off_t(32));
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
    }
};

QTEST_GUILESS_MAIN(TestDpapi)
#include "tst_dpapi.moc"
