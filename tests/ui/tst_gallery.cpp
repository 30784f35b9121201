// The gallery renders both looks to PNG files that are there and not blank; the images are
// kept in the build tree (build/default/gallery/) for people to look at.
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTest>

class TestGallery : public QObject
{
    Q_OBJECT

private slots:
    void bothLooksAreRendered()
    {
        const QString folder = QStringLiteral(KR_BINARY_DIR "/gallery");
        QProcess gallery;
        gallery.start(QStringLiteral(KR_GALLERY_PROGRAM), {folder});
        QVERIFY(gallery.waitForFinished(120000));
        QCOMPARE(gallery.exitCode(), 0);
        QColor backgrounds[2];
        int i = 0;
        for (const char *look : {"light", "dark"}) {
            const QImage image(QStringLiteral("%1/gallery-%2.png").arg(folder, QLatin1String(look)));
            QVERIFY2(!image.isNull(), look);
            QCOMPARE(image.size(), QSize(1000, 1040));
            QSet<QRgb> colours;
            for (int y = 0; y < image.height(); y += 3)
                for (int x = 0; x < image.width(); x += 3)
                    colours.insert(image.pixel(x, y));
            QVERIFY2(colours.size() > 200, look);
            backgrounds[i++] = image.pixelColor(2, 2);
        }
        QCOMPARE(backgrounds[0], QColor(0xFF, 0xFF, 0xFF));
        QCOMPARE(backgrounds[1], QColor(0x1E, 0x1E, 0x1E));
    }
};

QTEST_GUILESS_MAIN(TestGallery)
#include "tst_gallery.moc"
