// The clipboard page end to end on a private X display: a text another X client puts on the
// clipboard reaches the page's table through the history, and an entry copied back moves to
// the top without being listed twice, the page saying so. Linux only.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <csignal>

#include <sys/prctl.h>

#include "services/clipboardservice.h"
#include "ui/panels/clipboard/clipboardhistorymodel.h"
#include "ui/panels/clipboard/clipboardhistorypanel.h"
#include "xdisplay.h"

using namespace kelvoranth;

namespace {

QString g_unavailable;

} // namespace

class TestClipboardPageX11 : public QObject
{
    Q_OBJECT

    QList<QProcess *> owners;

    // Another client takes the clipboard with this text.
    bool own(const QString &text)
    {
        auto *owner = new QProcess(this);
        owner->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        owner->start(QStringLiteral(KR_X11_CLIPBOARDOWNER), {text});
        owners.append(owner);
        return owner->waitForReadyRead(10000) && owner->readLine().trimmed() == "ready";
    }

private slots:
    void initTestCase()
    {
        if (!g_unavailable.isEmpty())
            QSKIP(qPrintable(g_unavailable));
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ClipboardService::instance().startMonitoring();
    }

    void cleanupTestCase()
    {
        for (QProcess *owner : owners) {
            owner->closeWriteChannel();
            owner->waitForFinished(5000);
        }
    }

    void otherClientsReachThePage()
    {
        ClipboardHistoryPanel page;
        page.show();
        auto *table = page.findChild<QTableView *>(QStringLiteral("clipboard-table"));
        auto *status = page.findChild<QLabel *>(QStringLiteral("clipboard-status"));
        QCOMPARE(status->text(), QStringLiteral("● 共 0 条历史"));

        QVERIFY(own(QStringLiteral("从别的程序复制")));
        QTRY_COMPARE_WITH_TIMEOUT(table->model()->rowCount(), 1, 10000);
        QVERIFY(own(QStringLiteral("second\nclip")));
        QTRY_COMPARE_WITH_TIMEOUT(table->model()->rowCount(), 2, 10000);
        QCOMPARE(status->text(), QStringLiteral("● 共 2 条历史"));
        QCOMPARE(table->model()->index(0, ClipboardHistoryModel::Content).data().toString(),
                 QStringLiteral("second clip"));

        table->selectRow(1);
        QSignalSpy changed(QGuiApplication::clipboard(), &QClipboard::dataChanged);
        QTest::mouseClick(page.findChild<QPushButton *>(QStringLiteral("clipboard-copy")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("从别的程序复制"), 10000);
        // The clipboard's change has come back through the history: it added nothing.
        QVERIFY(!changed.isEmpty() || changed.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!ClipboardService::instance().isSettling(), 10000);
        QCOMPARE(table->model()->index(0, ClipboardHistoryModel::Content).data(ClipboardHistoryModel::FullTextRole),
                 QStringLiteral("从别的程序复制"));
        QCOMPARE(table->model()->rowCount(), 2);
        QCOMPARE(status->text(), QStringLiteral("● 已回填到剪贴板, 可 Ctrl+V 粘贴"));
    }
};

int main(int argc, char *argv[])
{
    krtest::XDisplay display({false, false});
    if (display.start())
        display.useForThisProcess();
    else
        g_unavailable = display.unavailable();
    QApplication app(argc, argv);
    TestClipboardPageX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clipboardpagex11.moc"
