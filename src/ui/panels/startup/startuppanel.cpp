#include "ui/panels/startup/startuppanel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "base/metatypes.h"
#include "base/untrustedtext.h"
#include "inventory/signatureservice.h"
#include "inventory/startupservice.h"
#include "ui/panels/startup/startupfilterproxy.h"
#include "ui/panels/startup/startupmodel.h"
#include "ui/panels/startup/startuptexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/accessiblenames.h"
#include "ui/widgets/changefollower.h"
#include "ui/widgets/flowlayout.h"
#include "ui/widgets/focuskeep.h"
#include "ui/widgets/hovericonbutton.h"
#include "ui/widgets/oneofaset.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/pathlabel.h"
#include "ui/widgets/plaintext.h"
#include "ui/widgets/scrollfocus.h"
#include "ui/widgets/tabkeys.h"
#include "ui/widgets/toggleswitch.h"
#include "ui/widgets/tooltipfix.h"

namespace kelvoranth {

namespace {

using pageframe::pointingButton;
const auto c = pageframe::colour;

// Cards are widgets, a dozen each: a listing of thousands of entries (any program of the
// user can write them to its Run key) shows them a page at a time, and builds them a slice
// per turn of the event loop, so neither the window nor the memory follows the listing's size.
constexpr int kCardsPerPage = 200;
// A card takes a few milliseconds to build and style, more on a slow or busy machine: a slice
// ends once it has run this long, so the window answers between slices whatever a card costs.
constexpr qint64 kSliceBudgetMs = 16;
// The first slice builds at least this many, about a tall window's view: a short listing is
// complete when it is applied, and the first view never waits for a later turn.
constexpr int kCardsAtOnce = 10;

// The looks of every card, in one sheet on the cards' host: a card is styled by its object
// names and its "selected" and "suspicious" properties, so building 300 cards parses no sheet
// per widget, and a selection restyles only the two cards concerned.
QString cardsSheet()
{
    return QStringLiteral(
               "QWidget#startupCardsHost { background: transparent; }"
               "QFrame#startupCard { background: palette(base); border: 1px solid %1; border-radius: 8px; }"
               "QFrame#startupCard[selected=\"true\"] { border: 1px solid %2; }"
               "QFrame#startupCard[suspicious=\"true\"] { border-left: 4px solid %3; }"
               "QFrame#startupCard QWidget#startupCardText, QFrame#startupCard QWidget#startupCardTitleRow "
               "{ background: transparent; }"
               "QFrame#startupCard QLabel#startupCardIcon { background: %4; border-radius: 8px; }"
               "QFrame#startupCard[suspicious=\"true\"] QLabel#startupCardIcon { background: %5; }"
               "QFrame#startupCard QLabel#startupCardLetter { background: %6; color: %2; border-radius: 8px; "
               "font-size: 15px; font-weight: 400; }"
               "QFrame#startupCard[suspicious=\"true\"] QLabel#startupCardLetter { background: %5; color: %3; }"
               "QFrame#startupCard QLabel#startupCardName { background: transparent; color: %7; font-size: 14px; "
               "font-weight: 400; }"
               "QFrame#startupCard QLabel#startupCardSignature { color: %8; background: %4; border: 1px solid %1; "
               "border-radius: 8px; padding: 2px 6px; font-size: 11px; }"
               "QFrame#startupCard[suspicious=\"true\"] QLabel#startupCardSignature { color: %3; background: %5; "
               "border: 1px solid %9; }"
               "QFrame#startupCard QLabel#startupCardImpact { color: %8; background: %4; border-radius: 8px; "
               "padding: 2px 6px; font-size: 11px; }"
               "QFrame#startupCard[suspicious=\"true\"] QLabel#startupCardImpact { color: %10; background: %11; }"
               "QFrame#startupCard QLabel#startupCardCommand { background: transparent; color: %8; font-size: "
               "12px; }"
               "QFrame#startupCard QLabel#startupCardAdvice { background: transparent; color: %12; font-size: "
               "12px; }"
               "QFrame#startupCard[suspicious=\"true\"] QLabel#startupCardAdvice { color: %3; }"
               "QFrame#startupCard QPushButton#startupCardDetails { background: palette(base); color: %8; border: "
               "1px solid %1; border-radius: 8px; padding: 6px 12px; font-size: 12px; }"
               "QFrame#startupCard QPushButton#startupCardDetails:hover { border-color: %2; color: %2; }"
               "QPushButton#startup-more-cards { background: palette(base); color: %8; border: 1px solid %1; "
               "border-radius: 8px; padding: 6px 16px; font-size: 12px; }"
               "QPushButton#startup-more-cards:hover { border-color: %2; color: %2; }")
        .arg(c(theme::borderLight()), c(theme::accent()), c(theme::danger()), c(theme::bgHover()),
             c(theme::dangerLight()), c(theme::accentLight()), c(theme::textPrimary()), c(theme::textSecondary()),
             c(theme::dangerBorder()), c(theme::warning()), c(theme::warningLight()), c(theme::textMuted()));
}

QString placeholderSheet(bool lineHeight)
{
    return QStringLiteral("color: %1; font-size: 13px;%4 border: 1px dashed %2; border-radius: 8px; background: %3; "
                          "padding: 18px;")
        .arg(c(theme::textMuted()), c(theme::borderLight()), c(theme::bgSurface()),
             lineHeight ? QStringLiteral(" line-height: 150%;") : QString());
}

StartupEnumResult listCategory(StartupCategory category)
{
    StartupService &service = Singleton<StartupService>::instance();
    StartupEnumResult result;
    result.items = service.listCategory(category);
    result.error = service.lastError();
    result.category = category;
    return result;
}

// The verify job's work on one path, on a pool thread: the verdict, and for signed files the
// signer's name, both into the service's caches that the page reads. `stop` is the run's.
void verifyOne(const QString &path, const std::atomic<bool> *stop = nullptr)
{
    SignatureService &service = Singleton<SignatureService>::instance();
    const SignatureStatus state = service.verify(path, stop);
    if (state == SignatureStatus::Trusted || state == SignatureStatus::Untrusted)
        service.signerName(path);
}

bool sameEntry(const StartupItem &a, const StartupItem &b)
{
    return a.category == b.category && a.source == b.source && a.name == b.name;
}

} // namespace

StartupPanel::StartupPanel(QWidget *parent)
    : QWidget(parent), listing{this, [] { return listCategory(StartupCategory::RunKey); },
                               [this](const StartupEnumResult &found) { onListed(found); }}
{
    registerRecordType<StartupEnumResult>();
    setObjectName(QStringLiteral("startup-page"));
    setStyleSheet(pageframe::sheets().page);
    // The service tab lists the automatic services.
    changes = new ChangeFollower(this, {MachineChanges::Area::Startup, MachineChanges::Area::Services},
                                 [this] { onRefresh(); });
    setupUi();
}

// A check still running is asked to stop by its page job, also when the program quits; it
// reads nothing of the page (it owns its list of paths).
StartupPanel::~StartupPanel() = default;

void StartupPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first listing waits until the page is first shown: every page is built at start-up.
    if (!shownOnce) {
        shownOnce = true;
        QTimer::singleShot(50, this, &StartupPanel::onRefresh);
    }
}

void StartupPanel::ensureListed()
{
    if (shownOnce)
        return;
    shownOnce = true;
    onRefresh();
}

// ---- layout ---------------------------------------------------------------------------------

void StartupPanel::setupUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 0, 24, 18);
    root->setSpacing(12);
    root->addWidget(new PanelHeader(tr("启动项管理"), tr("分类查看 · AI 判断每项是否影响开机速度"), this));
    root->addWidget(buildTabRow());
    root->addWidget(buildSearchRow());

    model = new StartupModel(this);
    proxy = new StartupFilterProxy(this);
    proxy->setSourceModel(model);
    connect(model, &StartupModel::toggleEnabledRequested, this, &StartupPanel::onToggleEnabled);

    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("startup-scroll"));
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setStyleSheet(
        QStringLiteral("QScrollArea { background: transparent; border: none; }"
                       "QScrollArea > QWidget > QWidget { background: transparent; }"
                       "QScrollBar:vertical { width: 8px; background: transparent; margin: 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(c(theme::slate300())));
    cardsHost = new QWidget(scrollArea);
    cardsHost->setObjectName(QStringLiteral("startupCardsHost"));
    cardsHost->setStyleSheet(cardsSheet());
    cardsLayout = new QVBoxLayout(cardsHost);
    // Room for the scroll bar beside the cards.
    cardsLayout->setContentsMargins(0, 0, 12, 0);
    cardsLayout->setSpacing(10);
    scrollArea->setWidget(cardsHost);
    root->addWidget(scrollArea, 1);

    root->addWidget(buildBottomBar());

    listing.setButton(refreshButton, tr("扫描中…"), tr("刷新"));
    // Keyboard stops are the cards' controls; the cards scroll to them.
    keepFocusedChildInView(scrollArea);
    applyToolTipFix(this);
}

QWidget *StartupPanel::buildTabRow()
{
    QHBoxLayout *layout = nullptr;
    QWidget *row = pageframe::row(this, 10, &layout);

    auto *holder = new QWidget(row);
    auto *tabRow = new QHBoxLayout(holder);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(6);
    const QList<QPair<QString, StartupCategory>> categories{
        {tr("注册表 Run"), StartupCategory::RunKey},
        {tr("服务"), StartupCategory::Service},
        {tr("计划任务"), StartupCategory::ScheduledTask},
        {tr("Shell 扩展"), StartupCategory::ShellExtension},
    };
    // The tab shown is the checked one: a screen reader hears it so, its toggle action checks
    // another without a click, and the arrow keys move along the row as along radio buttons.
    const QString tabSheet =
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; "
                       "padding: 7px 12px; font-size: 12px; font-weight: 500; }QPushButton:hover { border-color: "
                       "%5; }QPushButton:checked { background: %4; color: %5; border-color: %5; font-weight: 400; }"
                       // The keyboard focus: a thicker frame, the padding giving back the pixel.
                       "QPushButton:focus { border: 2px solid %5; outline: none; padding: 6px 11px; }")
            .arg(c(theme::bgSurface()), c(theme::textSecondary()), c(theme::borderLight()), c(theme::accentLight()),
                 c(theme::accent()));
    tabs = new QButtonGroup(this);
    for (const auto &[text, category] : categories) {
        // One category at a time: a screen reader hears each as one of a set.
        auto *button = new OneOfASetPushButton(text, holder);
        button->setCursor(Qt::PointingHandCursor);
        button->setObjectName(QStringLiteral("startup-tab-%1").arg(static_cast<int>(category)));
        button->setCheckable(true);
        button->setChecked(category == currentCategory);
        button->setStyleSheet(tabSheet);
        tabs->addButton(button, static_cast<int>(category));
        tabRow->addWidget(button);
    }
    tabEntersOnChecked(tabs);
    connect(tabs, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            setCategory(static_cast<StartupCategory>(id));
    });
    tabRow->addStretch(1);
    layout->addWidget(holder, 1);

    tabRowLabel = new QLabel(tr("正在枚举真实启动项…"), row);
    tabRowLabel->setObjectName(QStringLiteral("startup-tab-summary"));
    tabRowLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    tabRowLabel->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px; font-weight: 400;").arg(c(theme::textSecondary())));
    layout->addWidget(tabRowLabel);
    return row;
}

QWidget *StartupPanel::buildSearchRow()
{
    QHBoxLayout *layout = nullptr;
    QWidget *row = pageframe::row(this, 8, &layout);

    searchEdit = pageframe::searchField(row, "startup-search", tr("搜索启动项名称或路径..."));
    connect(searchEdit, &QLineEdit::textChanged, this, &StartupPanel::onSearchTextChanged);
    layout->addWidget(searchEdit, 1);

    refreshButton = pointingButton(tr("刷新"), row, "startup-refresh");
    refreshButton->setStyleSheet(pageframe::sheets().refreshButton);
    connect(refreshButton, &QPushButton::clicked, this, &StartupPanel::onRefresh);
    layout->addWidget(refreshButton);

    suspiciousBox = new QCheckBox(tr("仅看可疑"), row);
    suspiciousBox->setObjectName(QStringLiteral("startup-suspicious"));
    suspiciousBox->setCursor(Qt::PointingHandCursor);
    suspiciousBox->setToolTip(tr("只显示未签名 / 签名无效的启动项 (需先点「验证可见行签名」)"));
    suspiciousBox->setStyleSheet(
        QStringLiteral("QCheckBox { color: %1; font-size: 12px; }").arg(c(theme::textPrimary())));
    connect(suspiciousBox, &QCheckBox::toggled, this, &StartupPanel::onSuspiciousToggled);
    layout->addWidget(suspiciousBox);
    return row;
}

QWidget *StartupPanel::buildBottomBar()
{
    // Eight buttons leave the summary too little room beside them at the window's default
    // width, so it runs above them, with the progress bar at its end.
    auto *bar = new QWidget(this);
    auto *rows = new QVBoxLayout(bar);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    auto *summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(10);
    rows->addLayout(summaryRow);
    // At the window's narrowest the eight do not fit on one line: the row goes on in a second
    // line rather than cutting every button's text.
    auto *layout = new FlowLayout(nullptr, 10);
    rows->addLayout(layout);

    QLabel *summaryLabel = status.create(bar, "startup-status", tr("启动项扫描准备就绪 · 完成后生成 AI 建议摘要"));
    summaryLabel->setToolTip(plainToolTip(summaryLabel->text()));
    summaryRow->addWidget(summaryLabel, 1);

    verifyProgress = new QProgressBar(bar);
    verifyProgress->setObjectName(QStringLiteral("startup-verify-progress"));
    verifyProgress->setMaximumWidth(120);
    verifyProgress->setMaximumHeight(12);
    verifyProgress->setTextVisible(false);
    verifyProgress->hide();
    summaryRow->addWidget(verifyProgress);

    const QString outlined =
        QStringLiteral("QPushButton { background: palette(base); color: %1; border: 1px solid %2; border-radius: 8px; "
                       "padding: 5px 14px; font-size: 12px; }QPushButton:hover { border-color: %3; color: %3; }")
            .arg(c(theme::textSecondary()), c(theme::slate300()), c(theme::accent()));
    // Off, a button looks off: the actions on the list are off while it shows no entry.
    const QString disabledLook = QStringLiteral("QPushButton:disabled { background: %1; color: %2; border-color: %3; }")
                                     .arg(c(theme::bgHover()), c(theme::textDisabled()), c(theme::slate300()));
    const QString outlinedWithDisabled = outlined + disabledLook;
    const auto button = [&](const QString &text, const QString &tip, const char *name, const QString &sheet,
                            bool enabled, void (StartupPanel::*slot)()) {
        QPushButton *created = pointingButton(text, bar, name);
        created->setToolTip(tip);
        created->setStyleSheet(sheet);
        created->setEnabled(enabled);
        connect(created, &QPushButton::clicked, this, slot);
        layout->addWidget(created);
        return created;
    };
    openLocationButton =
        button(tr("打开启动项位置"), tr("用系统文件管理器打开选中启动项的可执行文件目录"), "startup-open-location",
               outlinedWithDisabled, false, &StartupPanel::onOpenLocationClicked);
    copyCommandButton = button(tr("复制启动命令"), tr("复制选中启动项的注册表命令"), "startup-copy-command",
                               outlinedWithDisabled, false, &StartupPanel::onCopyCommandClicked);
    copyDetailsButton =
        button(tr("复制启动项详情"), tr("复制选中启动项的来源、签名、AI 建议、命令和路径"), "startup-copy-details",
               outlinedWithDisabled, false, &StartupPanel::onCopyDetailsClicked);
    copySnapshotButton =
        button(tr("复制启动快照"), tr("复制当前筛选条件、签名统计、AI 建议和可见启动项列表"), "startup-copy-snapshot",
               outlinedWithDisabled, false, &StartupPanel::onCopySnapshotClicked);
    verifyButton = button(tr("验证可见行签名"), tr("对当前过滤后可见的启动项做 Authenticode 签名验证 (后台异步)"),
                          "startup-verify",
                          QString(outlined).replace(c(theme::textSecondary()), c(theme::accent())) + disabledLook, true,
                          &StartupPanel::onVerifySignaturesClicked);
    restoreButton = button(tr("还原默认"), tr("重新启用当前可见列表中已禁用的启动项"), "startup-restore",
                           outlinedWithDisabled, true, &StartupPanel::onRestoreDefaultsClicked);
    applyAdviceButton =
        button(tr("应用 AI 建议"), tr("批量禁用当前可见列表中启用且签名不可信的启动项"), "startup-apply-advice",
               QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px; padding: "
                              "5px 14px; font-size: 12px; font-weight: 400; }QPushButton:hover { background: %2; "
                              "color: %3; }QPushButton:disabled { background: %4; color: %5; }")
                   .arg(c(theme::accentLight()), c(theme::accent()), c(theme::textOnFill()), c(theme::bgHover()),
                        c(theme::textDisabled())),
               true, &StartupPanel::onApplyAdviceClicked);

    explainButton = pageframe::explainButton(tr("AI 解释启动项"), bar, "startup-explain");
    explainButton->setEnabled(false);
    connect(explainButton, &QPushButton::clicked, this, &StartupPanel::onExplainClicked);
    layout->addWidget(explainButton);
    return bar;
}

// ---- listing --------------------------------------------------------------------------------

bool StartupPanel::isRefreshing() const
{
    return listing.isRunning();
}

bool StartupPanel::isVerifying() const
{
    return verify.isBusy();
}

void StartupPanel::setCategory(StartupCategory category)
{
    if (category == currentCategory)
        return;
    currentCategory = category;
    if (QAbstractButton *tab = tabs->button(static_cast<int>(category)); tab && !tab->isChecked()) {
        const QSignalBlocker quiet(tabs);
        tab->setChecked(true);
    }
    selectSourceRow(-1);
    onRefresh();
}

void StartupPanel::onRefresh()
{
    changes->caughtUp();
    updateListActions(!visibleRows().isEmpty());
    // One listing at a time: a request during a listing runs once that one is in, and the
    // result in hand then is dropped as stale (see onListed).
    const StartupCategory category = currentCategory;
    listing.setWork([category] { return listCategory(category); });
    if (listing.isRunning()) {
        refreshPending = true;
        listing.request();
        return;
    }
    showLoadingState();
    listing.request();
}

void StartupPanel::showLoadingState()
{
    clearCardsHost();
    auto *loading = new QLabel(tr("正在扫描启动项…"), cardsHost);
    loading->setObjectName(QStringLiteral("startup-loading"));
    loading->setAlignment(Qt::AlignCenter);
    loading->setMinimumHeight(140);
    loading->setStyleSheet(placeholderSheet(false));
    cardsLayout->addWidget(loading);
    cardsLayout->addStretch(1);
    // Meanwhile a screen reader reads what is going on.
    if (cardFocus && window()->focusWidget() == cardsHost)
        loading->setFocus(Qt::OtherFocusReason);
    tabRowLabel->setText(tr("正在扫描…"));
    setStatus(tr("正在扫描启动项…"), theme::textSecondary());
}

void StartupPanel::onListed(const StartupEnumResult &result)
{
    if (refreshPending) {
        // The listing job starts the request that came during this run when this returns.
        refreshPending = false;
        showLoadingState();
        return;
    }
    if (result.category != currentCategory) {
        QTimer::singleShot(0, this, &StartupPanel::onRefresh);
        return;
    }
    applyListing(result);
    // Reported once the cards of the first page stand, so a listener sees what the user sees.
    refreshedDue = true;
    reportRefreshedWhenBuilt();
}

void StartupPanel::reportRefreshedWhenBuilt()
{
    if (!refreshedDue || !pendingCards.isEmpty())
        return;
    refreshedDue = false;
    emit refreshed();
}

void StartupPanel::applyListing(const StartupEnumResult &result)
{
    if (!result.items.isEmpty() || result.error.isEmpty()) {
        // The selection follows its entry, not its row number: actions on the selection must
        // never reach another entry that a new listing put at that row.
        rememberCardFocus();
        // An outcome (a bulk switch's count) stays over the listing that follows it, until the
        // user's next action.
        const StatusLine::Kept outcome = status.keep();
        const StartupItem selected = currentSelection();
        int follow = -1;
        if (selectedSourceRow >= 0) {
            for (int row = 0; row < result.items.size(); ++row) {
                if (sameEntry(result.items.at(row), selected)) {
                    follow = row;
                    break;
                }
            }
        }
        model->setItems(result.items);
        selectedSourceRow = follow;
        rebuildCards();
        updateStatusLine();
        onSelectionChanged();
        if (!outcome.text.isEmpty())
            setStatus(outcome.text, outcome.colour);
    } else {
        model->setItems({});
        selectedSourceRow = -1;
        rebuildCards();
        onSelectionChanged();
        setStatus(tr("枚举失败: %1").arg(untrustedText(result.error)), theme::danger());
    }
}

// ---- cards ----------------------------------------------------------------------------------

void StartupPanel::clearCardsHost()
{
    if (!cardsLayout)
        return;
    // A card's control that has the focus goes with its card: the focus waits on the cards' host
    // (not on the page's first control) until the entry's new card stands.
    if (!cardFocus)
        rememberCardFocus();
    if (QWidget *focused = window()->focusWidget(); cardFocus && focused && cardsHost->isAncestorOf(focused))
        cardsHost->setFocus(Qt::OtherFocusReason);
    while (QLayoutItem *item = cardsLayout->takeAt(0)) {
        // Later: the click that led here may come from a widget inside a card.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    cards.clear();
    pendingCards.clear();
    noMatchLabel = nullptr;
    moreCardsButton = nullptr;
}

void StartupPanel::rebuildCards()
{
    if (!cardsHost || !cardsLayout)
        return;
    clearCardsHost();
    cards.fill(nullptr, model->rowCount());
    cardLimit = kCardsPerPage;
    noMatchLabel = new QLabel(cardsHost);
    noMatchLabel->setObjectName(QStringLiteral("startup-no-match"));
    noMatchLabel->setTextFormat(Qt::RichText);
    noMatchLabel->setAlignment(Qt::AlignCenter);
    noMatchLabel->setMinimumHeight(140);
    noMatchLabel->setWordWrap(true);
    noMatchLabel->setStyleSheet(placeholderSheet(true));
    cardsLayout->addWidget(noMatchLabel);
    moreCardsButton = pointingButton(QString(), cardsHost, "startup-more-cards");
    moreCardsButton->hide();
    connect(moreCardsButton, &QPushButton::clicked, this, [this] {
        cardLimit += kCardsPerPage;
        applyFilterToCards();
    });
    cardsLayout->addWidget(moreCardsButton, 0, Qt::AlignHCenter);
    cardsLayout->addStretch(1);
    applyFilterToCards();
}

void StartupPanel::applyFilterToCards()
{
    const QList<int> rows = visibleRows();
    QVector<bool> shown(cards.size(), false);
    pendingCards.clear();
    const int limit = qMin<int>(rows.size(), cardLimit);
    for (int i = 0; i < limit; ++i) {
        const int row = rows.at(i);
        if (row >= shown.size())
            continue;
        shown[row] = true;
        if (!cards.at(row))
            pendingCards.append(row);
    }
    // Hidden first, so the scroll area never grows to hold both sets at once. Cards of a
    // search long gone do not pile up: beyond a page they go.
    int built = 0;
    for (const QFrame *card : std::as_const(cards))
        built += card ? 1 : 0;
    const bool dropHidden = built > 2 * kCardsPerPage;
    for (int row = 0; row < cards.size(); ++row) {
        QFrame *card = cards.at(row);
        if (!card || shown.at(row))
            continue;
        card->hide();
        if (dropHidden) {
            cardsLayout->removeWidget(card);
            card->deleteLater();
            cards[row] = nullptr;
        }
    }
    for (int row = 0; row < cards.size(); ++row)
        if (cards.at(row) && shown.at(row))
            cards.at(row)->show();
    if (noMatchLabel) {
        // A search or filter that hides every entry is said so; a tab with no entry at all has
        // nothing a search could find.
        const QString text =
            model->rowCount() == 0
                ? tr("<b>暂无启动项</b><br><span style='font-size:11px;'>此分类下没有发现启动项。"
                     "点击刷新可重新扫描。</span>")
                : tr("<b>没有匹配的启动项</b><br><span style='font-size:11px;'>当前搜索或筛选没有命中。"
                     "清空搜索词或点击刷新后,系统 Run 启动项会重新以卡片形式显示在这里。</span>");
        if (noMatchLabel->text() != text)
            noMatchLabel->setText(text);
        noMatchLabel->setVisible(proxy->rowCount() == 0);
    }
    if (moreCardsButton) {
        const int rest = static_cast<int>(rows.size()) - limit;
        moreCardsButton->setText(tr("显示更多(还有 %1 项未显示)").arg(rest));
        moreCardsButton->setAccessibleName(moreCardsButton->text());
        moreCardsButton->setVisible(rest > 0);
    }
    // The focused entry gone from the list, or behind the "more" button: its control is not
    // built again. The focus goes to the control of the same kind on the card now at its place
    // (the last card's when fewer are shown), or to 刷新 when no card is left; never to the
    // cards' host, which it waits on meanwhile.
    FocusSpot handOver;
    if (cardFocus) {
        bool coming = false;
        for (int row = 0; cardFocus->onCard && row < shown.size() && !coming; ++row)
            coming = shown.at(row) && sameEntry(model->at(row), cardFocus->entry);
        if (!coming && cardFocus->onCard && limit > 0 && cardFocus->spot.isValid()) {
            cardFocus->entry = model->at(rows.at(qMin(cardFocus->spot.place, limit - 1)));
        } else if (!coming) {
            handOver = cardFocus->spot;
            cardFocus.reset();
        }
    }
    // The first slice at once: a short listing is complete when this returns.
    firstSlice = true;
    buildPendingCards();
    if (handOver.isValid() && parkedInCards())
        focusSpot(cardsHost, handOver, refreshButton);
}

bool StartupPanel::parkedInCards() const
{
    // The user has gone on meanwhile when the focus is anywhere but on the cards' host or on
    // a card's control that no longer takes it.
    QWidget *focused = window()->focusWidget();
    if (!focused || focused == cardsHost)
        return true;
    return cardsHost->isAncestorOf(focused) &&
           (!focused->isVisible() || !focused->isEnabled() || !(focused->focusPolicy() & Qt::TabFocus));
}

void StartupPanel::orderCardStops()
{
    QWidget *previous = suspiciousBox;
    for (QFrame *card : std::as_const(cards)) {
        if (!card)
            continue;
        for (const char *name : {"startupCardSwitch", "startupCardDetails"}) {
            if (QWidget *control = card->findChild<QWidget *>(QLatin1String(name))) {
                QWidget::setTabOrder(previous, control);
                previous = control;
            }
        }
    }
    if (moreCardsButton)
        QWidget::setTabOrder(previous, moreCardsButton);
}

void StartupPanel::buildPendingCards()
{
    cardBuildScheduled = false;
    if (!cardsLayout)
        return;
    int count = 0;
    QElapsedTimer slice;
    slice.start();
    const int atLeast = firstSlice ? kCardsAtOnce : 1;
    firstSlice = false;
    QList<int> built;
    while (!pendingCards.isEmpty() && (count < atLeast || slice.elapsed() < kSliceBudgetMs)) {
        const int row = pendingCards.takeFirst();
        if (row >= cards.size() || cards.at(row) || row >= model->rowCount())
            continue;
        // In model order among the cards built so far.
        int position = 0;
        for (int before = 0; before < row; ++before)
            position += cards.at(before) ? 1 : 0;
        QFrame *card = createStartupCard(model->at(row), row);
        cards[row] = card;
        cardsLayout->insertWidget(position, card);
        nameControls(card);
        card->show();
        ++count;
        built.append(row);
    }
    // In the order seen before the focus comes back to one of them, so that Tab goes on from
    // there to the card below.
    if (!built.isEmpty())
        orderCardStops();
    for (const int row : std::as_const(built))
        restoreCardFocus(row);
    if (!pendingCards.isEmpty() && !cardBuildScheduled) {
        cardBuildScheduled = true;
        QTimer::singleShot(0, this, &StartupPanel::buildPendingCards);
    }
    reportRefreshedWhenBuilt();
}

void StartupPanel::markSelectedCard(int previous, int current)
{
    for (const int row : {previous, current}) {
        if (row < 0 || row >= cards.size() || !cards.at(row))
            continue;
        QFrame *card = cards.at(row);
        card->setProperty("selected", row == current);
        card->style()->unpolish(card);
        card->style()->polish(card);
        card->update();
    }
}

void StartupPanel::rememberCardFocus()
{
    QWidget *focused = window()->focusWidget();
    if (!cardsHost || !focused || !cardsHost->isAncestorOf(focused))
        return;
    const FocusSpot spot = focusSpotIn(cardsHost);
    for (QWidget *widget = focused; widget && widget != cardsHost; widget = widget->parentWidget()) {
        const int row = widget->objectName() == QLatin1String("startupCard") ? widget->property("row").toInt() : -1;
        if (row < 0 || row >= model->rowCount() || row >= cards.size() || cards.at(row) != widget)
            continue;
        cardFocus = CardFocus{model->at(row), focused->objectName(), spot, true};
        return;
    }
    // The list's own control (the "more" button): its place only.
    if (focused->focusPolicy() & Qt::TabFocus)
        cardFocus = CardFocus{StartupItem(), focused->objectName(), spot, false};
}

void StartupPanel::restoreCardFocus(int row)
{
    if (!cardFocus || !cardFocus->onCard || row < 0 || row >= cards.size() || !cards.at(row) ||
        !sameEntry(model->at(row), cardFocus->entry))
        return;
    QFrame *card = cards.at(row);
    QWidget *control = cardFocus->control.isEmpty() ? nullptr : card->findChild<QWidget *>(cardFocus->control);
    cardFocus.reset();
    // The user has gone on meanwhile: the focus stays where they put it.
    if (!parkedInCards())
        return;
    // A switch that no longer takes the focus (a tab whose switches are read-only): the card's
    // other control, else 刷新; the card itself is no stop and has no name.
    const auto takes = [](const QWidget *widget) {
        return widget && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
    };
    if (!takes(control)) {
        control = nullptr;
        for (QWidget *other : card->findChildren<QWidget *>())
            if (takes(other) && !other->isHidden()) {
                control = other;
                break;
            }
    }
    if (!control)
        control = refreshButton;
    control->setFocus(Qt::OtherFocusReason);
}

QFrame *StartupPanel::createStartupCard(const StartupItem &item, int row)
{
    const SignatureStatus state = Singleton<SignatureService>::instance().cached(item.exePath);
    const bool suspicious = startuppage::isSuspicious(state);

    auto *card = new QFrame(cardsHost);
    card->setObjectName(QStringLiteral("startupCard"));
    card->setProperty("selected", row == selectedSourceRow);
    card->setProperty("suspicious", suspicious);
    card->setProperty("row", row);
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(12);

    const QString name = item.name;
    const QString enabledText = item.enabled ? tr("已启用") : tr("已禁用");
    auto *toggle = new ToggleSwitch(card);
    toggle->setObjectName(QStringLiteral("startupCardSwitch"));
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setChecked(item.enabled);
    if (item.category == StartupCategory::RunKey) {
        toggle->setToolTip(item.enabled ? tr("已启用, 点击禁用") : tr("已禁用, 点击启用"));
        const StartupItem copy = item;
        connect(toggle, &QAbstractButton::toggled, this,
                [this, row, copy](bool on) { onToggleEnabled(row, copy, on); });
    } else {
        toggle->setEnabled(false);
        toggle->setToolTip(item.category == StartupCategory::Service
                               ? tr("当前状态: %1 · 服务的启停请到「服务管理」页操作").arg(enabledText)
                               : tr("当前状态: %1 · 本页只读展示").arg(enabledText));
    }
    toggle->setAccessibleName(tr("%1: %2").arg(visibleMarks(name), toggle->toolTip()));
    layout->addWidget(toggle, 0, Qt::AlignTop);

    auto *iconLabel = new QLabel(card);
    iconLabel->setFixedSize(34, 34);
    iconLabel->setAlignment(Qt::AlignCenter);
    iconLabel->setToolTip(plainToolTip(untrustedText(name)));
    const QIcon icon = icons.iconFor(item);
    if (!icon.isNull()) {
        iconLabel->setObjectName(QStringLiteral("startupCardIcon"));
        iconLabel->setPixmap(icon.pixmap(22, 22));
    } else {
        iconLabel->setObjectName(QStringLiteral("startupCardLetter"));
        const QString trimmed = name.trimmed();
        iconLabel->setTextFormat(Qt::PlainText);
        iconLabel->setText(trimmed.isEmpty() ? QStringLiteral("?") : visibleMarks(trimmed.left(1).toUpper()));
    }
    layout->addWidget(iconLabel, 0, Qt::AlignTop);

    auto *text = new QWidget(card);
    text->setObjectName(QStringLiteral("startupCardText"));
    auto *textLayout = new QVBoxLayout(text);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(5);
    auto *titleRow = new QWidget(text);
    titleRow->setObjectName(QStringLiteral("startupCardTitleRow"));
    auto *titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(8);
    const auto label = [](const QString &value, QWidget *parent, const char *objectName) {
        auto *created = new QLabel(parent);
        created->setObjectName(QLatin1String(objectName));
        created->setTextFormat(Qt::PlainText);
        created->setText(value);
        return created;
    };
    titleLayout->addWidget(
        label(name.isEmpty() ? tr("未命名启动项") : visibleMarks(name), titleRow, "startupCardName"));
    titleLayout->addWidget(label(startuppage::signatureLabel(state), titleRow, "startupCardSignature"));
    titleLayout->addWidget(label(startuppage::costLabel(item, row, state), titleRow, "startupCardImpact"));
    titleLayout->addStretch(1);
    textLayout->addWidget(titleRow);

    // A command line holds a path: a long folder name wraps rather than losing its end.
    auto *command = new PathLabel(text);
    command->setObjectName(QStringLiteral("startupCardCommand"));
    command->setWholeText(visibleMarks(startuppage::commandText(item)));
    command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    command->setToolTip(plainToolTip(untrustedText(item.command)));
    command->setMinimumHeight(18);
    textLayout->addWidget(command);
    QLabel *adviceLabel = label(startuppage::advice(item, state), text, "startupCardAdvice");
    adviceLabel->setWordWrap(true);
    textLayout->addWidget(adviceLabel);
    layout->addWidget(text, 1);

    QPushButton *details = pointingButton(tr("详情"), card, "startupCardDetails");
    details->setAccessibleName(tr("%1 详情").arg(visibleMarks(name)));
    connect(details, &QPushButton::clicked, this, [this, row] { showStartupDetail(row); });
    layout->addWidget(details, 0, Qt::AlignTop);
    return card;
}

// ---- selection and status -------------------------------------------------------------------

StartupItem StartupPanel::currentSelection() const
{
    if (selectedSourceRow < 0 || selectedSourceRow >= model->rowCount())
        return StartupItem();
    return model->at(selectedSourceRow);
}

void StartupPanel::selectSourceRow(int row)
{
    const int previous = selectedSourceRow;
    selectedSourceRow = row < 0 || row >= model->rowCount() ? -1 : row;
    markSelectedCard(previous, selectedSourceRow);
    onSelectionChanged();
}

void StartupPanel::onSelectionChanged()
{
    const StartupItem selected = currentSelection();
    const bool named = !selected.name.isEmpty();
    explainButton->setEnabled(named);
    copyDetailsButton->setEnabled(named);
    openLocationButton->setEnabled(named && !selected.exePath.isEmpty());
    copyCommandButton->setEnabled(named && (!selected.exePath.isEmpty() || !selected.command.isEmpty()));
    updateStatusLine();
}

void StartupPanel::setStatus(const QString &text, const char *colour)
{
    status.set(text, colour);
    status.label()->setToolTip(plainToolTip(text));
}

void StartupPanel::updateStatusLine()
{
    SignatureService &signatures = Singleton<SignatureService>::instance();
    startuppage::Counts counts;
    const QList<int> rows = visibleRows();
    for (const int row : rows)
        counts.add(model->at(row), signatures.cached(model->at(row).exePath));
    setStatus(startuppage::statusLine(static_cast<int>(rows.size()), model->rowCount(), currentSelection(), counts),
              theme::textSecondary());
    tabRowLabel->setText(startuppage::tabRowLabel(counts));
    copySnapshotButton->setEnabled(!rows.isEmpty());
    updateListActions(!rows.isEmpty());
}

void StartupPanel::updateListActions(bool anyVisible)
{
    const bool runKeys = currentCategory == StartupCategory::RunKey;
    // Turned off under the user's hand (a relist emptied the list), the focus waits on the
    // status line, which says what is shown.
    setEnabledKeepingPlace(restoreButton, runKeys && anyVisible, status.label());
    setEnabledKeepingPlace(applyAdviceButton, runKeys && anyVisible, status.label());
    // While a check runs the button cancels it, and it is off only while the cancel is taken.
    if (!verify.isBusy())
        setEnabledKeepingPlace(verifyButton, anyVisible, status.label());
}

QList<int> StartupPanel::visibleRows() const
{
    QList<int> rows;
    rows.reserve(proxy->rowCount());
    for (int row = 0; row < proxy->rowCount(); ++row) {
        const QModelIndex source = proxy->mapToSource(proxy->index(row, 0));
        if (source.isValid())
            rows.append(source.row());
    }
    return rows;
}

void StartupPanel::onSearchTextChanged(const QString &text)
{
    proxy->setFilterFixedString(text);
    applyFilterToCards();
    updateStatusLine();
}

void StartupPanel::onSuspiciousToggled(bool on)
{
    proxy->setSuspiciousOnly(on);
    applyFilterToCards();
    updateStatusLine();
}

QString StartupPanel::startupAdvice(const StartupItem &item) const
{
    return startuppage::advice(item, Singleton<SignatureService>::instance().cached(item.exePath));
}

QString StartupPanel::startupCostLabel(const StartupItem &item, int row) const
{
    return startuppage::costLabel(item, row, Singleton<SignatureService>::instance().cached(item.exePath));
}

// ---- signature checks -----------------------------------------------------------------------

void StartupPanel::onVerifySignaturesClicked()
{
    if (verify.isBusy()) {
        // The check the page shows stops; nothing starts until its outcome is in.
        verify.cancel();
        verifyButton->setText(tr("取消中..."));
        // The focus waits on the status line, not on the next button, and comes back when done.
        setEnabledKeepingPlace(verifyButton, false, status.label());
        return;
    }
    QSet<QString> unique;
    for (const int row : visibleRows())
        if (!model->at(row).exePath.isEmpty())
            unique.insert(model->at(row).exePath);
    if (unique.isEmpty()) {
        status.set(tr("当前可见行无需验签"), nullptr);
        return;
    }
    const QList<QString> paths(unique.cbegin(), unique.cend());
    verify.startEach(
        paths, [](const QString &path, const JobCancel &cancel) { verifyOne(path, cancel.flag()); },
        [this](bool) { onVerifyFinished(); }, [this](int done) { onVerifyProgress(done); });
    verifyButton->setText(tr("取消验签"));
    verifyProgress->setRange(0, static_cast<int>(paths.size()));
    verifyProgress->setValue(0);
    verifyProgress->show();
    setStatus(tr("验签中 (后台进行, 可继续操作)... 0 / %1").arg(paths.size()), theme::textSecondary());
}

void StartupPanel::onVerifyProgress(int value)
{
    if (!verifyProgress->isVisible())
        return;
    verifyProgress->setValue(value);
    status.set(tr("验签中 (后台进行, 可继续操作)... %1 / %2").arg(value).arg(verifyProgress->maximum()), nullptr);
}

void StartupPanel::onVerifyFinished()
{
    Singleton<SignatureService>::instance().flushPersistent();
    model->signaturesChanged();
    // The suspicious filter reads the new verdicts.
    proxy->invalidate();
    verifyProgress->hide();
    verifyButton->setText(tr("验证可见行签名"));
    verifyButton->setEnabled(!visibleRows().isEmpty());
    returnFocus(status.label(), verifyButton);
    rebuildCards();
    updateStatusLine();
}

} // namespace kelvoranth

#include "moc_startuppanel.cpp"
