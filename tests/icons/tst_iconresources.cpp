// Every icon the program asks for is compiled in and draws something, tinted where it takes
// a tint; the logo sizes and the standard dialogs' translation are there too. Runs on both
// systems: the Windows build draws through the same SVG code.
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTranslator>

#include "testenv.h"
#include "ui/widgets/iconhelper.h"

using namespace kelvoranth;

namespace {

// Icon names written in the program's sources: "<folder>/<name>.svg" literals and
// ":/icons/…" paths.
QSet<QString> iconNamesInSources()
{
    static const QRegularExpression literal(
        QStringLiteral(R"re("(?::/icons/)?((?:app|chrome|nav|action|misc|status|type)/[a-z0-9-]+\.svg)")re"));
    static const QRegularExpression inSheet(QStringLiteral(R"re(url\(:/icons/([a-z]+/[a-z0-9-]+\.svg)\))re"));
    QSet<QString> names;
    QDirIterator files(krtest::sourcePath(QStringLiteral("src")), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (const QRegularExpression *pattern : {&literal, &inSheet}) {
            auto matches = pattern->globalMatch(text);
            while (matches.hasNext())
                names.insert(matches.next().captured(1));
        }
    }
    return names;
}

int paintedPixels(const QImage &image, QRgb *someColour = nullptr)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255) {
                ++count;
                if (someColour)
                    *someColour = image.pixel(x, y) & 0xFFFFFF;
            }
    return count;
}

} // namespace

class TestIconResources : public QObject
{
    Q_OBJECT

private slots:
    void everyIconTheCodeAsksForDraws_data()
    {
        QTest::addColumn<QString>("name");
        const QSet<QString> names = iconNamesInSources();
        // The style sheets' check mark at least: the scan found the sources.
        QVERIFY(names.contains(QStringLiteral("misc/check-white.svg")));
        QStringList sorted(names.begin(), names.end());
        sorted.sort();
        for (const QString &name : sorted)
            QTest::newRow(qPrintable(name)) << name;
    }

    void everyIconTheCodeAsksForDraws()
    {
        QFETCH(QString, name);
        QVERIFY2(QFile::exists(QStringLiteral(":/icons/") + name), qPrintable(name));
        const QColor tint(0xD0, 0x20, 0x40);
        const QImage image = utils::IconHelper::pixmap(name, tint, 48).toImage();
        QRgb colour = 0;
        QVERIFY2(paintedPixels(image, &colour) > 20, qPrintable(name));
        // A tinted icon draws in the tint; the few fixed-colour ones in their own.
        QFile file(QStringLiteral(":/icons/") + name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        if (file.readAll().contains("currentColor"))
            QCOMPARE(colour, tint.rgb() & 0xFFFFFF);
    }

    void everyIconInTheSetIsOneStyle()
    {
        QDirIterator files(QStringLiteral(":/icons"), {QStringLiteral("*.svg")}, QDir::Files,
                           QDirIterator::Subdirectories);
        int count = 0;
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray svg = file.readAll();
            if (file.fileName().endsWith(QLatin1String("/app/logo.svg")))
                continue;
            ++count;
            QVERIFY2(svg.contains(R"(viewBox="0 0 24 24")"), qPrintable(file.fileName()));
            QVERIFY2(svg.contains(R"(fill="none")"), qPrintable(file.fileName()));
        }
        QVERIFY(count >= 40);
    }

    // The same pixel on both systems: the crossing of the close icon's two strokes.
    void tintAtTheExpectedPixel()
    {
        const QColor tint(0x0E, 0x1B, 0x2E);
        const QPixmap pixmap = utils::IconHelper::pixmap(QStringLiteral("chrome/close.svg"), tint, 24);
        const qreal ratio = pixmap.devicePixelRatio();
        const QImage image = pixmap.toImage();
        QCOMPARE(image.size(), QSize(qRound(24 * ratio), qRound(24 * ratio)));
        QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2).rgba(), tint.rgba());
        QCOMPARE(qAlpha(image.pixel(1, image.height() / 2)), 0);
    }

    void logoSizes()
    {
        for (int size : {16, 32, 48, 64, 128, 256}) {
            const QImage image(QStringLiteral(":/icons/app/logo-%1.png").arg(size));
            QCOMPARE(image.size(), QSize(size, size));
            QVERIFY(paintedPixels(image) > size * size / 2);
        }
        QVERIFY(paintedPixels(utils::IconHelper::pixmap(QStringLiteral("app/logo.svg"), QColor(), 26).toImage()) > 200);
    }

    void standardDialogTranslation()
    {
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/i18n/qtbase_zh_CN")));
        QCOMPARE(translator.translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    }
};

QTEST_MAIN(TestIconResources)
#include "tst_iconresources.moc"
