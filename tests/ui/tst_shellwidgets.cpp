// The shared widgets at a fractional screen scale (1.5), offscreen: tinted icons, the switch,
// whole-row hover and its long cells and their tips, the eliding label, the tool-tip fix, the
// page header's key chips and the hover-icon button.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>
#include <QToolTip>

#include "appcore/settingsservice.h"
#include "ui/theme/theme.h"
#include "ui/widgets/datatablestyle.h"
#include "ui/widgets/elidinglabel.h"
#include "ui/widgets/hovericonbutton.h"
#include "ui/widgets/iconhelper.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/rowhoverfilter.h"
#include "ui/widgets/toggleswitch.h"
#include "ui/widgets/tooltipfix.h"

using namespace kelvoranth;

namespace {

// Counts the paints of a whole viewport. The view itself repaints the cells it hovers (small
// rectangles); the row-hover filter repaints the whole viewport, and only that is counted.
class PaintCounter : public QObject
{
public:
    // A test sets this back to zero once the first paints are over, so it can compare absolute
    // counts afterwards.
    int paints = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The type check has to come first, because the cast to QPaintEvent is valid only for a
        // paint event. The watched object must be a widget, since it is cast without a check.
        if (event->type() == QEvent::Paint &&
            static_cast<QPaintEvent *>(event)->rect() == static_cast<QWidget *>(watched)->rect())
            ++paints;
        // Returning false lets the event travel on, so the viewport still paints itself while it
        // is being counted.
        return false;
    }
};

// Works through posted events such as repaint requests. One pass may post new events, for example
// an update() made by a handler, hence several passes. Tests call it before checking that
// something did not happen.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Sends a move with no button held straight to the viewport. sendEvent() returns after the filters
// and the handler have run, so a caller can read the hovered row at once, while the repaint may
// still be queued.
void moveTo(QWidget *viewport, const QPoint &point)
{
    QMouseEvent move(QEvent::MouseMove, point, viewport->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
}

// Leftmost device pixel of a row that is (nearly) white, in logical pixels.
double firstWhiteX(const QImage &image, int logicalY, double ratio)
{
    // The row is given in logical pixels and the image is in device pixels: row 14 at ratio 1.5 is
    // device row 21.
    const int y = int(logicalY * ratio);
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // A little below 255 still counts as white, so slight blending does not hide the knob.
        if (c.red() > 245 && c.green() > 245 && c.blue() > 245)
            return x / ratio;
    }
    // No white at all gives -1, which is more than one pixel from both expected positions, 5 and
    // 23, so the caller's check fails.
    return -1;
}

} // namespace

// QtTest runs each private slot as a test of its own, except init(), and calls a slot named with
// _data first to fill the rows for the test of that name. The widgets are built inside each slot,
// so only application-wide state, such as the theme mode and the visible tool tip, passes from one
// test to another.
class TestShellWidgets : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before every test function and every data row, so a theme mode set earlier
    // cannot leak into the colour checks.
    void init() { Singleton<SettingsService>::instance().setThemeMode(QStringLiteral("light")); }

    void iconIsRenderedForTheScreenRatio()
    {
        const QColor tint(0x00, 0x78, 0xD4);
        const QPixmap pixmap = utils::IconHelper::pixmap(QStringLiteral("chrome/close.svg"), tint, 16);
        QCOMPARE(pixmap.devicePixelRatio(), 1.5);
        // 16 logical pixels at ratio 1.5 make 24 device pixels. An icon rendered at 16 and scaled
        // up would be blurred.
        QCOMPARE(pixmap.size(), QSize(24, 24));
        // The two strokes cross in the middle.
        const QColor centre = pixmap.toImage().pixelColor(12, 12);
        // QColor::rgb() leaves the alpha out, so a half-transparent stroke would pass here; the
        // next check covers that.
        QCOMPARE(centre.rgb(), tint.rgb());
        QCOMPARE(centre.alpha(), 255);
        // The corner lies outside the strokes and must stay transparent, so the tint colours the
        // drawing and not its background.
        QCOMPARE(pixmap.toImage().pixelColor(0, 0).alpha(), 0);

        const QIcon icon = utils::IconHelper::icon(QStringLiteral("chrome/close.svg"), tint, 16);
        // The icon carries one pixmap, already at the device size, so drawing it at 16 logical
        // pixels needs no rescaling.
        QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(24, 24)});
    }

    void svgWithoutCurrentColorKeepsItsColours()
    {
        // The check mark of the check boxes is white whatever it is asked for.
        const QPixmap pixmap = utils::IconHelper::pixmap(QStringLiteral("misc/check-white.svg"), Qt::red, 16);
        // Red is asked for, so one opaque white pixel is enough to show that the tint was not
        // applied. Both loops stop at the first one found.
        const QImage image = pixmap.toImage();
        bool white = false;
        for (int x = 0; x < image.width() && !white; ++x)
            for (int y = 0; y < image.height() && !white; ++y)
                white = image.pixelColor(x, y) == QColor(Qt::white);
        QVERIFY(white);
    }

    void missingIconWarnsAndGivesNothing()
    {
        // The expected warning has to be announced before the call that gives it. Each
        // announcement covers one message and the test fails if it never comes, so the pair shows
        // that the second lookup warns again.
        QTest::ignoreMessage(QtWarningMsg, "IconHelper: 找不到 :/icons/nav/no-such-icon.svg");
        QVERIFY(utils::IconHelper::pixmap(QStringLiteral("nav/no-such-icon.svg"), Qt::black, 16).isNull());
        QTest::ignoreMessage(QtWarningMsg, "IconHelper: 找不到 :/icons/nav/no-such-icon.svg");
        QVERIFY(utils::IconHelper::icon(QStringLiteral("nav/no-such-icon.svg"), Qt::black, 16).isNull());
    }

    void appLogoHasSixSizes()
    {
        const QIcon icon = utils::IconHelper::appLogoIcon();
        QList<int> widths;
        for (const QSize &size : icon.availableSizes())
            widths << size.width();
        // The comparison includes the order, so the sizes have to be reported from smallest to
        // largest.
        QCOMPARE(widths, (QList<int>{16, 32, 48, 64, 128, 256}));
    }

    // The knob's left edge is in logical pixels from the widget's left edge. The unchecked 5 is
    // the three-pixel margin plus two pixels inside the track.
    void switchKnob_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<int>("knobLeft");
        QTest::newRow("checked") << true << 23;
        QTest::newRow("unchecked") << false << 5;
    }

    void switchKnob()
    {
        QFETCH(bool, checked);
        QFETCH(int, knobLeft);
        // The switch is never shown or put in a layout here, so the size checked next has to be
        // set by the widget itself.
        ToggleSwitch toggle;
        // A track of 40 by 22 with three pixels around it for the focus ring.
        QCOMPARE(toggle.size(), QSize(46, 28));
        QCOMPARE(toggle.sizeHint(), QSize(46, 28));
        QVERIFY(toggle.isCheckable());
        toggle.setChecked(checked);
        // The grab follows setChecked() directly, with no event loop in between, so the knob must
        // already stand at its final place. The pixmap carries the ratio 1.5, which the sampling
        // below has to apply.
        const QPixmap shot = toggle.grab();
        const QImage image = shot.toImage();
        // Antialiased edges blend, so the first fully white pixel is within a pixel.
        QVERIFY2(qAbs(firstWhiteX(image, 14, shot.devicePixelRatio()) - knobLeft) <= 1.0,
                 qPrintable(QString::number(firstWhiteX(image, 14, shot.devicePixelRatio()))));
        // The track's colour beside the knob.
        const int trackX = int((checked ? 9 : 37) * shot.devicePixelRatio());
        // The sample is taken on the side the knob has left: x 9 when checked (knob from 23), x 37
        // when unchecked (knob from 5). At ratio 1.5 these are device columns 13 and 55, both in
        // device row 21.
        const QColor track = image.pixelColor(trackX, int(14 * shot.devicePixelRatio()));
        QCOMPARE(track.rgb(), theme::fromHex(checked ? theme::accent() : theme::slate300()).rgb());
    }

    void switchFlipsOnClick()
    {
        ToggleSwitch toggle;
        toggle.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toggle));
        // With no position given, the click lands in the middle of the widget. A new button starts
        // unchecked, so one click must leave it checked.
        QTest::mouseClick(&toggle, Qt::LeftButton);
        QVERIFY(toggle.isChecked());
    }

    void rowHoverRepaintsOnlyOnARowChange()
    {
        QStandardItemModel model(3, 2);
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 2; ++column)
                model.setItem(row, column, new QStandardItem(QStringLiteral("r%1c%2").arg(row).arg(column)));
        QTableView table;
        table.setModel(&model);
        table.resize(400, 300);
        tablestyle::applyDataTableLook(&table);
        // The look installs its delegate on the table, and the test reads it back to see the
        // hovered row. The check after the cast ends the test before a null pointer could be used.
        auto *delegate = dynamic_cast<tablestyle::RowHoverDelegate *>(table.itemDelegate());
        QVERIFY(delegate);
        QCOMPARE(delegate->hoveredRow(), -1);
        // Without tracking, Qt reports moves only while a button is held. The moves below are sent
        // by hand and would arrive anyway, so tracking needs this check of its own.
        QVERIFY(table.hasMouseTracking());
        QVERIFY(table.viewport()->hasMouseTracking());
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        PaintCounter counter;
        // Installed after the window is exposed, and the count is cleared after settling, so the
        // paints of showing the table are left out.
        table.viewport()->installEventFilter(&counter);
        settle();
        counter.paints = 0;

        QWidget *viewport = table.viewport();
        const QRect row0 = table.visualRect(model.index(0, 0));
        // Taken in the second column, so the row must be found from whichever cell the pointer is
        // in.
        const QRect row1 = table.visualRect(model.index(1, 1));
        moveTo(viewport, row0.center());
        QCOMPARE(delegate->hoveredRow(), 0);
        // The hovered row changes during the event, but the repaint is queued, so the count is
        // waited for.
        QTRY_COMPARE(counter.paints, 1);

        // Within the same row, from one cell to the next: nothing to repaint.
        moveTo(viewport, table.visualRect(model.index(0, 1)).center());
        // The count is already 1, so comparing at once would pass even with an unwanted repaint
        // still queued. Settling first gives that repaint time to show up.
        settle();
        QCOMPARE(counter.paints, 1);

        moveTo(viewport, row1.center());
        QCOMPARE(delegate->hoveredRow(), 1);
        QTRY_COMPARE(counter.paints, 2);

        // The empty area below the last row hovers no row.
        moveTo(viewport, QPoint(10, viewport->height() - 5));
        // Going from a row to no row is a change too: the old row has to lose its highlight, which
        // costs one repaint.
        QCOMPARE(delegate->hoveredRow(), -1);
        QTRY_COMPARE(counter.paints, 3);

        // Leaving with no row hovered repaints nothing; with one, once.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(viewport, &leave);
        settle();
        QCOMPARE(counter.paints, 3);
        moveTo(viewport, row0.center());
        QTRY_COMPARE(counter.paints, 4);
        QCoreApplication::sendEvent(viewport, &leave);
        QCOMPARE(delegate->hoveredRow(), -1);
        QTRY_COMPARE(counter.paints, 5);
        // The wait above ends as soon as the count reaches 5; settling again catches a second
        // repaint that comes late.
        settle();
        QCOMPARE(counter.paints, 5);
    }

    // A hovered row of -1 stands for none. The last column says whether the cell may be drawn in
    // the hover state.
    void hoverDelegateMarksOnlyTheHoveredRow_data()
    {
        QTest::addColumn<int>("hovered");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("mouseOver");
        QTest::newRow("hovered row") << 1 << 1 << true;
        QTest::newRow("other row, mouse over it") << 1 << 0 << false;
        QTest::newRow("no row hovered") << -1 << 0 << false;
    }

    void hoverDelegateMarksOnlyTheHoveredRow()
    {
        QFETCH(int, hovered);
        QFETCH(int, row);
        QFETCH(bool, mouseOver);
        // Records the state each cell is painted with.
        struct Probe : tablestyle::RowHoverDelegate {
            // Mutable because the override that writes it is const.
            mutable QStyle::State seen;
            using tablestyle::RowHoverDelegate::RowHoverDelegate;
            void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
            {
                // The base class goes first, so the state is recorded after the delegate has made
                // its change to the option.
                tablestyle::RowHoverDelegate::initStyleOption(option, index);
                seen = option->state;
            }
        } probe;
        QStandardItemModel model(2, 1);
        probe.setHoveredRow(hovered);
        QStyleOptionViewItem option;
        // The flag is set in every case, so the two rows expecting false show that the delegate
        // removes it, and the first shows that it is kept on the hovered row.
        option.state = QStyle::State_Enabled | QStyle::State_MouseOver; // the cell under the mouse
        option.rect = QRect(0, 0, 50, 20);
        QImage target(50, 20, QImage::Format_ARGB32);
        QPainter painter(&target);
        probe.paint(&painter, option, model.index(row, 0));
        QCOMPARE(bool(probe.seen & QStyle::State_MouseOver), mouseOver);
    }

    // Each row is a text far wider than its cell, picked for a way that shortening it could show:
    // narrow glyphs need more characters to fill the cell, line breaks affect the layout, and
    // eliding in the middle needs the end of the text as well as its start.
    void aLongCellLooksAsItsWholeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("elide");
        QTest::newRow("latin") << QString(40000, QLatin1Char('a')) << int(Qt::ElideRight);
        QTest::newRow("narrow glyphs") << QString(40000, QLatin1Char('i')) << int(Qt::ElideRight);
        QTest::newRow("chinese") << QString(20000, QChar(u'剪')) << int(Qt::ElideRight);
        // Each of these characters takes two UTF-16 units, so a cut at an odd position would split
        // one.
        QTest::newRow("pairs across the cut")
            << QString::fromUtf8("\xF0\x9F\x98\x80").repeated(20000) << int(Qt::ElideRight);
        QTest::newRow("lines") << QStringLiteral("first line\nsecond ").repeated(3000) << int(Qt::ElideRight);
        QTest::newRow("elided in the middle")
            << QStringLiteral("ab").repeated(20000) + QStringLiteral("end") << int(Qt::ElideMiddle);
    }

    // The row-hover delegate lays out no more of a cell's text than the cell can show; what it
    // paints is what the whole text paints.
    void aLongCellLooksAsItsWholeText()
    {
        QFETCH(QString, text);
        QFETCH(int, elide);
        QStandardItemModel model(2, 2);
        model.setItem(0, 0, new QStandardItem(QStringLiteral("short")));
        model.setItem(0, 1, new QStandardItem(text));
        // The five extra units shift the text by an odd number. Pairs start at even positions in
        // the cell above and at odd ones here, so a cut at any fixed position would split a pair
        // in one of the two.
        model.setItem(1, 1, new QStandardItem(QStringLiteral("tail ") + text));
        QImage shots[2];
        // Pass 0 keeps the row-hover delegate and pass 1 uses Qt's plain one. Each pass builds a
        // new table, so nothing cached by the first can affect the second.
        for (int whole = 0; whole < 2; ++whole) {
            QTableView table;
            table.setModel(&model);
            tablestyle::applyDataTableLook(&table);
            table.setWordWrap(false);
            table.setTextElideMode(Qt::TextElideMode(elide));
            // Comes after the look, which would otherwise put its own delegate back. The table is
            // the parent, as setItemDelegate() does not take ownership.
            if (whole)
                table.setItemDelegate(new QStyledItemDelegate(&table));
            table.resize(520, 160);
            table.setColumnWidth(0, 80);
            table.setColumnWidth(1, 400);
            shots[whole] = table.grab().toImage();
        }
        // The comparison is exact, so an ellipsis that moves by a single pixel fails it.
        QCOMPARE(shots[0], shots[1]);
    }

    void toolTipFixIsIdempotent()
    {
        QWidget root;
        root.setStyleSheet(QStringLiteral("QWidget { color: red; }"));
        auto *plain = new QLabel(&root);
        auto *own = new QLabel(&root);
        own->setStyleSheet(QStringLiteral("QToolTip { color: blue; }"));
        // The widget in between has no style sheet of its own, so the fix must search the whole
        // tree and not stop at a bare parent.
        auto *nested = new QLabel(new QWidget(&root));
        nested->setStyleSheet(QStringLiteral("QLabel { color: green; }"));
        // Style sheets are compared as plain strings, so spacing and order count here as well as
        // the values.
        const QString rule = QStringLiteral("QToolTip { background-color: #0F172A; color: #F8FAFC; border: none; "
                                            "border-radius: 6px; padding: 6px 10px; }");

        applyToolTipFix(&root);
        QCOMPARE(root.styleSheet(), QStringLiteral("QWidget { color: red; }") + rule);
        QCOMPARE(nested->styleSheet(), QStringLiteral("QLabel { color: green; }") + rule);
        // A widget without a style sheet is left without one, and one that already has a QToolTip
        // rule keeps its own.
        QVERIFY(plain->styleSheet().isEmpty());
        QCOMPARE(own->styleSheet(), QStringLiteral("QToolTip { color: blue; }"));

        // The first run left a QToolTip rule in both sheets, so a second run must find it and add
        // nothing.
        applyToolTipFix(&root);
        QCOMPARE(root.styleSheet(), QStringLiteral("QWidget { color: red; }") + rule);
        QCOMPARE(nested->styleSheet(), QStringLiteral("QLabel { color: green; }") + rule);
        // A null root must be accepted; returning without a crash is all that is asked.
        applyToolTipFix(nullptr);
    }

    void keyChipsStandBeforeTheStretch()
    {
        PanelHeader header(QStringLiteral("进程管理"), QStringLiteral("实时进程列表"));
        QCOMPARE(header.height(), 96);
        header.appendKbd(QStringLiteral("Ctrl+F"));
        header.appendKbd(QStringLiteral("F5"));
        // Picks the second label in child order, so it depends on the header creating its title
        // before its subtitle.
        auto *subtitle = header.findChildren<QLabel *>().at(1);
        auto *row = qobject_cast<QHBoxLayout *>(subtitle->parentWidget()->layout());
        QVERIFY(row);
        // Subtitle, two chips and the stretch. Each chip goes in just before the stretch, which
        // keeps the chips in the order of the calls and next to the subtitle.
        QCOMPARE(row->count(), 4);
        QCOMPARE(qobject_cast<QLabel *>(row->itemAt(0)->widget())->text(), QStringLiteral("实时进程列表"));
        QCOMPARE(qobject_cast<QLabel *>(row->itemAt(1)->widget())->text(), QStringLiteral("Ctrl+F"));
        QCOMPARE(qobject_cast<QLabel *>(row->itemAt(2)->widget())->text(), QStringLiteral("F5"));
        QVERIFY(row->itemAt(3)->spacerItem());
        header.setSubtitle(QStringLiteral("新"));
        // Read through the pointer taken earlier, so the header has to change the existing label
        // and not replace it.
        QCOMPARE(subtitle->text(), QStringLiteral("新"));
    }

    // A table that appears under a resting pointer gets hover events and no mouse move; the
    // view then paints the row background of the cell under the pointer in the hover state. So
    // does a view whose rows moved under a resting pointer (its hovered cell follows the item).
    // Either way a row is hovered as a whole or not at all.
    void hoverIsTheWholeRowOrNothing_data()
    {
        QTest::addColumn<bool>("sortAfterwards");
        QTest::addColumn<int>("hoveredRow");
        QTest::newRow("appears under a resting pointer") << false << 1;
        // The item under the pointer moves to row 0 but the pointer stays over row 1, so the row
        // expected to be lit is still 1.
        QTest::newRow("rows sorted under a resting pointer") << true << 1;
    }

    void hoverIsTheWholeRowOrNothing()
    {
        QFETCH(bool, sortAfterwards);
        QFETCH(int, hoveredRow);
        QStandardItemModel model(2, 2);
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 2; ++column)
                model.setItem(row, column,
                              new QStandardItem(QStringLiteral("%1%2").arg(QChar(u'a' + row)).arg(column)));
        QTableView table;
        table.setModel(&model);
        tablestyle::applyDataTableLook(&table);
        table.setAlternatingRowColors(true);
        table.resize(400, 200);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QWidget *viewport = table.viewport();
        const QPoint point = table.visualRect(model.index(1, 0)).center();
        // Only a hover event is sent, never a mouse move, so the highlight cannot depend on having
        // seen a move. The old position lies outside the viewport, as for a pointer just entering.
        QHoverEvent enter(QEvent::HoverEnter, point, viewport->mapToGlobal(point), QPointF(-1, -1));
        QCoreApplication::sendEvent(viewport, &enter);
        if (sortAfterwards)
            model.sort(0, Qt::DescendingOrder); // the hovered item moves to row 0
        settle();
        const QImage image = viewport->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        // A pixel of the cell's background: its right edge, clear of the text.
        const auto background = [&](int row, int column) {
            // Looks the cell up again after any sort. The position is logical and is scaled to the
            // device pixels of the grab.
            const QRect cell = table.visualRect(model.index(row, column));
            return image.pixelColor(int((cell.right() - 3) * ratio), int(cell.center().y() * ratio));
        };
        // Checks both rows, so a highlight limited to one cell is caught in whichever row it
        // appears.
        for (int row = 0; row < 2; ++row)
            QVERIFY2(background(row, 0) == background(row, 1),
                     qPrintable(QStringLiteral("row %1: %2 beside %3")
                                    .arg(row)
                                    .arg(background(row, 0).name(), background(row, 1).name())));
        QCOMPARE(background(hoveredRow, 1), theme::fromHex(theme::bgHover()));
        // With two rows, 1 - hoveredRow is the other one, which must not be lit.
        QVERIFY(background(1 - hoveredRow, 1) != theme::fromHex(theme::bgHover()));
    }

    // A cell too narrow for its text shows it elided; its tip then holds the whole text,
    // followed by the model's own tip. A cell whose text fits keeps the model's tip alone.
    void elidedCellTipHoldsTheWholeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("modelTip");
        QTest::addColumn<QString>("expected");
        const QString path = QStringLiteral("C:\\Program Files\\Nimbus Studio 2024\\Nimbus Studio\\bin");
        QTest::newRow("fits, no tip") << "24.1"
                                      << ""
                                      << "";
        QTest::newRow("fits, the model's tip") << "24.1"
                                               << "版本"
                                               << "版本";
        QTest::newRow("elided") << path << "" << path;
        QTest::newRow("elided, the model's tip after it")
            << path << "注册表 · NimbusStudio" << path + "\n注册表 · NimbusStudio";
        // When both texts are equal the tip shows the text once, not twice on two lines.
        QTest::newRow("elided, the model's tip is its text") << path << path << path;
    }

    void elidedCellTipHoldsTheWholeText()
    {
        QFETCH(QString, text);
        QFETCH(QString, modelTip);
        QFETCH(QString, expected);
        QStandardItemModel model(1, 2);
        auto *item = new QStandardItem(text);
        // An empty tip is not set at all, so the item has no tip data in those cases.
        if (!modelTip.isEmpty())
            item->setToolTip(modelTip);
        model.setItem(0, 0, item);
        QTableView table;
        table.setModel(&model);
        tablestyle::applyDataTableLook(&table);
        table.setWordWrap(false);
        table.setTextElideMode(Qt::ElideMiddle);
        table.setColumnWidth(0, 120);
        table.resize(400, 200);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        // The tip belongs to the whole application and may take a moment to go, so one left by an
        // earlier case has to be gone before this one is judged.
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        QWidget *viewport = table.viewport();
        const QPoint point = table.visualRect(model.index(0, 0)).center();
        // This is the event Qt sends once the pointer has rested; sending it directly skips that
        // delay.
        QHelpEvent help(QEvent::ToolTip, point, viewport->mapToGlobal(point));
        QCoreApplication::sendEvent(viewport, &help);
        if (expected.isEmpty()) {
            QVERIFY(!QToolTip::isVisible());
        } else {
            QTRY_VERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), expected);
        }
        QToolTip::hideText();
    }

    // A one-line label short of room for its text draws it smaller, down to its smallest size,
    // then elides it; its tip then holds the whole text, and text() stays the whole text.
    void elidingLabel_data()
    {
        // At 0.8 the 20-pixel font needs about 16 pixels, which is above the limit of 13, so it
        // shrinks and fits. At 0.4 it would need about 8, so it stops at 13 and is elided. A
        // smallest size of 0 turns shrinking off, so 0.6 is elided at full size.
        QTest::addColumn<double>("room"); // of the text's width at the label's own size
        QTest::addColumn<int>("smallest");
        QTest::addColumn<bool>("elided");
        QTest::addColumn<bool>("smaller");
        QTest::newRow("room for all") << 1.2 << 0 << false << false;
        QTest::newRow("too narrow") << 0.6 << 0 << true << false;
        QTest::newRow("drawn smaller") << 0.8 << 13 << false << true;
        QTest::newRow("too narrow at the smallest size") << 0.4 << 13 << true << true;
    }

    void elidingLabel()
    {
        QFETCH(double, room);
        QFETCH(int, smallest);
        QFETCH(bool, elided);
        QFETCH(bool, smaller);
        const QString text = QStringLiteral("● Restart Manager 会话已开启");
        ElidingLabel label(text);
        label.setStyleSheet(QStringLiteral("font-size: 20px;"));
        label.setSmallestFontPixels(smallest);
        // The style sheet's font reaches the label only when it is polished. Without this the
        // width below would be measured in the default font and the room fractions would be wrong.
        label.ensurePolished();
        const int whole = QFontMetrics(label.font()).horizontalAdvance(text);
        label.resize(int(whole * room), 40);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        QCOMPARE(label.text(), text);
        QCOMPARE(label.isElided(), elided);
        QCOMPARE(label.shownFont().pixelSize() < 20, smaller);
        if (elided) {
            // The ellipsis is the single character U+2026 and stands at the end, so the start of
            // the text is what stays readable.
            QVERIFY(label.shownText().endsWith(QChar(0x2026)));
            QVERIFY(label.shownText().size() < text.size());
        } else {
            QCOMPARE(label.shownText(), text);
        }
        // A plain QLabel asks for the width of its whole text. This one must ask for far less, or
        // a layout could never make it narrow enough to elide.
        QVERIFY(label.minimumSizeHint().width() < whole / 2);
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), label.mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(&label, &help);
        if (elided) {
            QTRY_VERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), text);
        } else {
            QVERIFY(!QToolTip::isVisible());
        }
        QToolTip::hideText();
        // Given its own tip, the label shows the whole text first.
        label.setToolTip(QStringLiteral("会话说明"));
        // When the text is elided the label's own tip follows on a new line; when everything is
        // visible it stands alone.
        QCOMPARE(label.shownToolTip(), elided ? text + QStringLiteral("\n会话说明") : QStringLiteral("会话说明"));
    }

    // A disabled switch is drawn faded and takes the ordinary pointer.
    void disabledSwitchLooksDisabled()
    {
        ToggleSwitch toggle;
        toggle.setChecked(true);
        // Taken before disabling, as the reference for the faded picture.
        const QImage enabled = toggle.grab().toImage();
        QCOMPARE(toggle.cursor().shape(), Qt::PointingHandCursor);
        toggle.setEnabled(false);
        const QImage disabled = toggle.grab().toImage();
        QCOMPARE(toggle.cursor().shape(), Qt::ArrowCursor);
        // Logical (6, 11) is device pixel (9, 16). The checked knob starts at 23, so this point is
        // on bare track.
        const QPoint track(int(6 * enabled.devicePixelRatio()), int(11 * enabled.devicePixelRatio()));
        QCOMPARE(enabled.pixelColor(track).rgb(), theme::fromHex(theme::accent()).rgb());
        // Faded towards what is behind it.
        QVERIFY(disabled.pixelColor(track).rgb() != enabled.pixelColor(track).rgb());
        toggle.setEnabled(true);
        QCOMPARE(toggle.cursor().shape(), Qt::PointingHandCursor);
    }

    void hoverIconButtonSwapsIcons()
    {
        HoverIconButton button;
        const QIcon normal = utils::IconHelper::icon(QStringLiteral("app/sparkles.svg"), Qt::blue, 14);
        const QIcon hover = utils::IconHelper::icon(QStringLiteral("app/sparkles.svg"), Qt::white, 14);
        // The two icons are only stored here; the one on show is set separately below, and the
        // enter and leave events then swap it.
        button.normalIcon = normal;
        button.hoverIcon = hover;
        button.setIcon(normal);
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QCoreApplication::sendEvent(&button, &enter);
        // Copies of an icon share its cache key, so equal keys mean the very same icon, with no
        // need to compare pixels.
        QCOMPARE(button.icon().cacheKey(), hover.cacheKey());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&button, &leave);
        QCOMPARE(button.icon().cacheKey(), normal.cacheKey());
        // A disabled button keeps its normal icon.
        button.setEnabled(false);
        // Qt still delivers enter events to a disabled widget, so the button itself has to check
        // whether it is enabled.
        QCoreApplication::sendEvent(&button, &enter);
        QCOMPARE(button.icon().cacheKey(), normal.cacheKey());
    }
};

// Written out by hand because the scale factor is read when the application object is created, so
// it must be in the environment before that. The returned value is QtTest's count of failed tests,
// which makes the process exit with a non-zero code on failure.
int main(int argc, char *argv[])
{
    // A fractional ratio, as on a 150 % Windows display.
    qputenv("QT_SCALE_FACTOR", "1.5");
    QApplication app(argc, argv);
    TestShellWidgets test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shellwidgets.moc"
