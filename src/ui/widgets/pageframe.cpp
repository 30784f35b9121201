#include "ui/widgets/pageframe.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <QList>

#include "ui/theme/theme.h"
#include "ui/widgets/datatablestyle.h"
#include "ui/widgets/datatableview.h"
#include "ui/widgets/hovericonbutton.h"
#include "ui/widgets/iconhelper.h"
#include "ui/widgets/pathlabel.h"
#include "ui/widgets/selectedrow.h"
#include "ui/widgets/toggleswitch.h"

namespace kelvoranth {

namespace pageframe {

namespace {

Sheets buildSheets()
{
    const auto c = colour;
    Sheets sheets;
    sheets.page = QStringLiteral("background: %1;").arg(c(theme::bgWindow()));
    // The text colours are the field's palette (theme::setFieldColours), so its placeholder
    // stays readable.
    sheets.searchEdit = QStringLiteral("QLineEdit { background: palette(base); border: 1px solid %1; border-radius: "
                                       "8px; padding: 5px 10px; font-size: 12px; }QLineEdit:focus { "
                                       "border-color: %2; }")
                            .arg(c(theme::slate300()), c(theme::accent()));
    // Focused, the frame turns to the focus ring, one pixel wider on the inside (the padding
    // gives the pixel back, so the text stays where it was).
    sheets.comboBox = QStringLiteral("QComboBox { background: palette(base); border: 1px solid %1; border-radius: 8px; "
                                     "padding: 4px 8px; font-size: 12px; color: %2; }QComboBox:focus { border: 2px "
                                     "solid %3; padding: 3px 7px; }")
                          .arg(c(theme::slate300()), c(theme::textPrimary()), c(theme::focusRing()));
    sheets.refreshButton = QStringLiteral("QPushButton { background: palette(base); border: 1px solid %1; "
                                          "border-radius: 8px; padding: 5px 14px; font-size: 12px; color: %2; "
                                          "}QPushButton:hover { border-color: %3; color: %3; }")
                               .arg(c(theme::slate300()), c(theme::textPrimary()), c(theme::accent()));
    sheets.outlineButton =
        QStringLiteral("QPushButton { background: palette(base); color: %1; border: 1px solid %2; border-radius: 8px; "
                       "padding: 5px 14px; font-size: 12px; }QPushButton:hover { border-color: %3; color: %3; "
                       "}QPushButton:disabled { background: %4; color: %5; border-color: %2; }")
            .arg(c(theme::textPrimary()), c(theme::slate300()), c(theme::accent()), c(theme::bgHover()),
                 c(theme::textDisabled()));
    sheets.dangerButton =
        QStringLiteral("QPushButton { background: palette(base); color: %1; border: 1px solid %1; border-radius: 8px; "
                       "padding: 5px 14px; font-size: 12px; font-weight: 500; }QPushButton:hover { background: %1; "
                       "color: %5; }QPushButton:disabled { background: %2; color: %3; border-color: %4; }")
            .arg(c(theme::danger()), c(theme::bgHover()), c(theme::textDisabled()), c(theme::borderLight()),
                 c(theme::textOnFill()));
    sheets.explainButton = QStringLiteral("QPushButton { background: %1; color: %2; border: none; padding: 5px 14px; "
                                          "border-radius: 8px; font-size: 12px; font-weight: 500; "
                                          "}QPushButton:hover { background: %2; color: %5; "
                                          "}QPushButton:disabled { background: %3; color: %4; }")
                               .arg(c(theme::accentLight()), c(theme::accent()), c(theme::bgHover()),
                                    c(theme::textDisabled()), c(theme::textOnFill()));
    sheets.detailFrame = QStringLiteral(".QFrame { background: %1; border: 1px solid %2; border-radius: 8px; }"
                                        ".QFrame QLabel { background: transparent; }")
                             .arg(c(theme::bgSurface()), c(theme::borderLight()));
    sheets.listButton =
        QStringLiteral("QPushButton { background: palette(base); border: 1px solid %1;  border-radius: 8px; padding: "
                       "6px 14px; font-size: 12px; color: %2; }QPushButton:enabled:hover { border-color: %3; color: "
                       "%3; }QPushButton:disabled { color: %4; border-color: %5; }")
            .arg(c(theme::slate300()), c(theme::textPrimary()), c(theme::accent()), c(theme::textDisabled()),
                 c(theme::borderLight()));
    sheets.listRemove =
        QStringLiteral("QPushButton { background: palette(base); border: 1px solid %1;  border-radius: 8px; padding: "
                       "6px 14px; font-size: 12px; color: %2; }QPushButton:enabled:hover { background: %3; "
                       "border-color: %2; }QPushButton:disabled { color: %4; border-color: %5; }")
            .arg(c(theme::dangerBorder()), c(theme::danger()), c(theme::dangerLight()), c(theme::textDisabled()),
                 c(theme::borderLight()));
    return sheets;
}

// Gives a table's fill column the width the other columns leave (see TableSetup::fillColumn).
class ColumnFit : public QObject
{
public:
    ColumnFit(QTableView *table, const TableSetup &setup)
        : QObject(table), m_table(table), m_fill(setup.fillColumn), m_fillMinimum(setup.fillMinimum),
          m_widths(setup.widths)
    {
        QHeaderView *header = table->horizontalHeader();
        header->setStretchLastSection(false);
        connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
            // A column the user drags (or fits by a double click) keeps its width from then on.
            if (m_applying || size <= 0)
                return;
            m_userSized = true;
            if (column == m_fill)
                m_fillSized = true;
        });
        table->viewport()->installEventFilter(this);
        // New rows may need more or less of a narrowed column: fitted again once they are in.
        if (QAbstractItemModel *model = table->model()) {
            connect(model, &QAbstractItemModel::modelReset, this, &ColumnFit::refit);
            connect(model, &QAbstractItemModel::layoutChanged, this, &ColumnFit::refit);
            connect(model, &QAbstractItemModel::rowsInserted, this, &ColumnFit::refit);
            connect(model, &QAbstractItemModel::dataChanged, this, &ColumnFit::refit);
        }
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && watched == m_table->viewport())
            fit();
        return QObject::eventFilter(watched, event);
    }

private:
    void refit()
    {
        if (m_pending || m_userSized)
            return;
        m_pending = true;
        QTimer::singleShot(0, this, [this] {
            m_pending = false;
            fit();
        });
    }

    void fit()
    {
        QHeaderView *header = m_table->horizontalHeader();
        if (m_fillSized || m_fill < 0 || m_fill >= header->count())
            return;
        m_applying = true;
        const int available = m_table->viewport()->width();
        if (!m_userSized) {
            // Too narrow for every column's width: each gives up what it has beyond its widest
            // shown text (or heading), in proportion to that, until the fill column has its
            // minimum; a column whose text fills it keeps its width. Wider than that: a column
            // whose text is cut gets what it lacks first, from the room beyond the fill
            // column's minimum.
            QList<int> wished(m_widths);
            QList<int> least(m_widths);
            QList<int> lacking(m_widths);
            int wishedSum = 0;
            int slack = 0;
            int lackingSum = 0;
            for (int column = 0; column < wished.size(); ++column) {
                if (column == m_fill || column >= header->count() || header->isSectionHidden(column)) {
                    wished[column] = least[column] = lacking[column] = 0;
                    continue;
                }
                // QTableView's own measure of the rows in view (public through its base).
                const QAbstractItemView *view = m_table;
                const int content = qMax(view->sizeHintForColumn(column), headingWidth(column));
                least[column] = qMin(wished.at(column), content);
                lacking[column] = qMax(0, content - wished.at(column));
                wishedSum += wished.at(column);
                slack += wished.at(column) - least.at(column);
                lackingSum += lacking.at(column);
            }
            const int spare = available - wishedSum - m_fillMinimum;
            if (spare > 0 && lackingSum > 0) {
                for (int column = 0; column < wished.size(); ++column)
                    wished[column] += int(qint64(lacking.at(column)) * qMin(spare, lackingSum) / lackingSum);
                wishedSum += qMin(spare, lackingSum);
            }
            const int wanted = wishedSum + m_fillMinimum - available;
            const int deficit = qMin(slack, wanted);
            // Still short: the wide text columns (names, publishers: 120 pixels or more) give
            // up to a sixth of their width as well, eliding their longest texts; figures and
            // short words stay whole.
            int wide = 0;
            for (int column = 0; column < least.size(); ++column) {
                if (least.at(column) >= kWideColumn)
                    wide += least.at(column);
            }
            const int further = qMin(wide / 6, wanted - deficit);
            // Shares rounded up, so the columns together give no less than asked.
            const auto share = [](int part, int asked, int whole) {
                return whole > 0 ? int((qint64(part) * asked + whole - 1) / whole) : 0;
            };
            // Still short of the fill column's minimum (many long names beside a detail pane):
            // the wide columns give what they have beyond their heading and kWideFloor, so the
            // fill column keeps its minimum (room for its heading too). None goes below that
            // floor: the fill column gives up its minimum first.
            QList<int> given(m_widths);
            QList<int> room(m_widths);
            int roomSum = 0;
            for (int column = 0; column < least.size(); ++column) {
                given[column] = room[column] = 0;
                if (least.at(column) < kWideColumn || column >= header->count())
                    continue;
                const int floor = qMax(kWideFloor, headingWidth(column));
                given[column] = qMin(share(least.at(column), further, wide), qMax(0, least.at(column) - floor));
                room[column] = qMax(0, least.at(column) - given.at(column) - floor);
                roomSum += room.at(column);
            }
            const int last = qMin(roomSum, wanted - deficit - further);
            for (int column = 0; column < wished.size(); ++column) {
                if (column == m_fill || column >= header->count())
                    continue;
                int width = wished.at(column);
                if (deficit > 0)
                    width -= share(wished.at(column) - least.at(column), deficit, slack);
                width -= given.at(column);
                if (last > 0)
                    width -= qMin(room.at(column), share(room.at(column), last, roomSum));
                if (!header->isSectionHidden(column))
                    header->resizeSection(column, width);
            }
        }
        int others = 0;
        for (int column = 0; column < header->count(); ++column) {
            if (column != m_fill && !header->isSectionHidden(column))
                others += header->sectionSize(column);
        }
        header->resizeSection(m_fill, qMax(header->minimumSectionSize(), available - others));
        m_applying = false;
    }

    // The width a heading needs to be read whole: its text in the section's padding and, while
    // the table shows a sort arrow, the arrow's room, which the toolkit keeps free in every
    // section. (The header's own size hint asks far more for the arrow in every section, room
    // a column of short figures would otherwise keep for nothing.)
    int headingWidth(int column) const
    {
        QHeaderView *header = m_table->horizontalHeader();
        QStyleOptionHeader option;
        option.initFrom(header);
        option.orientation = Qt::Horizontal;
        option.section = column;
        option.text = header->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        option.textAlignment = header->defaultAlignment();
        QStyle *style = header->style();
        int width = style->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header).width();
        if (header->isSortIndicatorShown()) {
            option.sortIndicator = QStyleOptionHeader::SortDown;
            const int withArrow = style->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header).width();
            option.rect = QRect(0, 0, width, qMax(1, header->height()));
            width += style->subElementRect(QStyle::SE_HeaderArrow, &option, header).width();
            if (column == header->sortIndicatorSection())
                width = qMax(width, withArrow);
        }
        return width;
    }

    static constexpr int kWideColumn = 120;
    // A wide column keeps at least this much (an icon and a name of some twenty characters, its
    // end elided at worst); below it the fill column gives up its minimum instead.
    static constexpr int kWideFloor = 140;

    QTableView *m_table;
    int m_fill;
    int m_fillMinimum;
    QList<int> m_widths;
    bool m_applying = false;
    bool m_userSized = false;
    bool m_fillSized = false;
    bool m_pending = false;
};

} // namespace

const Sheets &sheets()
{
    // One set per look, built the first time a page of that look asks.
    static Sheets built[2];
    static bool ready[2] = {false, false};
    const int look = theme::isDarkMode() ? 1 : 0;
    if (!ready[look]) {
        built[look] = buildSheets();
        ready[look] = true;
    }
    return built[look];
}

QString statusSheet(const char *colourHex, int pixels)
{
    return QStringLiteral("color: %1; font-size: %2px;").arg(colour(colourHex)).arg(pixels);
}

QPushButton *pointingButton(const QString &text, QWidget *parent, const char *objectName)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(objectName));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel *plainLabel(const QString &text, QWidget *parent, const char *objectName)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::PlainText);
    return label;
}

HoverIconButton *explainButton(const QString &text, QWidget *parent, const char *objectName, int iconPixels)
{
    auto *button = new HoverIconButton(parent);
    button->setText(text);
    button->setObjectName(QLatin1String(objectName));
    button->setCursor(Qt::PointingHandCursor);
    const QString icon = QStringLiteral("app/sparkles.svg");
    button->normalIcon = utils::IconHelper::icon(icon, theme::fromHex(theme::accent()), iconPixels);
    button->hoverIcon = utils::IconHelper::icon(icon, theme::fromHex(theme::textOnFill()), iconPixels);
    button->setIconSize(QSize(14, 14));
    button->setIcon(button->normalIcon);
    button->setStyleSheet(sheets().explainButton);
    return button;
}

QLineEdit *searchField(QWidget *parent, const char *objectName, const QString &placeholder)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(objectName));
    edit->setPlaceholderText(placeholder);
    edit->setClearButtonEnabled(true);
    theme::setFieldColours(edit, theme::textPrimary());
    edit->setStyleSheet(sheets().searchEdit);
    return edit;
}

QWidget *row(QWidget *parent, int spacing, QHBoxLayout **layout)
{
    auto *created = new QWidget(parent);
    *layout = new QHBoxLayout(created);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(spacing);
    return created;
}

QTableView *dataTable(QWidget *parent, QAbstractItemModel *model, const TableSetup &setup)
{
    auto *table = new DataTableView(parent);
    table->setObjectName(QLatin1String(setup.objectName));
    table->setAccessibleName(setup.accessibleName);
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    if (setup.sortColumn >= 0) {
        table->setSortingEnabled(true);
        table->sortByColumn(setup.sortColumn, setup.order);
    }
    // Without wrapping, so a long path is elided and keeps what matters.
    table->setWordWrap(false);
    table->setTextElideMode(setup.elide);
    table->setIconSize(QSize(16, 16));
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(setup.rowHeight);
    table->horizontalHeader()->setStretchLastSection(setup.stretchLastSection);
    tablestyle::applyDataTableLook(table);
    keepCurrentOnSelection(table);
    int column = 0;
    for (const int width : setup.widths)
        table->setColumnWidth(column++, width);
    if (setup.fillColumn >= 0)
        new ColumnFit(table, setup);
    return table;
}

QLabel *summaryCard(QWidget *parent, QHBoxLayout *layout, const QString &title, const QString &hint,
                    const char *valueColour, const char *valueName)
{
    const auto c = colour;
    auto *frame = new QFrame(parent);
    frame->setStyleSheet(QStringLiteral(".QFrame { background: %1; border: 1px solid %2; border-radius: 8px; }")
                             .arg(c(theme::bgSurface()), c(theme::borderLight())));
    auto *box = new QVBoxLayout(frame);
    box->setContentsMargins(14, 10, 14, 10);
    box->setSpacing(4);
    const QString small =
        QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(c(theme::textSecondary()));
    auto *titleLabel = new QLabel(title, frame);
    titleLabel->setStyleSheet(small);
    auto *value = new QLabel(QStringLiteral("0"), frame);
    value->setObjectName(QLatin1String(valueName));
    value->setStyleSheet(
        QStringLiteral("color: %1; font-size: 22px; font-weight: 400; font-family: Consolas, monospace; background: "
                       "transparent;")
            .arg(c(valueColour)));
    auto *hintLabel = new QLabel(hint, frame);
    hintLabel->setStyleSheet(small);
    box->addWidget(titleLabel);
    box->addWidget(value);
    box->addWidget(hintLabel);
    layout->addWidget(frame, 1);
    return value;
}

QFrame *detailPane(QWidget *parent, const char *objectName, int width, QVBoxLayout **layout)
{
    auto *pane = new QFrame(parent);
    pane->setObjectName(QLatin1String(objectName));
    pane->setFixedWidth(width);
    pane->setStyleSheet(sheets().detailFrame);
    *layout = new QVBoxLayout(pane);
    (*layout)->setContentsMargins(14, 12, 14, 12);
    (*layout)->setSpacing(10);
    return pane;
}

QLabel *paneLabel(QWidget *pane, QVBoxLayout *layout, const char *objectName, const QString &sheet, bool wrap)
{
    QLabel *created = plainLabel(QString(), pane, objectName);
    created->setWordWrap(wrap);
    created->setStyleSheet(sheet);
    layout->addWidget(created);
    return created;
}

PathLabel *panePathLabel(QWidget *pane, QVBoxLayout *layout, const char *objectName, const QString &sheet)
{
    auto *created = new PathLabel(pane);
    created->setObjectName(QLatin1String(objectName));
    created->setStyleSheet(sheet);
    layout->addWidget(created);
    return created;
}

} // namespace pageframe

QLabel *StatusLine::create(QWidget *parent, const char *objectName, const QString &text, int pixels)
{
    m_pixels = pixels;
    m_label = pageframe::plainLabel(text, parent, objectName);
    // A long line (a selected connection's two IPv6 endpoints, a path) wraps beside the
    // buttons instead of widening the page past the window.
    m_label->setWordWrap(true);
    set(text, theme::textSecondary());
    return m_label;
}

void StatusLine::set(const QString &text, const char *colourHex)
{
    m_label->setText(text);
    // A long path in the line may hold marks that only let it break there: a screen reader reads
    // the words themselves.
    m_label->setAccessibleName(QString(text).remove(QChar(0x200B)));
    if (!colourHex)
        return;
    m_outcome = qstrcmp(colourHex, theme::textSecondary()) != 0;
    // A line that changes often (a file a line while scanning, every alert) is restyled only
    // when its colour changes: a style sheet set again recomputes the label's style each time.
    if (m_colour && qstrcmp(colourHex, m_colour) == 0)
        return;
    m_colour = colourHex;
    m_label->setStyleSheet(pageframe::statusSheet(colourHex, m_pixels));
}

void StatusLine::setListingFailure(const QString &text)
{
    set(text, theme::danger());
    m_outcome = false;
}

StatusLine::Kept StatusLine::keep() const
{
    if (!m_outcome)
        return {};
    return {m_label->text(), m_colour};
}

void StatusLine::restore(const Kept &kept)
{
    if (!kept.text.isEmpty())
        set(kept.text, kept.colour);
}

// The dot card: a caption and a dot in the kind's colour above a large count.
namespace pageframe {
QLabel *dotCard(QWidget *parent, QHBoxLayout *layout, const char *cardName, const QString &title, int titlePixels,
                const char *dotColour)
{
    const QString name = QLatin1String(cardName);
    auto *card = new QFrame(parent);
    card->setObjectName(name);
    // The page's own background would otherwise paint every label of the card as a box.
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: palette(base); border: 1px solid %2; "
                                       "border-radius: 10px; }QFrame#%1 QLabel { background: transparent; }")
                            .arg(name, colour(theme::borderLight())));
    auto *box = new QVBoxLayout(card);
    box->setContentsMargins(16, 13, 16, 13);
    box->setSpacing(6);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    auto *caption = new QLabel(title, card);
    caption->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(colour(theme::textSecondary())).arg(titlePixels));
    top->addWidget(caption);
    top->addStretch(1);
    auto *dot = new QLabel(QStringLiteral("●"), card);
    dot->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(colour(dotColour)));
    top->addWidget(dot);
    box->addLayout(top);
    auto *value = new QLabel(QStringLiteral("0"), card);
    value->setStyleSheet(QStringLiteral("color: %1; font-size: 24px; font-weight: 400; font-family: Consolas, "
                                        "monospace;")
                             .arg(colour(theme::textPrimary())));
    box->addWidget(value);
    layout->addWidget(card, 1);
    return value;
}

} // namespace pageframe

// The switch card (the tweaks and toolbox pages).
namespace pageframe {

SwitchCard switchCard(QWidget *parent, QVBoxLayout *list, const QString &objectName, const QString &title,
                      const QString &description)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setStyleSheet(sheets().detailFrame);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(title, frame);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px; font-weight: 400;").arg(colour(theme::textPrimary())));
    auto *descriptionLabel = new QLabel(description, frame);
    descriptionLabel->setTextFormat(Qt::PlainText);
    descriptionLabel->setWordWrap(true);
    descriptionLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(colour(theme::textSecondary())));
    texts->addWidget(titleLabel);
    texts->addWidget(descriptionLabel);
    row->addLayout(texts, 1);
    list->addWidget(frame);
    return {frame, row, titleLabel, descriptionLabel};
}

ToggleSwitch *cardSwitch(QHBoxLayout *row, const QString &objectName, const QString &accessibleName)
{
    auto *toggle = new ToggleSwitch(row->parentWidget());
    toggle->setObjectName(objectName);
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setAccessibleName(accessibleName);
    toggle->setEnabled(false);
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    return toggle;
}

QString cardButtonSheet()
{
    return QStringLiteral("QPushButton { background: palette(base); color: %1; border: 1px solid %2; border-radius: "
                          "8px; padding: 6px 14px; font-size: 12px; }QPushButton:hover { border-color: %3; color: %3; "
                          "}QPushButton:disabled { color: %4; }")
        .arg(colour(theme::textPrimary()), colour(theme::slate300()), colour(theme::accent()),
             colour(theme::textDisabled()));
}

} // namespace pageframe

// The scan controls and the summary strip of the pages that scan on request.
namespace pageframe {

const RunSheets &runSheets()
{
    static RunSheets built[2];
    static bool ready[2] = {false, false};
    const int look = theme::isDarkMode() ? 1 : 0;
    if (!ready[look]) {
        const auto c = colour;
        RunSheets &sheets = built[look];
        // Off while a clean runs: the bright fill goes, so it does not read as a live button.
        sheets.startButton = QStringLiteral("QPushButton { background: %1; color: %3; border: none; padding: 5px "
                                            "18px; border-radius: 8px; font-size: 12px; font-weight: 500; "
                                            "}QPushButton:hover { background: %2; }QPushButton:disabled { "
                                            "background: %4; color: %5; }")
                                 .arg(c(theme::accent()), c(theme::primary()), c(theme::textOnFill()),
                                      c(theme::bgHover()), c(theme::textDisabled()));
        sheets.cancelButton = QStringLiteral("QPushButton { background: palette(base); border: 1px solid %1; color: "
                                             "%1; padding: 5px 14px; border-radius: 8px; font-size: 12px; "
                                             "}QPushButton:hover { background: %2; }")
                                  .arg(c(theme::danger()), c(theme::dangerLight()));
        sheets.quietButton =
            QStringLiteral("QPushButton { background: palette(base); color: %1; border: 1px solid %2; border-radius: "
                           "8px; padding: 5px 14px; font-size: 12px; }QPushButton:hover { border-color: %3; color: "
                           "%3; }QPushButton:disabled { background: %4; color: %5; border-color: %2; }")
                .arg(c(theme::textSecondary()), c(theme::borderLight()), c(theme::accent()), c(theme::bgHover()),
                     c(theme::textDisabled()));
        ready[look] = true;
    }
    return built[look];
}

QFrame *summaryStrip(QWidget *parent, const char *objectName, int spacing, QHBoxLayout **layout)
{
    auto *strip = new QFrame(parent);
    strip->setObjectName(QLatin1String(objectName));
    strip->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }#%1 QLabel { "
                                        "background: transparent; }")
                             .arg(QLatin1String(objectName), colour(theme::bgSurface()), colour(theme::borderLight())));
    *layout = new QHBoxLayout(strip);
    (*layout)->setContentsMargins(12, 8, 12, 8);
    if (spacing >= 0)
        (*layout)->setSpacing(spacing);
    return strip;
}

QLabel *stripLabel(const QString &text, QWidget *strip, const char *objectName)
{
    QLabel *label = plainLabel(text, strip, objectName);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(colour(theme::textSecondary())));
    return label;
}

} // namespace pageframe

// The outlined button of the pages that act beside a list or an editor (ports, network tools).
namespace pageframe {

QString outlinedButtonSheet(const char *padding)
{
    return QStringLiteral("QPushButton { background: palette(base); color: %1; border: 1px solid %2; border-radius: "
                          "8px; padding: %4; font-size: 12px; }QPushButton:hover { border-color: %3; color: %3; }"
                          "QPushButton:disabled { color: %5; }")
        .arg(colour(theme::textPrimary()), colour(theme::slate300()), colour(theme::accent()), QLatin1String(padding),
             colour(theme::textDisabled()));
}

} // namespace pageframe

} // namespace kelvoranth
