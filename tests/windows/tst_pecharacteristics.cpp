// The flags of the built programs' PE headers that the linker sets and Windows reads at
// start: every program is terminal-server aware, so on a Remote Desktop or multi-session host
// it sees the shared Windows folder, not a private one of each user.
#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <windows.h>

namespace {

quint32 littleEndian(const QByteArray &bytes, qint64 offset, int size)
{
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<quint8>(bytes.at(static_cast<int>(offset) + i));
    return value;
}

// The DllCharacteristics field of the optional header ("PE Format", Windows documentation:
// the MS-DOS stub's e_lfanew at 0x3C, the "PE\0\0" signature, the 20-byte COFF file header,
// then the optional header, whose field lies at offset 70 in both PE32 and PE32+). -1 when
// the file is not a PE image.
qint64 dllCharacteristics(const QString &program)
{
    QFile file(program);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = file.read(4096);
    if (head.size() < 0x40 || !head.startsWith("MZ"))
        return -1;
    const qint64 pe = littleEndian(head, 0x3C, 4);
    const qint64 optional = pe + 4 + 20;
    if (pe <= 0 || optional + 72 > head.size() || head.mid(static_cast<int>(pe), 4) != QByteArray("PE\0\0", 4))
        return -1;
    const quint32 magic = littleEndian(head, optional, 2);
    if (magic != 0x10b && magic != 0x20b)
        return -1;
    return littleEndian(head, optional + 70, 2);
}

} // namespace

class TestPeCharacteristics : public QObject
{
    Q_OBJECT

private slots:
    void everyProgramIsTerminalServerAware_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("kelvo-ranth") << QStringLiteral(KR_MAIN_PROGRAM);
        QTest::newRow("kelvoranth-mcp") << QStringLiteral(KR_SIDECAR_PROGRAM);
        QTest::newRow("kelvoranth-vorazeza") << QStringLiteral(KR_VORAZEZA_PROGRAM);
        QTest::newRow("this test") << QCoreApplication::applicationFilePath();
    }
    void everyProgramIsTerminalServerAware()
    {
        QFETCH(QString, program);
        const qint64 flags = dllCharacteristics(program);
        QVERIFY2(flags >= 0, qPrintable(program + QStringLiteral(" is no PE image")));
        // IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE, 0x8000.
        QVERIFY2(flags & IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE,
                 qPrintable(QStringLiteral("%1: DllCharacteristics 0x%2").arg(program).arg(flags, 4, 16)));
        // The flags the programs have asked the linker for all along stay set beside it.
        QVERIFY(flags & IMAGE_DLLCHARACTERISTICS_NX_COMPAT);
        QVERIFY(flags & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE);
    }
};

QTEST_MAIN(TestPeCharacteristics)
#include "tst_pecharacteristics.moc"
