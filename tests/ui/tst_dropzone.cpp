// The drop zone, offscreen: which payloads it takes, the paths it hands on, the cut at its
// maximum, its hint and the looks of its states.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>

#include "accessibledriver.h"
#include "appcore/settingsservice.h"
#include "pagedriver.h"
#include "ui/panels/unlocker/dropzone.h"
#include "ui/theme/theme.h"

using namespace kelvoranth;

namespace {

QMimeData *mimeOf(const QList<QUrl> &urls)
{
    auto *mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

QList<QUrl> localFiles(int count)
{
    QList<QUrl> urls;
    for (int i = 1; i <= count; ++i)
        urls.append(QUrl::fromLocalFile(QStringLiteral("/data/file-%1.txt").arg(i)));
    return urls;
}

// Drops `mime` on the zone's centre; true when the drop was accepted.
bool drop(DropZone &zone, const QMimeData *mime)
{
    const QPointF centre(zone.width() / 2.0, zone.height() / 2.0);
    QDragEnterEvent enter(centre.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&zone, &enter);
    QDropEvent event(centre, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&zone, &event);
    return event.isAccepted();
}

QString hint(const DropZone &zone)
{
    return zone.findChild<QLabel *>(QStringLiteral("dropzone-hint"))->text();
}

} // namespace

class TestDropZone : public QObject
{
    Q_OBJECT

private slots:
    // The Qt file dialog on every platform, so that a test can answer it.
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

    // Without a mouse: Tab reaches the zone; Enter or Space opens the file picker and
    // Shift+Enter the folder picker; a screen reader finds a named button whose press action
    // opens the file picker and whose second action the folder picker.
    void keysAndScreenReaderOpenThePickers_data()
    {
        QTest::addColumn<int>("key"); // 0: a screen reader's action instead
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("folder");
        QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << QString() << false;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << QString() << false;
        QTest::newRow("Space") << int(Qt::Key_Space) << 0 << QString() << false;
        QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << QString() << true;
        QTest::newRow("press action") << 0 << 0 << QAccessibleActionInterface::pressAction() << false;
        QTest::newRow("folder action") << 0 << 0 << QStringLiteral("选择文件夹") << true;
    }
    void keysAndScreenReaderOpenThePickers()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, action);
        QFETCH(bool, folder);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("held.txt"));
        QFile touch(file);
        QVERIFY(touch.open(QIODevice::WriteOnly));
        touch.close();
        const QString target = folder ? QDir(dir.path()).absolutePath() : file;

        QWidget window;
        auto *before = new QLineEdit(&window);
        auto *zone = new DropZone(&window);
        zone->move(0, 40);
        zone->resize(zone->sizeHint());
        window.resize(400, 260);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(window.focusWidget(), zone);

        QAccessibleInterface *iface = krtest::accessibleOf(zone);
        QCOMPARE(iface->role(), QAccessible::Button);
        QVERIFY(!iface->text(QAccessible::Name).trimmed().isEmpty());
        QVERIFY(iface->text(QAccessible::Description).contains(QStringLiteral("Shift+回车选择文件夹")));
        QVERIFY(iface->state().focusable);

        QSignalSpy dropped(zone, &DropZone::filesDropped);
        bool folderPicker = !folder;
        QString openedIn, typedAtOpen;
        krtest::whenModal<QFileDialog>([&](QFileDialog *dialog) {
            folderPicker = dialog->fileMode() == QFileDialog::Directory;
            // The picker opens in a folder that exists with nothing typed in, though this
            // machine has no desktop folder.
            openedIn = dialog->directory().absolutePath();
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            typedAtOpen = name ? name->text() : QStringLiteral("(no name field)");
            // As a keyboard user does: the whole path typed into the name field, then Enter. The
            // field is written directly, as the dialog's own selectFile() leaves it alone once it
            // has the focus, which the dialog gives it whenever its window is activated.
            if (name)
                name->setText(QDir::toNativeSeparators(target));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        // A complaint of the dialog (a name it cannot find) fails the row instead of waiting on
        // the box for ever: the box and the picker are closed and the complaint is shown.
        QString complaint;
        QPointer<QTimer> boxWatch = krtest::whenModal<QMessageBox>([&](QMessageBox *box) {
            complaint = box->text();
            auto *picker = qobject_cast<QFileDialog *>(box->parentWidget());
            box->reject();
            if (picker)
                QTimer::singleShot(0, picker, &QDialog::reject);
        });
        if (key)
            QTest::keyClick(zone, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        else
            QVERIFY(krtest::doAccessibleAction(zone, action));
        QTRY_VERIFY2(dropped.count() == 1 || !complaint.isEmpty(), "the picker is still open");
        QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
        delete boxWatch;
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(folderPicker, folder);
        QVERIFY2(QFileInfo(openedIn).isDir(), qPrintable(openedIn));
        QCOMPARE(typedAtOpen, QString());
        QCOMPARE(QDir::cleanPath(dropped.first().first().toStringList().value(0)), QDir::cleanPath(target));
    }

    // A screen reader's action returns at once and the picker opens after it, as a button's
    // press does: run inside the action, the modal picker would hold the screen reader's call
    // until it closed.
    void actionsReturnBeforeThePickerOpens_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("press") << QAccessibleActionInterface::pressAction();
        QTest::newRow("folder") << QStringLiteral("选择文件夹");
    }
    void actionsReturnBeforeThePickerOpens()
    {
        QFETCH(QString, action);
        DropZone zone;
        zone.resize(zone.sizeHint());
        zone.show();
        QVERIFY(QTest::qWaitForWindowExposed(&zone));
        QSignalSpy dropped(&zone, &DropZone::filesDropped);
        bool returned = false;
        bool openedDuringTheAction = false;
        bool opened = false;
        QPointer<QTimer> watch = krtest::whenModal<QFileDialog>([&](QFileDialog *dialog) {
            opened = true;
            openedDuringTheAction = !returned;
            dialog->reject();
        });
        QVERIFY(krtest::doAccessibleAction(&zone, action));
        returned = true;
        QTRY_VERIFY(opened);
        delete watch;
        QVERIFY(!openedDuringTheAction);
        QCOMPARE(dropped.count(), 0);
    }

    // Ctrl+V takes the paths on the clipboard as a drop would: file URLs, or text with one full
    // path a line (quoted as the shell copies them, or file URLs); other lines are skipped.
    void pastedPaths_data()
    {
        const QString base = QDir::fromNativeSeparators(QDir::tempPath());
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<QUrl>>("urls"); // used when not empty
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QList<int>>("skipped"); // {skipped, taken} when told, else empty
        QTest::newRow("lines, quoted, CRLF")
            << QStringLiteral("\"%1/a b.txt\"\r\n%1/c\r\n\r\n").arg(base) << QList<QUrl>{}
            << QStringList{base + QStringLiteral("/a b.txt"), base + QStringLiteral("/c")} << QList<int>{};
        QTest::newRow("native separators") << QDir::toNativeSeparators(base + QStringLiteral("/w.txt")) << QList<QUrl>{}
                                           << QStringList{base + QStringLiteral("/w.txt")} << QList<int>{};
        QTest::newRow("file url text") << QUrl::fromLocalFile(base + QStringLiteral("/x y.txt")).toString()
                                       << QList<QUrl>{} << QStringList{base + QStringLiteral("/x y.txt")}
                                       << QList<int>{};
        QTest::newRow("relative and web lines skipped")
            << QStringLiteral("notes.txt\nhttps://example.org/x\n%1/y").arg(base) << QList<QUrl>{}
            << QStringList{base + QStringLiteral("/y")} << QList<int>{2, 1};
        // "Copy as path" quotes the name; what is inside the quotes is the name, blank and period too.
        QTest::newRow("quoted, trailing blank")
            << QStringLiteral("\"%1\"\r\n").arg(QDir::toNativeSeparators(base + QStringLiteral("/b "))) << QList<QUrl>{}
            << QStringList{base + QStringLiteral("/b ")} << QList<int>{};
        QTest::newRow("quoted, trailing period")
            << QStringLiteral("\"%1\"").arg(QDir::toNativeSeparators(base + QStringLiteral("/a."))) << QList<QUrl>{}
            << QStringList{base + QStringLiteral("/a.")} << QList<int>{};
        QTest::newRow("unquoted, a blank typed at the end")
            << QDir::toNativeSeparators(base + QStringLiteral("/b  ")) << QList<QUrl>{}
            << QStringList{base + QStringLiteral("/b")} << QList<int>{};
        QTest::newRow("device form") << QStringLiteral("\\\\.\\C:\\x\\a.\n\\\\.\\UNC\\server\\share\\b ")
                                     << QList<QUrl>{}
                                     << QStringList{QStringLiteral("C:/x/a."), QStringLiteral("//server/share/b")}
                                     << QList<int>{};
        QTest::newRow("rooted, drive-relative and the system's own form skipped")
            << QStringLiteral("\\x\\a.\nC:x\n\\??\\C:\\x\\a\n\"\\\\.\\C:\\x\\a.\"") << QList<QUrl>{}
            << QStringList{QStringLiteral("C:/x/a.")} << QList<int>{3, 1};
        QTest::newRow("a control character")
            << base + QStringLiteral("/a\tb") << QList<QUrl>{} << QStringList{} << QList<int>{1, 0};
        QTest::newRow("no path at all") << QStringLiteral("hello world") << QList<QUrl>{} << QStringList{}
                                        << QList<int>{1, 0};
        QTest::newRow("nothing") << QString() << QList<QUrl>{} << QStringList{} << QList<int>{0, 0};
        QTest::newRow("urls") << QString()
                              << QList<QUrl>{QUrl::fromLocalFile(base + QStringLiteral("/u")),
                                             QUrl(QStringLiteral("https://example.org/z"))}
                              << QStringList{base + QStringLiteral("/u")} << QList<int>{1, 1};
        // A '#' or '?' of a name is escaped in a file's address; unescaped, the address names
        // another file (its fragment or query left out), and is skipped as the text intake does.
        QTest::newRow("urls with an unescaped # or ?")
            << QString()
            << QList<QUrl>{QUrl(QStringLiteral("file://%1/a#b").arg(base)),
                           QUrl(QStringLiteral("file://%1/c?d").arg(base)),
                           QUrl::fromLocalFile(base + QStringLiteral("/e#f?g"))}
            << QStringList{base + QStringLiteral("/e#f?g")} << QList<int>{2, 1};
    }
    void pastedPaths()
    {
        QFETCH(QString, text);
        QFETCH(QList<QUrl>, urls);
        QFETCH(QStringList, paths);
        QFETCH(QList<int>, skipped);
        auto *mime = new QMimeData;
        if (!urls.isEmpty())
            mime->setUrls(urls);
        else if (!text.isNull())
            mime->setText(text);
        QGuiApplication::clipboard()->setMimeData(mime);
        DropZone zone;
        zone.resize(zone.sizeHint());
        zone.show();
        QSignalSpy dropped(&zone, &DropZone::filesDropped);
        QList<QList<int>> told;
        QList<RefusedPaste> refused;
        connect(&zone, &DropZone::pasteSkipped, this, [&](int skip, int take, const QList<RefusedPaste> &lines) {
            told.append({skip, take});
            refused = lines;
        });
        QTest::keyClick(&zone, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(dropped.count(), paths.isEmpty() ? 0 : 1);
        if (!paths.isEmpty())
            QCOMPARE(dropped.first().first().toStringList(), paths);
        QCOMPARE(told.size(), skipped.isEmpty() ? 0 : 1);
        if (skipped.isEmpty())
            return;
        QCOMPARE(told.first(), skipped);
        // Each skipped line is named, with why.
        QCOMPARE(refused.size(), skipped.first());
        for (const RefusedPaste &line : std::as_const(refused))
            QVERIFY2(!line.line.isEmpty() && !line.reason.isEmpty(), qPrintable(line.line));
    }

    void payloads_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("files and a folder, in order")
            << QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/b/one.txt")), QUrl::fromLocalFile(QStringLiteral("/a")),
                           QUrl::fromLocalFile(QStringLiteral("/b/two words.txt"))}
            << true
            << QStringList{QStringLiteral("/b/one.txt"), QStringLiteral("/a"), QStringLiteral("/b/two words.txt")};
        QTest::newRow("web links among files")
            << QList<QUrl>{QUrl(QStringLiteral("https://example.org/x")),
                           QUrl::fromLocalFile(QStringLiteral("/c/d.log")), QUrl(QStringLiteral("ftp://example.org/y"))}
            << true << QStringList{QStringLiteral("/c/d.log")};
        QTest::newRow("duplicates kept") << QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/e")),
                                                        QUrl::fromLocalFile(QStringLiteral("/e"))}
                                         << true << QStringList{QStringLiteral("/e"), QStringLiteral("/e")};
        QTest::newRow("web links only") << QList<QUrl>{QUrl(QStringLiteral("https://example.org/x"))} << false
                                        << QStringList{};
        QTest::newRow("no urls") << QList<QUrl>{} << false << QStringList{};
    }

    void payloads()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(bool, accepted);
        QFETCH(QStringList, paths);
        DropZone zone;
        zone.resize(zone.sizeHint());
        QSignalSpy dropped(&zone, &DropZone::filesDropped);
        QSignalSpy tooMany(&zone, &DropZone::tooManyFiles);
        const std::unique_ptr<QMimeData> mime(mimeOf(urls));
        QCOMPARE(zone.acceptsMime(mime.get()), accepted);
        QCOMPARE(zone.extractLocalPaths(mime.get()), paths);
        QCOMPARE(drop(zone, mime.get()), accepted);
        QCOMPARE(dropped.count(), accepted ? 1 : 0);
        if (accepted)
            QCOMPARE(dropped.first().first().toStringList(), paths);
        QCOMPARE(tooMany.count(), 0);
        QCOMPARE(zone.property("state").toString(), QStringLiteral("idle"));
    }

    // The layouts size the zone the same whatever it shows or holds.
    void sizeHintsAreFixed_data()
    {
        QTest::addColumn<int>("maxFiles");
        QTest::addColumn<int>("dropped");
        QTest::addColumn<bool>("dragOver");
        QTest::newRow("idle") << 50 << 0 << false;
        QTest::newRow("drag over") << 50 << 0 << true;
        QTest::newRow("drag over, maximum 1") << 1 << 0 << true;
        QTest::newRow("after a drop cut at the maximum") << 3 << 7 << false;
        QTest::newRow("drag over after a drop") << 200 << 60 << true;
    }
    void sizeHintsAreFixed()
    {
        QFETCH(int, maxFiles);
        QFETCH(int, dropped);
        QFETCH(bool, dragOver);
        DropZone zone;
        zone.setMaxFiles(maxFiles);
        zone.resize(zone.sizeHint());
        if (dropped > 0) {
            const std::unique_ptr<QMimeData> mime(mimeOf(localFiles(dropped)));
            QVERIFY(drop(zone, mime.get()));
        }
        const std::unique_ptr<QMimeData> hovering(mimeOf(localFiles(1)));
        if (dragOver) {
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, hovering.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&zone, &enter);
        }
        QCOMPARE(zone.property("state").toString(), dragOver ? QStringLiteral("dragover") : QStringLiteral("idle"));
        QCOMPARE(zone.sizeHint(), QSize(360, 200));
        QCOMPARE(zone.minimumSizeHint(), QSize(200, 140));
    }

    void plainTextIsRefused()
    {
        DropZone zone;
        QMimeData mime;
        mime.setText(QStringLiteral("/just/text"));
        QVERIFY(!zone.acceptsMime(&mime));
        QVERIFY(!zone.acceptsMime(nullptr));
        QVERIFY(zone.extractLocalPaths(nullptr).isEmpty());
    }

    void moreThanTheMaximum_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("offered");
        QTest::newRow("51 of 50") << 50 << 51;
        QTest::newRow("50 of 50") << 50 << 50;
        QTest::newRow("3 of 1") << 1 << 3;
    }

    void moreThanTheMaximum()
    {
        QFETCH(int, maximum);
        QFETCH(int, offered);
        DropZone zone;
        zone.resize(zone.sizeHint());
        zone.setMaxFiles(maximum);
        QSignalSpy dropped(&zone, &DropZone::filesDropped);
        QSignalSpy tooMany(&zone, &DropZone::tooManyFiles);
        const std::unique_ptr<QMimeData> mime(mimeOf(localFiles(offered)));
        QVERIFY(drop(zone, mime.get()));
        QCOMPARE(dropped.count(), 1);
        const QStringList paths = dropped.first().first().toStringList();
        QCOMPARE(paths.size(), qMin(maximum, offered));
        QCOMPARE(paths.first(), QStringLiteral("/data/file-1.txt"));
        QCOMPARE(paths.last(), QStringLiteral("/data/file-%1.txt").arg(qMin(maximum, offered)));
        if (offered > maximum) {
            QCOMPARE(tooMany.count(), 1);
            QCOMPARE(tooMany.first().at(0).toInt(), offered);
            QCOMPARE(tooMany.first().at(1).toInt(), maximum);
        } else {
            QCOMPARE(tooMany.count(), 0);
        }
    }

    void hintFollowsTheMaximum()
    {
        DropZone zone;
        QSignalSpy changed(&zone, &DropZone::maxFilesChanged);
        QCOMPARE(zone.maxFiles(), 50);
        QCOMPARE(hint(zone), QStringLiteral("点击选择 · 右键文件夹 · 支持批量(最多 50 个)"));
        zone.setMaxFiles(0);
        QCOMPARE(zone.maxFiles(), 1);
        QCOMPARE(hint(zone), QStringLiteral("点击选择 · 右键文件夹 · 支持批量(最多 1 个)"));
        zone.setMaxFiles(-3);
        QCOMPARE(zone.maxFiles(), 1);
        QCOMPARE(changed.count(), 1);
        QVERIFY(zone.setProperty("maxFiles", 7));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.last().first().toInt(), 7);
        QCOMPARE(hint(zone), QStringLiteral("点击选择 · 右键文件夹 · 支持批量(最多 7 个)"));
        zone.setHintText(QStringLiteral("自定义提示"));
        zone.setMaxFiles(9);
        QCOMPARE(hint(zone), QStringLiteral("自定义提示"));
        zone.setPrimaryText(QStringLiteral("拖到这里"));
        QCOMPARE(zone.findChild<QLabel *>(QStringLiteral("dropzone-primary"))->text(), QStringLiteral("拖到这里"));
    }

    void statesLook_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void statesLook()
    {
        QFETCH(bool, dark);
        Singleton<SettingsService>::instance().setThemeMode(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        QCOMPARE(theme::isDarkMode(), dark);
        // The palette behind the transparent zone, as on the page.
        theme::applyToApplication();
        // On the window's background, at about the size the file unlocker page gives it.
        QWidget page;
        page.setObjectName(QStringLiteral("page"));
        page.setStyleSheet(QStringLiteral("QWidget#page { background: %1; }").arg(QLatin1String(theme::bgWindow())));
        page.setAttribute(Qt::WA_StyledBackground);
        page.resize(860, 170);
        DropZone zone(&page);
        zone.setGeometry(24, 20, 812, 130);
        // Away from the pointer, which would otherwise give it the hover look.
        QCursor::setPos(0, 0);
        page.move(300, 300);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QColor accent = theme::fromHex(theme::accent());
        const QColor slate = theme::fromHex(theme::slate300());
        const QColor accentLight = theme::fromHex(theme::accentLight());
        // The dashed border's top edge: a dash starts at the straight part after the corner.
        const auto borderHas = [&zone](const QColor &colour) {
            const QImage image = zone.grab().toImage();
            for (int x = 10; x < image.width() - 10; ++x)
                if (image.pixelColor(x, 0) == colour || image.pixelColor(x, 1) == colour)
                    return true;
            return false;
        };
        const auto centre = [&zone] {
            const QImage image = zone.grab().toImage();
            return image.pixelColor(8, image.height() / 2);
        };
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // The only control of the window takes the focus when it is shown.
        zone.clearFocus();
        page.grab().save(QDir::temp().filePath(QStringLiteral("dropzone-%1-idle.png").arg(look)));
        QCOMPARE(zone.property("state").toString(), QStringLiteral("idle"));
        QVERIFY(borderHas(slate));
        QVERIFY(centre() != accentLight);

        // The keyboard focus: a solid accent frame, no dash of the idle colour left.
        zone.setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(zone.hasFocus());
        QVERIFY(borderHas(accent));
        QVERIFY(!borderHas(slate));
        QCOMPARE(centre(), accentLight);
        page.grab().save(QDir::temp().filePath(QStringLiteral("dropzone-%1-focus.png").arg(look)));
        zone.clearFocus();
        QVERIFY(borderHas(slate));

        const std::unique_ptr<QMimeData> mime(mimeOf(localFiles(1)));
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&zone, &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(zone.property("state").toString(), QStringLiteral("dragover"));
        QVERIFY(borderHas(accent));
        QCOMPARE(centre(), accentLight);

        // The looks, for whoever reviews them: <test's temporary folder>/dropzone-<look>-<state>.png.
        page.grab().save(QDir::temp().filePath(QStringLiteral("dropzone-%1-dragover.png").arg(look)));

        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(&zone, &leave);
        QCOMPARE(zone.property("state").toString(), QStringLiteral("idle"));
        QVERIFY(borderHas(slate));
    }
};

QTEST_MAIN(TestDropZone)
#include "tst_dropzone.moc"
