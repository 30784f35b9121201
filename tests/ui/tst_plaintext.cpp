// Outside text shown as the text it is: every table model's tool tips, fed records whose
// names, paths and messages hold markup and entities, are either plain text or markup that
// renders back to exactly the text given; the copied reports hold the stored text, without
// the isolating marks that are there for the page's own lines.
#include <QAbstractItemModel>
#include <QMessageBox>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <functional>
#include <memory>

#include "pagedriver.h"

#include "ui/panels/alerts/alertmodel.h"
#include "ui/panels/alerts/alerttexts.h"
#include "ui/panels/clipboard/clipboardhistorymodel.h"
#include "ui/panels/envedit/envvarmodel.h"
#include "ui/panels/filecleanup/duplicatefilemodel.h"
#include "ui/panels/filecleanup/filecleanuptexts.h"
#include "ui/panels/filecleanup/largefilemodel.h"
#include "ui/panels/junkclean/junkmodel.h"
#include "ui/panels/network/netmonitormodel.h"
#include "ui/panels/network/netmonitortexts.h"
#include "ui/panels/oplog/operationlogmodel.h"
#include "ui/panels/processes/processexplorermodel.h"
#include "ui/panels/services/servicemodel.h"
#include "ui/panels/services/servicetexts.h"
#include "ui/panels/startup/startupmodel.h"
#include "ui/panels/startup/startuptexts.h"
#include "ui/panels/uninstaller/uninstallmodel.h"
#include "ui/panels/uninstaller/uninstalltexts.h"
#include "ui/panels/unlocker/processtablemodel.h"
#include "ui/panels/unlocker/unlockertexts.h"
#include "ui/panels/virusscan/virusthreatmodel.h"
#include "ui/widgets/plaintext.h"

using namespace kelvoranth;

namespace {

// A tag that makes Qt read the text as markup (and load the image), and an entity that hides
// a right-to-left override from the marks of untrustedText().
const QString kImage = QStringLiteral("<img src=\"/nonexistent/kr-planted\"> C:\\x.exe");
// Holds no tag and no override as it stands. Decoded as markup, the number 8238 becomes U+202E
// (8192 + 46), the character hasOverride() looks for, so a tip that lets the entities through is
// caught by what it renders to.
const QString kEntity = QStringLiteral("invoice&lt;&#8238;fdp.exe");
// A stored path as a copied report must give it back, and one with a real override in it,
// which a report shows as a visible mark like every page does.
const QString kStored = QStringLiteral("C:/Data/发票 <b>x</b>&amp;.pdf");
// The escape puts the override character itself into the string, unlike kEntity, which only spells
// it out and holds none until something decodes it.
const QString kOverride = QStringLiteral("C:/Data/invoice\u202Efdp.exe");

using ModelFactory = std::function<std::unique_ptr<QAbstractItemModel>()>;

// An image in a QTextDocument is a fragment whose character format is an image format, so walking
// the fragments of each block finds it. The format is there whether or not the picture can be
// loaded, which is why kImage may name a file that does not exist.
bool holdsImage(const QTextDocument &document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                return true;
    return false;
}

// What a tool tip shows: the text itself when Qt takes it for plain text, else its rendering.
QString shownTip(const QString &tip, bool *image)
{
    *image = false;
    // The guess Qt itself makes for a text of unstated format, so the branch follows what a user
    // would see. *image is already false here, as plain text holds no image.
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    *image = holdsImage(document);
    // toPlainText() gives paragraph ends and line breaks back as \n and no-break spaces as plain
    // spaces, so a tip may use either to keep its layout and still compare equal to the original
    // text.
    return document.toPlainText();
}

// Meant for the shown text rather than the raw tip: markup can carry the override as an entity,
// which appears as U+202E only once it is rendered.
bool hasOverride(const QString &text)
{
    return text.contains(QChar(0x202E));
}

} // namespace

// QTest keeps the values of its rows by their meta type, so both function types used as columns
// are declared. The macro specializes a Qt template and must stand at global scope, after the
// unnamed namespace has closed.
Q_DECLARE_METATYPE(ModelFactory)
Q_DECLARE_METATYPE(std::function<QString(const QString &)>)

class TestPlainText : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs a slot ending in _data first, then the slot of the same name without the ending
    // once for each row added here.
    void toolTipShowsTextAsItIs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("image tag") << kImage;
        QTest::newRow("entities") << kEntity;
        // Qt::mightBeRichText() looks for a tag only up to the first line break, so this text
        // counts as plain although it holds one. The tip must then be the text unchanged.
        QTest::newRow("tag on a later line") << QStringLiteral("第一行\n<b>x</b>");
        // The tag on the first line makes this markup to Qt, where runs of spaces and line breaks
        // normally collapse into one space. Both double spaces and the \n have to survive the
        // rendering.
        QTest::newRow("spaces and lines") << QStringLiteral("<i>a</i>  b\n  c");
        QTest::newRow("plain") << QStringLiteral("C:/Program Files/app.exe");
        // An empty text must give an empty tip, not markup around nothing. QString compares null
        // and empty as equal, so either will do.
        QTest::newRow("empty") << QString();
    }
    void toolTipShowsTextAsItIs()
    {
        QFETCH(QString, text);
        const QString tip = plainToolTip(text);
        bool image = false;
        QCOMPARE(shownTip(tip, &image), text);
        QVERIFY(!image);
        // Markup that renders back to the text would pass the comparison above as well. This one
        // asks for more: a text Qt already takes for plain is handed on without any wrapping.
        if (!Qt::mightBeRichText(text))
            QCOMPARE(tip, text);
    }

    // The column holds a function that builds the model, not the model: QTest copies row values, a
    // unique_ptr cannot be copied, and each test run gets a model of its own.
    void modelToolTipsShowPlantedTextAsText_data()
    {
        QTest::addColumn<ModelFactory>("factory");
        // The second process swaps the two texts between appName and imagePath, so a tip made from
        // just one of these fields still meets both texts. Other factories below swap their fields
        // in the same way.
        QTest::newRow("unlocker") << ModelFactory([] {
            auto model = std::make_unique<ProcessTableModel>();
            ProcessInfo a;
            a.pid = 10;
            a.appName = kImage;
            a.imagePath = kEntity;
            ProcessInfo b;
            b.pid = 11;
            b.appName = kEntity;
            b.serviceShortName = kImage;
            b.imagePath = kImage;
            model->setProcesses({a, b});
            // Ownership goes to the test as the base type; deleting through it is sound because
            // QObject's destructor is virtual.
            return std::unique_ptr<QAbstractItemModel>(std::move(model));
        });
        QTest::newRow("startup") << ModelFactory([] {
            auto model = std::make_unique<StartupModel>();
            StartupItem a;
            a.name = kImage;
            a.command = kImage;
            a.exePath = kEntity;
            StartupItem b;
            b.name = kEntity;
            b.command = kEntity;
            b.exePath = kImage;
            model->setItems({a, b});
            return std::unique_ptr<QAbstractItemModel>(std::move(model));
        });
        QTest::newRow("services") << ModelFactory([] {
            auto model = std::make_unique<ServiceModel>();
            ServiceItem a;
            a.name = kImage;
            a.displayName = kEntity;
            a.description = kImage;
            a.binaryPath = kEntity;
            ServiceItem b;
            b.name = kEntity;
            b.displayName = kImage;
            b.binaryPath = kImage;
            model->setItems({a, b});
            return std::unique_ptr<QAbstractItemModel>(std::move(model));
        });
        QTest::newRow("clipboard") << ModelFactory([] {
            auto model = std::make_unique<ClipboardHistoryModel>();
            // Each entry is given one text, so neither row alone can meet both checks at the end
            // of the test; the two rows do so together.
            model->setItems({{QDateTime::currentDateTime(), kImage}, {QDateTime::currentDateTime(), kEntity}});
            return std::unique_ptr<QAbstractItemModel>(std::move(model));
        });
        QTest::newRow("virus scan") << ModelFactory([] {
            auto model = std::make_unique<VirusThreatModel>();
            VirusThreatItem a;
            a.file = kImage;
            a.name = kEntity;
            VirusThreatItem b;
            b.file = kEntity;
            b.name = kImage;
            model->setThreats({a, b});
            return std::unique_ptr<QAbstractItemModel>(std::move(model));
        });
        QTest::newRow("network") << ModelFactory([] {
            auto model = std::make_unique<NetMonitorModel>();
            NetConnection a;
            a.localAddress = QStringLiteral("10.0.0.2");
            a.localPort = 50000;
            a.remoteAddress = QStringLiteral("203.0.113.9");
            a.remotePort = 443;
            a.state = TcpState::Established;
            a.pid = 40;
            a.processName = kImage;
            a.processPath = kEntity;
            // Addresses and state carry over from a. The port and pid below are changed so that
            // the two records describe different connections.
            NetConnection b = a;
            b.localPort = 50001;
            b.pid = 41;
            b.processName = kEntity;
            b.processPath = kImage;
            model->setConnections({a, b});
            return std::unique_ptr<QAbstractItemModel>(std::move(model));
        });
        QTest::newRow("processes") << ModelFactory([] {
            auto model = std::make_unique<ProcessExplorerModel>();
            ProcessSnapshot a;
            a.pid = 50;
            a.name = kImage;
            a.exePath = kEntity;
            ProcessSnapshot b;
            b.pid = 51;
            b.name = kEntity;
            b.exePath = kImage;
            model->setProcesses({a, b});
            return std::unique_ptr<QAbstractItemModel>(std::move(model));
        });
        QTest::newRow("journal") << ModelFactory([] {
            auto model = std::make_unique<OperationLogModel>();
            OperationRecord a;
            a.time = QDateTime::currentDateTime();
            a.category = QStringLiteral("启动项");
            a.action = QStringLiteral("禁用");
            a.detail = kImage;
            a.target = kEntity;
            OperationRecord b = a;
            b.detail = kEntity;
            b.target = kImage;
            // Set in this record only, so the tips are built once with a source and once without.
            b.source = kImage;
            model->setRecords({a, b});
            return std::unique_ptr<QAbstractItemModel>(std::move(model));
        });
        // Names and ids are ordinary here, so the checks for the planted texts can be met only
        // through the failure and result texts handed over below.
        QTest::newRow("junk") << ModelFactory([] {
            auto model = std::make_unique<JunkModel>();
            JunkItem a;
            a.id = QStringLiteral("a");
            a.name = QStringLiteral("临时文件");
            JunkItem b = a;
            b.id = QStringLiteral("b");
            // The items go in before the two calls below, which pick their item by id: a takes the
            // failure, b the result.
            model->setItems({a, b});
            // Failure texts and reasons come from the AI server and the model.
            model->markAiFailed(QStringLiteral("a"), kImage);
            model->applyAiResult(QStringLiteral("b"), kEntity, kImage);
            return std::unique_ptr<QAbstractItemModel>(std::move(model));
        });
        QTest::newRow("installed software") << ModelFactory([] {
            auto model = std::make_unique<UninstallModel>();
            UninstallEntry a;
            a.keyName = kImage;
            a.displayName = kEntity;
            a.installLocation = kEntity;
            UninstallEntry b;
            b.keyName = kEntity;
            b.displayName = kImage;
            b.installLocation = kImage;
            model->setEntries({a, b});
            // The planted texts serve as keys as well: kImage is the keyName of a and kEntity that
            // of b, so the failure goes to the first entry and the result to the second.
            model->markAiFailed(kImage, kEntity);
            model->applyAiResult(kEntity, kImage, kEntity);
            return std::unique_ptr<QAbstractItemModel>(std::move(model));
        });
        QTest::newRow("environment") << ModelFactory([] {
            auto model = std::make_unique<EnvVarModel>();
            model->setVariables({{kImage, kEntity, false}, {kEntity, kImage, true}});
            return std::unique_ptr<QAbstractItemModel>(std::move(model));
        });
        QTest::newRow("duplicates") << ModelFactory([] {
            auto model = std::make_unique<DuplicateFileModel>();
            DuplicateFileItem a;
            // The prefix puts the tag inside the text rather than at its start. The copy below
            // keeps groupId 1, so both files belong to one group.
            a.path = QStringLiteral("C:/") + kImage;
            a.groupId = 1;
            DuplicateFileItem b = a;
            b.path = kEntity;
            model->setItems({a, b});
            return std::unique_ptr<QAbstractItemModel>(std::move(model));
        });
        QTest::newRow("large files") << ModelFactory([] {
            auto model = std::make_unique<LargeFileModel>();
            LargeFileItem a;
            a.path = kImage;
            LargeFileItem b;
            b.path = kEntity;
            model->setItems({a, b});
            return std::unique_ptr<QAbstractItemModel>(std::move(model));
        });
        QTest::newRow("alerts") << ModelFactory([] {
            auto model = std::make_unique<AlertModel>();
            AlertEvent a;
            a.time = QDateTime::currentDateTime();
            a.summary = kImage;
            a.detail = kEntity;
            AlertEvent b = a;
            b.summary = kEntity;
            b.detail = kImage;
            model->appendEvent(a);
            model->appendEvent(b);
            return std::unique_ptr<QAbstractItemModel>(std::move(model));
        });
    }
    void modelToolTipsShowPlantedTextAsText()
    {
        QFETCH(ModelFactory, factory);
        const std::unique_ptr<QAbstractItemModel> model = factory();
        // A model without rows would skip the loops; it fails here, where the cause is plain,
        // rather than at the last two checks.
        QVERIFY(model->rowCount() > 0);
        bool showsImageTag = false;
        bool showsEntity = false;
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                // A cell without a tip gives an empty string, which passes the checks on each
                // cell. The two flags are there so that a model showing no tips at all still
                // fails.
                const QString tip = model->index(row, column).data(Qt::ToolTipRole).toString();
                bool image = false;
                const QString shown = shownTip(tip, &image);
                // The tip is filled in last, so a percent sign followed by a digit inside it is
                // not taken for a place to fill. The bytes have a name because constData() points
                // into them.
                const QByteArray where = QStringLiteral("row %1, column %2: %3").arg(row).arg(column).arg(tip).toUtf8();
                QVERIFY2(!image, where.constData());
                QVERIFY2(!hasOverride(shown), where.constData());
                // Which column shows a text is left to the model, so one cell is enough. A tag
                // that was rendered is gone from the shown text and does not count.
                showsImageTag = showsImageTag || shown.contains(QStringLiteral("<img src="));
                // (The environment page shows a value one ';'-separated part per line.)
                showsEntity =
                    showsEntity || (shown.contains(QStringLiteral("&lt")) && shown.contains(QStringLiteral("&#8238")));
            }
        }
        // The planted texts reached the tips and read there as typed.
        QVERIFY(showsImageTag);
        QVERIFY(showsEntity);
    }

    void messageBoxShowsTextAsText()
    {
        QString text;
        // Starts as a value other than the one expected, so a format that was never filled in
        // fails the comparison below.
        Qt::TextFormat format = Qt::AutoText;
        // Arranged before the box is opened, because plainMessageBox() returns only with an
        // answer.
        krtest::answerMessageBox(QMessageBox::No, &text, &format);
        const QMessageBox::StandardButton answer =
            plainMessageBox(nullptr, QMessageBox::Question, QStringLiteral("删除"), kImage,
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        QCOMPARE(answer, QMessageBox::No);
        QCOMPARE(format, Qt::PlainText);
        // With the format set to plain text nothing decodes the string, so it must arrive
        // unescaped; escaped, the user would read the entities.
        QCOMPARE(text, kImage);
    }

    // Every report a page copies holds the stored name or path, not the isolates shown on screen.
    void copiedReportsHoldStoredText_data()
    {
        // Each row holds a function from a path to a report, so the test can run the same report
        // on kStored and on kOverride.
        QTest::addColumn<std::function<QString(const QString &)>>("report");
        using Report = std::function<QString(const QString &)>;
        const auto large = [](const QString &path) {
            LargeFileItem item;
            item.path = path;
            item.size = 60 * 1024 * 1024;
            return item;
        };
        // The helper is captured by value: the reports run after this slot has returned, when a
        // reference to the local lambda would dangle.
        QTest::newRow("large file details")
            << Report([large](const QString &path) { return filecleanup::largeFileDetails(large(path)); });
        QTest::newRow("large file snapshot") << Report([large](const QString &path) {
            filecleanup::SnapshotHead head;
            // The root takes the path too, so an override has to be made visible in the head of
            // the snapshot as well as in its file line.
            head.root = path;
            return filecleanup::largeFileSnapshot(head, {large(path)});
        });
        QTest::newRow("unlocker report") << Report([](const QString &path) {
            ProcessInfo locker;
            locker.pid = 7;
            locker.appName = path;
            locker.imagePath = path;
            unlockertexts::ReportInput input;
            input.targets = {path};
            input.rows = {locker};
            return unlockertexts::report(input);
        });
        QTest::newRow("startup details") << Report([](const QString &path) {
            StartupItem startup;
            startup.name = path;
            startup.command = path;
            return startuppage::detailReport({startup, 0, SignatureStatus::NotChecked, QString()});
        });
        QTest::newRow("service details") << Report([](const QString &path) {
            ServiceItem service;
            service.name = path;
            service.binaryPath = path;
            return servicepage::detailsReport(service, {}, {}, QString());
        });
        QTest::newRow("services snapshot") << Report([](const QString &path) {
            ServiceItem service;
            service.name = path;
            service.binaryPath = path;
            return servicepage::snapshotReport({service}, 1, QString(), QString());
        });
        QTest::newRow("connection") << Report([](const QString &path) {
            NetConnection connection;
            connection.pid = 9;
            connection.processName = path;
            // Both texts are joined into one, so the checks for unwanted characters at the end of
            // the test run over the full report and the single line alike.
            return netpage::connectionReport(connection, QStringLiteral("正常")) + QLatin1Char('\n') +
                   netpage::snapshotLine(connection, QStringLiteral("正常"));
        });
        QTest::newRow("software") << Report([](const QString &path) {
            UninstallEntry entry;
            entry.displayName = path;
            entry.installLocation = path;
            entry.uninstallString = path;
            return uninstallpage::detailsReport(entry) + QLatin1Char('\n') +
                   uninstallpage::snapshotReport({entry}, 1, QString(), QString(), QString());
        });
        QTest::newRow("alerts") << Report([](const QString &path) {
            AlertEvent event;
            event.summary = path;
            return alertpage::clueReport(event) + QLatin1Char('\n') +
                   alertpage::snapshotReport({event}, {event}, {}, QDateTime());
        });
    }
    void copiedReportsHoldStoredText()
    {
        QFETCH(std::function<QString(const QString &)>, report);
        const QString stored = report(kStored);
        // The path must come back exactly: forward slashes kept, the tag and the entity neither
        // escaped nor decoded.
        QVERIFY2(stored.contains(kStored), qPrintable(stored));
        const QString marked = report(kOverride);
        // The code point stands spelled out in angle brackets just where the character was,
        // between invoice and fdp.exe, so whoever reads the report sees both the true order of the
        // name and what was in it.
        QVERIFY2(marked.contains(QStringLiteral("C:/Data/invoice<U+202E>fdp.exe")), qPrintable(marked));
        for (const QString &text : {stored, marked}) {
            // U+2068 and U+2069 open and close an isolate. They are invisible, and a copied path
            // that held them would no longer match the file's name.
            QVERIFY(!text.contains(QChar(0x2068)));
            QVERIFY(!text.contains(QChar(0x2069)));
            // kStored has no override to begin with, so this matters for the marked report: the
            // visible mark must replace the character, not stand beside it.
            QVERIFY(!text.contains(QChar(0x202E)));
        }
    }
};

// Creates the QApplication that the message box needs before running the slots. The include after
// it is required because a class with Q_OBJECT is defined in this source file, and QTest finds its
// slots through that generated code.
QTEST_MAIN(TestPlainText)
#include "tst_plaintext.moc"
