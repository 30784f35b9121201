#include "ui/panels/settings/settingspanel.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include "appcore/settingsservice.h"
#include "ui/panels/settings/aboutsection.h"
#include "ui/panels/settings/aiprofilepanel.h"
#include "ui/shell/trayservice.h"
#include "ui/theme/theme.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/scrollfocus.h"
#include "ui/widgets/settingscard.h"
#include "ui/widgets/tabkeys.h"
#include "ui/widgets/toggleswitch.h"

namespace kelvoranth {

namespace {

QString spinBoxQss()
{
    return QStringLiteral(
               "QSpinBox { background: palette(base); color: %1; border: 1px solid %2; border-radius: 6px;"
               " padding: 4px 8px; min-width: 132px; min-height: 22px; }"
               "QSpinBox:hover, QSpinBox:focus { border-color: %3; }"
               "QSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right;"
               " width: 20px; border-left: 1px solid %2; border-top-right-radius: 6px;"
               " background: transparent; }"
               "QSpinBox::down-button { subcontrol-origin: border; subcontrol-position: bottom right;"
               " width: 20px; border-left: 1px solid %2; border-bottom-right-radius: 6px;"
               " background: transparent; }"
               "QSpinBox::up-button:hover, QSpinBox::down-button:hover { background: %4; }"
               "QSpinBox::up-arrow { image: url(:/icons/misc/chevron-up.svg); width: 10px; height: 10px; }"
               "QSpinBox::down-arrow { image: url(:/icons/misc/chevron-down.svg); width: 10px; height: 10px; }")
        .arg(QLatin1String(theme::textPrimary()), QLatin1String(theme::borderLight()), QLatin1String(theme::accent()),
             QLatin1String(theme::bgHover()));
}

// An alert threshold is either off (0) or 50..100 (the settings service's rule), so the
// arrows step between off and 50 instead of landing on values that would be stored as 50.
class ThresholdSpinBox : public QSpinBox
{
public:
    using QSpinBox::QSpinBox;

    void stepBy(int steps) override
    {
        if (value() == 0 && steps > 0)
            setValue(50);
        else if (value() <= 50 && steps < 0)
            setValue(0);
        else
            QSpinBox::stepBy(steps);
    }
};

// A box that reports a value only when the user has finished with it (Enter, leaving the
// box, or a step), never for each keystroke: typing "85" must not store 50 after the "8".
template <typename Box>
Box *numberBox(const char *objectName, int minimum, int maximum, int step, const QString &suffix)
{
    auto *box = new Box;
    box->setObjectName(QLatin1String(objectName));
    box->setRange(minimum, maximum);
    box->setSingleStep(step);
    box->setSuffix(suffix);
    box->setKeyboardTracking(false);
    box->setStyleSheet(spinBoxQss());
    return box;
}

QSpinBox *thresholdBox(const char *objectName)
{
    QSpinBox *box = numberBox<ThresholdSpinBox>(objectName, 0, 100, 1, QStringLiteral(" %"));
    box->setSpecialValueText(QStringLiteral("关闭"));
    return box;
}

// Commits the box's value through `setter`, then shows what the service kept (a threshold of
// 30 is kept as 50).
template <typename Setter, typename Getter> void commitOnChange(QSpinBox *box, Setter setter, Getter getter)
{
    QObject::connect(box, &QSpinBox::valueChanged, box, [box, setter, getter](int value) {
        SettingsService &settings = SettingsService::instance();
        (settings.*setter)(value);
        const int kept = (settings.*getter)();
        if (kept != box->value()) {
            const QSignalBlocker blocker(box);
            box->setValue(kept);
        }
    });
}

} // namespace

SettingsPanel::SettingsPanel(QWidget *parent) : QWidget(parent)
{
    setStyleSheet(pageframe::sheets().page);
    setupUi();
    loadCurrent();
}

SettingsPanel::~SettingsPanel() = default;

void SettingsPanel::setupUi()
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(24, 0, 24, 18);
    page->setSpacing(12);

    auto *header =
        new PanelHeader(QStringLiteral("设置"),
                        QStringLiteral("运行时参数 · 阈值告警 · AI 配置 · 外观主题 —— 修改即时生效,无需重启"), this);
    header->appendKbd(QStringLiteral("Ctrl+,"));
    page->addWidget(header);

    auto *scroll = m_scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    // The settings' controls are the stops; the page scrolls to them.
    keepFocusedChildInView(scroll);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("settingsScrollContent"));
    content->setStyleSheet(QStringLiteral("#settingsScrollContent { background: transparent; }"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 4, 0);
    column->setSpacing(14);
    scroll->setWidget(content);
    page->addWidget(scroll, 1);

    SettingsService &settings = SettingsService::instance();

    QVBoxLayout *monitor = addSection(column, QStringLiteral("实时监控"));
    m_intervalBox = numberBox<QSpinBox>("intervalBox", 500, 5000, 100, QStringLiteral(" ms"));
    addRow(monitor, QStringLiteral("采样间隔"),
           QStringLiteral("PDH 周期采样间隔。范围 %1 - %2 ms,默认 %3 ms。修改立即生效。").arg(500).arg(5000).arg(1000),
           m_intervalBox);
    m_cpuThresholdBox = thresholdBox("cpuThresholdBox");
    // Both descriptions are filled in by setTrayAvailable, below.
    m_cpuThresholdText = addRow(monitor, QStringLiteral("CPU 阈值告警"), QStringLiteral(" "), m_cpuThresholdBox);
    m_memThresholdBox = thresholdBox("memThresholdBox");
    m_memThresholdText = addRow(monitor, QStringLiteral("内存阈值告警"), QStringLiteral(" "), m_memThresholdBox);

    QVBoxLayout *alerts = addSection(column, QStringLiteral("异常告警"));
    m_alertRingBox = numberBox<QSpinBox>("alertRingBox", 100, 10000, 100, QStringLiteral(" 条"));
    addRow(alerts, QStringLiteral("保留事件数"),
           QStringLiteral("内存中保留的最近告警事件数。范围 %1 - %2 条,默认 %3 条。").arg(100).arg(10000).arg(1000),
           m_alertRingBox);

    QVBoxLayout *startup = addSection(column, QStringLiteral("启动与后台"));
    m_autoStartSwitch = new ToggleSwitch;
    m_autoStartSwitch->setObjectName(QStringLiteral("autoStartSwitch"));
    m_autoStartSwitch->setCursor(Qt::PointingHandCursor);
    addRow(startup, QStringLiteral("开机自启动"),
           QStringLiteral(
               "登录 Windows 时自动启动 KelvoRanth —— 以管理员身份静默运行到托盘, 不弹 UAC(通过任务计划实现)。"),
           m_autoStartSwitch);
    m_startMinimizedSwitch = new ToggleSwitch;
    m_startMinimizedSwitch->setObjectName(QStringLiteral("startMinimizedSwitch"));
    m_startMinimizedSwitch->setCursor(Qt::PointingHandCursor);
    // The description is filled in by setTrayAvailable, just below.
    m_startMinimizedText =
        addRow(startup, QStringLiteral("启动后最小化到托盘"), QStringLiteral(" "), m_startMinimizedSwitch);
    setTrayAvailable(QSystemTrayIcon::isSystemTrayAvailable());

    QVBoxLayout *ai = addSection(column, QStringLiteral("AI 配置"));
    m_aiSection = ai->parentWidget();
    m_aiProfiles = new AiProfilePanel;
    ai->addWidget(m_aiProfiles);

    QVBoxLayout *look = addSection(column, QStringLiteral("外观"));
    auto *themeChoice = new QWidget;
    themeChoice->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *themeRow = new QHBoxLayout(themeChoice);
    themeRow->setContentsMargins(0, 0, 0, 0);
    themeRow->setSpacing(18);
    m_themeGroup = new QButtonGroup(this);
    const QStringList themeTitles{QStringLiteral("亮色"), QStringLiteral("暗色"), QStringLiteral("跟随系统")};
    for (int id = 0; id < themeTitles.size(); ++id) {
        auto *radio = new QRadioButton(themeTitles.at(id));
        radio->setObjectName(QStringLiteral("themeRadio%1").arg(id));
        radio->setCursor(Qt::PointingHandCursor);
        // The keyboard focus (which a theme change keeps on the chosen radio): a frame in the
        // accent colour, where an unfocused radio has a transparent one of the same size.
        radio->setStyleSheet(
            QStringLiteral("QRadioButton { font-size: 13px; color: %1;   background: transparent; border: 1px solid "
                           "transparent; border-radius: 6px; padding: 2px 6px; }QRadioButton:focus { border-color: "
                           "%2; }")
                .arg(QLatin1String(theme::textPrimary()), QLatin1String(theme::accent())));
        m_themeGroup->addButton(radio, id);
        themeRow->addWidget(radio);
    }
    tabEntersOnChecked(m_themeGroup);
    addRow(look, QStringLiteral("主题模式"),
           QStringLiteral("全 panel 暗色化已实现 — sidebar / 业务面板 / 菜单 / tooltip 全部跟随。切换立即生效 "
                          "(面板会重载,搜索/选中等临时状态会重置)。"),
           themeChoice);

    column->addWidget(new AboutSection(content));
    column->addStretch(1);

    commitOnChange(m_intervalBox, &SettingsService::setMonitorIntervalMs, &SettingsService::monitorIntervalMs);
    commitOnChange(m_cpuThresholdBox, &SettingsService::setCpuThresholdPercent, &SettingsService::cpuThresholdPercent);
    commitOnChange(m_memThresholdBox, &SettingsService::setMemThresholdPercent, &SettingsService::memThresholdPercent);
    commitOnChange(m_alertRingBox, &SettingsService::setAlertRingBufferSize, &SettingsService::alertRingBufferSize);
    connect(m_autoStartSwitch, &ToggleSwitch::toggled, this, &SettingsPanel::onAutoStartToggled);
    connect(m_startMinimizedSwitch, &ToggleSwitch::toggled, &settings, &SettingsService::setStartMinimized);
    // The checked radio decides, whether a click, the arrow keys or a screen reader's toggle
    // action checked it.
    connect(m_themeGroup, &QButtonGroup::idToggled, this, [](int id, bool checked) {
        static const QStringList modes{QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("system")};
        if (!checked || id < 0 || id >= modes.size())
            return;
        // The new look rebuilds every page, this one too: after the event that checked the radio.
        // The arrow keys check a radio and then give it the focus, which must land on this page
        // before it goes (the window then puts it on the same radio of the new one); a screen
        // reader's toggle action returns at once instead of after the rebuild.
        SettingsService &settings = SettingsService::instance();
        QTimer::singleShot(0, &settings, [&settings, mode = modes.at(id)] {
            // The mode in force checked again: nothing to write, nothing to rebuild.
            if (mode != settings.themeMode())
                settings.setThemeMode(mode);
        });
    });
}

void SettingsPanel::showAiProfiles()
{
    // The focus on the section's first control (a screen reader and the keyboard start there),
    // then the section's heading at the top of the view, also once a page shown only now has
    // been laid out.
    for (QWidget *next = m_aiProfiles->nextInFocusChain(); next && next != m_aiProfiles;
         next = next->nextInFocusChain()) {
        if (m_aiProfiles->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) && next->isEnabled() &&
            !next->isHidden()) {
            next->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
    const auto place = [this] {
        m_scroll->verticalScrollBar()->setValue(m_aiSection->mapTo(m_scroll->widget(), QPoint()).y());
    };
    place();
    QTimer::singleShot(0, this, place);
}

QVBoxLayout *SettingsPanel::addSection(QVBoxLayout *column, const QString &title)
{
    return addSettingsCard(this, column, title);
}

void SettingsPanel::setTrayAvailable(bool available)
{
    // Without a notification area the program never starts hidden and closing it ends it:
    // the row says so rather than promise what cannot happen, and its switch is off.
    m_startMinimizedText->setText(
        available ? QStringLiteral(
                        "启动时不显示主窗口, 直接最小化到系统托盘后台运行。双击托盘图标或全局热键可随时唤回主窗口。")
                  : QStringLiteral("当前系统没有通知区域 (托盘), 此设置不会生效: 启动时总会显示主窗口, "
                                   "关闭窗口即退出程序。"));
    m_startMinimizedSwitch->setEnabled(available);
    // The threshold alerts are the tray's balloons: without a notification area none shows.
    m_cpuThresholdText->setText(
        available
            ? QStringLiteral("CPU 占用达该百分比时托盘弹通知 (每指标 60 秒冷却)。设 0 = 关闭。")
            : QStringLiteral("CPU 占用告警阈值。当前系统没有通知区域 (托盘), 达到阈值时不会弹出通知。设 0 = 关闭。"));
    m_memThresholdText->setText(
        available
            ? QStringLiteral("内存占用达该百分比时托盘弹通知。设 0 = 关闭。")
            : QStringLiteral("内存占用告警阈值。当前系统没有通知区域 (托盘), 达到阈值时不会弹出通知。设 0 = 关闭。"));
    // A screen reader on the switch hears why it is off.
    m_startMinimizedSwitch->setAccessibleDescription(available ? QString() : m_startMinimizedText->text());
}

QLabel *SettingsPanel::addRow(QVBoxLayout *section, const QString &title, const QString &description, QWidget *control)
{
    QLabel *descriptionLabel = nullptr;
    auto *row = new QWidget;
    row->setStyleSheet(QStringLiteral("background: transparent;"));
    // The row's title is the control's label for a screen reader.
    if (control && control->accessibleName().isEmpty())
        control->setAccessibleName(title);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(16);

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(title, row);
    titleLabel->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(QLatin1String(theme::textPrimary())));
    texts->addWidget(titleLabel);
    if (!description.isEmpty()) {
        descriptionLabel = new QLabel(description, row);
        descriptionLabel->setWordWrap(true);
        descriptionLabel->setStyleSheet(
            QStringLiteral("font-size: 11px; color: %1;").arg(QLatin1String(theme::textSecondary())));
        texts->addWidget(descriptionLabel);
    }
    rowLayout->addLayout(texts, 1);
    if (control) {
        control->setParent(row);
        rowLayout->addWidget(control, 0, Qt::AlignTop);
    }
    section->addWidget(row);
    return descriptionLabel;
}

void SettingsPanel::loadCurrent()
{
    SettingsService &settings = SettingsService::instance();
    const auto show = [](QSpinBox *box, int value) {
        const QSignalBlocker blocker(box);
        box->setValue(value);
    };
    show(m_intervalBox, settings.monitorIntervalMs());
    show(m_cpuThresholdBox, settings.cpuThresholdPercent());
    show(m_memThresholdBox, settings.memThresholdPercent());
    show(m_alertRingBox, settings.alertRingBufferSize());
    {
        const QSignalBlocker blocker(m_startMinimizedSwitch);
        m_startMinimizedSwitch->setChecked(settings.startMinimized());
    }
    const QString mode = settings.themeMode();
    const int themeId = mode == QLatin1String("dark") ? 1 : mode == QLatin1String("system") ? 2 : 0;
    const QSignalBlocker blocker(m_themeGroup);
    m_themeGroup->button(themeId)->setChecked(true);
}

void SettingsPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_autoStartLoaded)
        return;
    m_autoStartLoaded = true;
    // Runs the Task Scheduler tool once per program run (the service keeps the answer).
    const bool enabled = SettingsService::instance().autoStartEnabled();
    const QSignalBlocker blocker(m_autoStartSwitch);
    m_autoStartSwitch->setChecked(enabled);
}

void SettingsPanel::onAutoStartToggled(bool on)
{
    const OpResult result = SettingsService::instance().setAutoStartEnabled(on);
    if (!result.ok) {
        const QSignalBlocker blocker(m_autoStartSwitch);
        m_autoStartSwitch->setChecked(!on);
    }
    Singleton<TrayService>::instance().notify(QStringLiteral("开机自启"), result.message,
                                              result.ok ? QSystemTrayIcon::Information : QSystemTrayIcon::Warning,
                                              5000);
}

} // namespace kelvoranth

#include "moc_settingspanel.cpp"
