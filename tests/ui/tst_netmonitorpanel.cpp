#include <QTest>
class TestNetMonitorPanel : public QObject
{
    Q_OBJECT
};
QTEST_MAIN(TestNetMonitorPanel)
#include "tst_netmonitorpanel.moc"
