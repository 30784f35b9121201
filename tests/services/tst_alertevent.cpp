// The alert record travels from watcher threads to the GUI thread intact.
#include <QMetaType>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "services/alertevent.h"

using namespace kelvoranth;

namespace {
class Emitter : public QObject
{
    Q_OBJECT
signals:
    // moc records parameter types as they are spelled, so this signal carries the qualified name
    // and plainAlert the bare one. SIGNAL() and SLOT() find a method by that text.
    void alert(const kelvoranth::AlertEvent &evt);
    void plainAlert(const AlertEvent &evt);
};

// Stays in the test's thread, where queued calls run, so the lists need no lock. Each call appends
// to both, so index i in one matches index i in the other.
class Receiver : public QObject
{
    Q_OBJECT
public:
    QList<AlertEvent> received;
    QList<QThread *> threads;
public slots:
    void onAlert(const kelvoranth::AlertEvent &evt)
    {
        received.append(evt);
        threads.append(QThread::currentThread());
    }
};
} // namespace

class TestAlertEvent : public QObject
{
    Q_OBJECT

private slots:
    void bothTypeNamesAreRegistered()
    {
        registerAlertEventType();
        registerAlertEventType(); // repeated registration is harmless
        const QMetaType qualified = QMetaType::fromName("kelvoranth::AlertEvent");
        const QMetaType plain = QMetaType::fromName("AlertEvent");
        QVERIFY(qualified.isValid());
        QVERIFY(plain.isValid());
        // Equal ids show that both names lead to one type, not to two separate registrations.
        QCOMPARE(plain.id(), qualified.id());
        QCOMPARE(qualified.id(), QMetaType::fromType<AlertEvent>().id());
    }

    void queuedAlertArrivesUnchanged_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("severity");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("detail");
        QTest::newRow("file") << 0 << 2 << QStringLiteral("创建 / 追加: evil.dll")
                              << QStringLiteral("C:\\Windows\\System32\\evil.dll");
        QTest::newRow("startup") << 1 << 1 << QStringLiteral("新增: Updater")
                                 << QStringLiteral(
                                        "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run \\ Updater");
        // Null strings go in, but QString equality treats null and empty alike, so this row checks
        // only that the texts stay empty.
        QTest::newRow("services, empty texts") << 3 << 0 << QString() << QString();
    }

    void queuedAlertArrivesUnchanged()
    {
        QFETCH(int, source);
        QFETCH(int, severity);
        QFETCH(QString, summary);
        QFETCH(QString, detail);
        registerAlertEventType();

        AlertEvent sent;
        // The 123 milliseconds would expose a copy that kept whole seconds only.
        sent.time = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 123));
        sent.source = static_cast<AlertSource>(source);
        sent.severity = severity;
        sent.summary = summary;
        sent.detail = detail;

        QThread thread;
        Emitter emitter;
        // With the emitter living in the new thread, the lambda below, which has it as context,
        // runs there and both signals cross threads.
        emitter.moveToThread(&thread);
        Receiver receiver;
        connect(&emitter, &Emitter::alert, &receiver, &Receiver::onAlert, Qt::QueuedConnection);
        // The unqualified signature must work too, as receivers connect by name.
        QVERIFY(connect(&emitter, SIGNAL(plainAlert(AlertEvent)), &receiver, SLOT(onAlert(kelvoranth::AlertEvent)),
                        Qt::QueuedConnection));
        // Sent from the thread once it runs; set up before it starts.
        connect(&thread, &QThread::started, &emitter, [&emitter, sent] {
            emit emitter.alert(sent);
            emit emitter.plainAlert(sent);
        });
        thread.start();
        // Waiting here runs this thread's event loop, without which the queued slot calls would
        // never be delivered. Two are expected, one per signal.
        QTRY_COMPARE_WITH_TIMEOUT(receiver.received.size(), 2, 5000);
        // quit() ends the thread's event loop and wait() lets it finish, since a QThread must not
        // be destroyed while still running.
        thread.quit();
        QVERIFY(thread.wait(5000));

        for (int i = 0; i < 2; ++i) {
            const AlertEvent &got = receiver.received.at(i);
            // Shows that the slot ran in the test's thread, not in the sender's.
            QCOMPARE(receiver.threads.at(i), QThread::currentThread());
            QCOMPARE(got.time, sent.time);
            QCOMPARE(got.source, sent.source);
            QCOMPARE(got.severity, sent.severity);
            QCOMPARE(got.summary, sent.summary);
            QCOMPARE(got.detail, sent.detail);
        }
    }
};

QTEST_GUILESS_MAIN(TestAlertEvent)
#include "tst_alertevent.moc"
