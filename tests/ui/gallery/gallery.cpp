// kr-gallery: renders the shared widgets, the application style sheet's common controls and
// the chart in the light and the dark look to PNG files, for people to look at:
//   kr-gallery <folder>          writes gallery-light.png and gallery-dark.png
//   kr-gallery --logo <folder>   writes the logo PNGs (logo-16.png … logo-256.png)
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QSvgRenderer>
#include <QTableView>
#include <QVBoxLayout>

#include <cstdio>

#include "appcore/settingsservice.h"
#include "ui/theme/theme.h"
#include "ui/widgets/chartwidget.h"
#include "ui/widgets/datatablestyle.h"
#include "ui/widgets/hovericonbutton.h"
#include "ui/widgets/iconhelper.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/rowhoverdelegate.h"
#include "ui/widgets/toggleswitch.h"
#include "ui/widgets/tooltipfix.h"

using namespace kelvoranth;

namespace {

const char *const kIcons[] = {
    "app/settings.svg",    "app/sparkles.svg",     "chrome/minimize.svg",     "chrome/maximize.svg",
    "chrome/close.svg",    "nav/activity.svg",     "nav/alert.svg",           "nav/bot.svg",
    "nav/mcp.svg",         "nav/chevron-down.svg", "nav/chevron-right.svg",   "nav/clipboard.svg",
    "nav/env.svg",         "nav/file-search.svg",  "nav/folder.svg",          "nav/globe.svg",
    "nav/history.svg",     "nav/layout-grid.svg",  "nav/network.svg",         "nav/palette.svg",
    "nav/plug.svg",        "nav/processes.svg",    "nav/server.svg",          "nav/shield-check.svg",
    "nav/startup.svg",     "nav/sweep.svg",        "nav/uninstall.svg",       "nav/unlock.svg",
    "nav/wrench.svg",      "action/check.svg",     "action/close-handle.svg", "action/delay-delete.svg",
    "action/download.svg", "action/kill.svg",      "action/refresh.svg",      "misc/folder.svg",
    "misc/upload.svg",     "status/ok.svg",        "type/file-text.svg",
};

QWidget *iconGrid(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *grid = new QGridLayout(box);
    grid->setSpacing(10);
    int i = 0;
    for (const char *name : kIcons) {
        auto *label = new QLabel(box);
        label->setPixmap(utils::IconHelper::pixmap(QLatin1String(name), theme::fromHex(theme::slate600()), 20));
        label->setToolTip(QLatin1String(name));
        grid->addWidget(label, i / 13, i % 13);
        ++i;
    }
    auto *tinted = new QLabel(box);
    tinted->setPixmap(
        utils::IconHelper::pixmap(QStringLiteral("app/sparkles.svg"), theme::fromHex(theme::accent()), 20));
    grid->addWidget(tinted, 3, 0);
    auto *ok = new QLabel(box);
    ok->setPixmap(utils::IconHelper::pixmap(QStringLiteral("status/ok.svg"), theme::fromHex(theme::success()), 20));
    grid->addWidget(ok, 3, 1);
    auto *logo = new QLabel(box);
    logo->setPixmap(utils::IconHelper::pixmap(QStringLiteral("app/logo.svg"), QColor(), 26));
    grid->addWidget(logo, 3, 2);
    return box;
}

QWidget *controls(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *grid = new QGridLayout(box);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    auto *button = new QPushButton(QStringLiteral("刷新"), box);
    button->setIcon(
        utils::IconHelper::icon(QStringLiteral("action/refresh.svg"), theme::fromHex(theme::slate600()), 14));
    grid->addWidget(button, 0, 0);
    auto *disabled = new QPushButton(QStringLiteral("不可用"), box);
    disabled->setEnabled(false);
    grid->addWidget(disabled, 0, 1);
    auto *ask = new HoverIconButton(box);
    ask->setText(QStringLiteral("问 AI"));
    ask->normalIcon = utils::IconHelper::icon(QStringLiteral("app/sparkles.svg"), theme::fromHex(theme::accent()), 14);
    ask->hoverIcon = utils::IconHelper::icon(QStringLiteral("app/sparkles.svg"), theme::fromHex(theme::white()), 14);
    ask->setIcon(ask->normalIcon);
    grid->addWidget(ask, 0, 2);

    auto *edit = new QLineEdit(box);
    edit->setPlaceholderText(QStringLiteral("输入进程名或 PID…"));
    grid->addWidget(edit, 1, 0);
    auto *filled = new QLineEdit(QStringLiteral("C:\\Windows\\System32"), box);
    grid->addWidget(filled, 1, 1);
    auto *combo = new QComboBox(box);
    combo->addItems({QStringLiteral("跟随系统"), QStringLiteral("浅色"), QStringLiteral("深色")});
    grid->addWidget(combo, 1, 2);

    auto *on = new QCheckBox(QStringLiteral("开机自启"), box);
    on->setChecked(true);
    grid->addWidget(on, 2, 0);
    grid->addWidget(new QCheckBox(QStringLiteral("启动时最小化"), box), 2, 1);
    auto *off = new QCheckBox(QStringLiteral("不可用选项"), box);
    off->setEnabled(false);
    grid->addWidget(off, 2, 2);

    auto *radio = new QRadioButton(QStringLiteral("快速扫描"), box);
    radio->setChecked(true);
    grid->addWidget(radio, 3, 0);
    grid->addWidget(new QRadioButton(QStringLiteral("全盘扫描"), box), 3, 1);

    auto *switches = new QWidget(box);
    auto *row = new QHBoxLayout(switches);
    row->setContentsMargins(0, 0, 0, 0);
    auto *switchOn = new ToggleSwitch(switches);
    switchOn->setChecked(true);
    row->addWidget(switchOn);
    row->addWidget(new ToggleSwitch(switches));
    row->addWidget(new QLabel(QStringLiteral("开关:开 / 关"), switches));
    row->addStretch();
    grid->addWidget(switches, 3, 2);
    return box;
}

QTableView *table(QWidget *parent)
{
    auto *model = new QStandardItemModel(0, 4, parent);
    model->setHorizontalHeaderLabels(
        {QStringLiteral("名称"), QStringLiteral("PID"), QStringLiteral("内存"), QStringLiteral("路径")});
    const char *rows[][4] = {
        {"explorer.exe", "4120", "86.2 MB", "C:\\Windows\\explorer.exe"},
        {"svchost.exe", "1032", "24.8 MB", "C:\\Windows\\System32\\svchost.exe"},
        {"kelvo-ranth.exe", "7788", "112.5 MB", "C:\\Program Files\\KelvoRanth\\kelvo-ranth.exe"},
        {"notepad.exe", "9012", "12.1 MB", "C:\\Windows\\System32\\notepad.exe"},
        {"msedge.exe", "5544", "301.7 MB", "C:\\Program Files (x86)\\Microsoft\\Edge\\msedge.exe"},
        {"dwm.exe", "988", "64.0 MB", "C:\\Windows\\System32\\dwm.exe"},
        {"SearchHost.exe", "6620", "48.3 MB", "C:\\Windows\\SystemApps\\SearchHost.exe"},
    };
    for (const auto &row : rows) {
        QList<QStandardItem *> items;
        for (const char *cell : row)
            items.append(new QStandardItem(QString::fromLatin1(cell)));
        model->appendRow(items);
    }
    model->item(0, 0)->setCheckable(true);
    model->item(0, 0)->setCheckState(Qt::Checked);
    model->item(1, 0)->setCheckable(true);
    auto *view = new QTableView(parent);
    view->setModel(model);
    tablestyle::applyDataTableLook(view);
    view->verticalHeader()->hide();
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setColumnWidth(0, 150);
    view->setSortingEnabled(true);
    view->sortByColumn(1, Qt::AscendingOrder);
    view->selectRow(2);
    // The fifth row shows the hover look, as under the mouse.
    if (auto *delegate = dynamic_cast<tablestyle::RowHoverDelegate *>(view->itemDelegate()))
        delegate->setHoveredRow(4);
    view->setMinimumHeight(230);
    return view;
}

QWidget *scrollers(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto *area = new QScrollArea(box);
    auto *content = new QLabel(QStringLiteral("滚动区域\n").repeated(30), area);
    content->setMinimumWidth(700);
    area->setWidget(content);
    area->setFixedSize(260, 140);
    area->verticalScrollBar()->setValue(60);
    row->addWidget(area);
    row->addStretch();
    return box;
}

QWidget *charts(QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto *cpu = new ChartWidget(box);
    cpu->setTitle(QStringLiteral("CPU 使用率"));
    cpu->setUnit(QStringLiteral("%"));
    cpu->setColor(theme::fromHex(theme::accent()));
    for (int i = 0; i < 60; ++i)
        cpu->pushValue(18 + 12 * std::sin(i / 5.0) + (i % 7));
    auto *net = new ChartWidget(box);
    net->setTitle(QStringLiteral("网络接收"));
    net->setUnit(QStringLiteral("KB/s"));
    net->setMaxValue(0);
    net->setColor(theme::fromHex(theme::success()));
    for (int i = 0; i < 25; ++i)
        net->pushValue(i * i * 3.0);
    auto *empty = new ChartWidget(box);
    empty->setTitle(QStringLiteral("磁盘写入"));
    empty->setUnit(QStringLiteral("MB/s"));
    empty->pushValue(0.4);
    for (ChartWidget *chart : {cpu, net, empty}) {
        chart->setFixedSize(280, 120);
        row->addWidget(chart);
    }
    row->addStretch();
    return box;
}

QPixmap menuShot(QWidget *parent)
{
    QMenu menu(parent);
    menu.addAction(QStringLiteral("CPU 12%   内存 44%"))->setEnabled(false);
    menu.addSeparator();
    menu.addAction(QStringLiteral("显示主窗口"));
    auto *quick = menu.addMenu(QStringLiteral("快速打开"));
    quick->addAction(QStringLiteral("实时监控"));
    menu.addAction(QStringLiteral("设置..."));
    menu.addSeparator();
    menu.addAction(QStringLiteral("退出 KelvoRanth"));
    menu.ensurePolished();
    menu.adjustSize();
    menu.setActiveAction(menu.actions().at(2));
    return menu.grab();
}

QPixmap toolTipShot()
{
    // The application sheet's tool tip rule, on a label styled by the same class name.
    QLabel tip(QStringLiteral("把 KelvoRanth 主窗口带到最前"));
    tip.setObjectName(QStringLiteral("tip"));
    QString rule = theme::applicationStyleSheet(theme::isDarkMode()).section(QLatin1String("QToolTip {"), 1, 1);
    rule = rule.section(QLatin1Char('}'), 0, 0);
    tip.setStyleSheet(QStringLiteral("QLabel#tip {") + rule + QLatin1Char('}'));
    tip.adjustSize();
    return tip.grab();
}

QImage renderGallery(bool dark)
{
    Singleton<SettingsService>::instance().setThemeMode(dark ? QStringLiteral("dark") : QStringLiteral("light"));
    theme::applyToApplication();

    QWidget page;
    page.setObjectName(QStringLiteral("gallery"));
    page.setAttribute(Qt::WA_StyledBackground);
    page.setStyleSheet(QStringLiteral("QWidget#gallery { background: %1; }").arg(QLatin1String(theme::bgWindow())));
    auto *layout = new QVBoxLayout(&page);
    layout->setContentsMargins(24, 0, 24, 24);
    layout->setSpacing(14);
    auto *header = new PanelHeader(QStringLiteral("组件一览"), QStringLiteral("共享组件与通用控件,浅色与深色"), &page);
    header->appendKbd(QStringLiteral("Ctrl+Shift+P"));
    header->appendKbd(QStringLiteral("F5"));
    layout->addWidget(header);
    layout->addWidget(iconGrid(&page));
    layout->addWidget(controls(&page));
    layout->addWidget(charts(&page));
    layout->addWidget(table(&page));
    layout->addWidget(scrollers(&page));
    applyToolTipFix(&page);
    page.resize(1000, 1040);
    page.ensurePolished();
    QImage image = page.grab().toImage();

    // The pop-ups, pasted beside the scroll area.
    QPainter painter(&image);
    const QPixmap menu = menuShot(&page);
    painter.drawPixmap(340, image.height() - 24 - menu.height(), menu);
    const QPixmap tip = toolTipShot();
    painter.drawPixmap(340 + menu.width() + 30, image.height() - 24 - 140, tip);
    return image;
}

int renderLogo(const QString &folder)
{
    QSvgRenderer renderer(QStringLiteral(":/icons/app/logo.svg"));
    if (!renderer.isValid())
        return 1;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        if (!image.save(QStringLiteral("%1/logo-%2.png").arg(folder).arg(size)))
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setPixelSize(13);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    QApplication::setFont(font);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("--logo"))
        return renderLogo(arguments.at(2));
    if (arguments.size() != 2) {
        std::fputs("usage: kr-gallery <folder> | kr-gallery --logo <folder>\n", stderr);
        return 2;
    }
    const QString folder = arguments.at(1);
    QDir().mkpath(folder);
    for (bool dark : {false, true}) {
        const QString path =
            QStringLiteral("%1/gallery-%2.png").arg(folder, dark ? QLatin1String("dark") : QLatin1String("light"));
        if (!renderGallery(dark).save(path)) {
            std::fprintf(stderr, "kr-gallery: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
