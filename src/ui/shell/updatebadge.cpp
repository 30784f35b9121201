#include "ui/shell/updatebadge.h"

#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStringList>

#include <cmath>

#include "base/untrustedtext.h"
#include "ui/theme/theme.h"
#include "ui/widgets/iconhelper.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth {

namespace {

// The notes come from the update server: shown line by line with their hidden characters made
// visible. The version and the reasons of failures (the server's or the network's words) stand
// inside a sentence of ours and are isolated from it (untrustedText). Every tip and box shows all
// of it as plain text.
QString notesText(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = visibleMarks(line);
    return lines.join(QLatin1Char('\n'));
}

constexpr int kHeight = 24;
constexpr int kIconSize = 14;
constexpr qreal kPi = 3.14159265358979323846;

bool isBusy(UpdateService::Phase phase)
{
    return phase == UpdateService::Checking || phase == UpdateService::Downloading ||
           phase == UpdateService::Installing;
}

// A screen reader meets the pill as a button whose press does what a click does, busy while the
// updater works. The press returns at once and the pill acts on the next turn of the event loop:
// an Invoke must not block, above all when it leads to a modal dialog (Microsoft's
// "IInvokeProvider::Invoke method"), and the install question is one.
class UpdateBadgeAccessible : public QAccessibleWidget
{
public:
    explicit UpdateBadgeAccessible(UpdateBadge *badge) : QAccessibleWidget(badge, QAccessible::Button) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.busy = isBusy(static_cast<UpdateBadge *>(widget())->phase());
        return state;
    }
    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }
    QStringList keyBindingsForAction(const QString &name) const override
    {
        if (name == pressAction())
            return {QStringLiteral("Space"), QStringLiteral("Enter")};
        return QAccessibleWidget::keyBindingsForAction(name);
    }
    void doAction(const QString &name) override
    {
        if (name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        auto *badge = static_cast<UpdateBadge *>(widget());
        if (badge->isEnabled())
            QMetaObject::invokeMethod(badge, &UpdateBadge::activate, Qt::QueuedConnection);
    }
};

QAccessibleInterface *badgeAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("kelvoranth::UpdateBadge") && object && object->isWidgetType())
        return new UpdateBadgeAccessible(static_cast<UpdateBadge *>(object));
    return nullptr;
}

} // namespace

UpdateBadge::UpdateBadge(QWidget *parent) : UpdateBadge(Singleton<UpdateService>::instance(), parent)
{}

UpdateBadge::UpdateBadge(UpdateService &service, QWidget *parent) : QWidget(parent), m_service(service)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(badgeAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("update-badge"));
    setCursor(Qt::PointingHandCursor);
    // A stop in the title bar's Tab order, as its buttons are; a click does not take the focus
    // from the page, as it does not on them.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QFont badgeFont = font();
    badgeFont.setPixelSize(11);
    setFont(badgeFont);

    m_spinAnimation = new QPropertyAnimation(this, "spinAngle", this);
    m_spinAnimation->setStartValue(0.0);
    m_spinAnimation->setEndValue(360.0);
    m_spinAnimation->setDuration(1000);
    m_spinAnimation->setLoopCount(-1);
    m_bounceAnimation = new QPropertyAnimation(this, "bounce", this);
    m_bounceAnimation->setStartValue(0.0);
    m_bounceAnimation->setEndValue(1.0);
    m_bounceAnimation->setDuration(1000);
    m_bounceAnimation->setLoopCount(-1);
    m_glowAnimation = new QPropertyAnimation(this, "glow", this);
    m_glowAnimation->setStartValue(0.0);
    m_glowAnimation->setKeyValueAt(0.5, 1.0);
    m_glowAnimation->setEndValue(0.0);
    m_glowAnimation->setDuration(2400);
    m_glowAnimation->setEasingCurve(QEasingCurve::InOutSine);
    m_glowAnimation->setLoopCount(-1);

    connect(&m_service, &UpdateService::phaseChanged, this, &UpdateBadge::onPhaseChanged);
    connect(&m_service, &UpdateService::updateAvailable, this, [this] { m_service.downloadUpdate(); });
    // The version here is this program's own.
    connect(&m_service, &UpdateService::noUpdate, this,
            [this](const QString &version) { setPlainToolTip(tr("已是最新版本 (v%1)").arg(version)); });
    connect(&m_service, &UpdateService::checkFailed, this,
            [this](const QString &reason) { setPlainToolTip(tr("检查更新失败: %1").arg(untrustedText(reason))); });
    connect(&m_service, &UpdateService::downloadFailed, this, [this](const QString &reason) {
        setPlainToolTip(tr("下载失败: %1 — 点击重试").arg(untrustedText(reason)));
    });
    connect(&m_service, &UpdateService::installFailed, this,
            [this](const QString &reason) { setPlainToolTip(tr("无法安装更新: %1").arg(untrustedText(reason))); });

    m_phase = m_service.phase();
    applyState();
}

void UpdateBadge::setSpinAngle(qreal angle)
{
    m_spinAngle = angle;
    update();
}

void UpdateBadge::setGlow(qreal glow)
{
    m_glow = glow;
    update();
}

void UpdateBadge::setBounce(qreal bounce)
{
    m_bounce = bounce;
    update();
}

QSize UpdateBadge::sizeHint() const
{
    const QString shown = m_text.isEmpty() ? currentText() : m_text;
    return QSize(QFontMetrics(font()).horizontalAdvance(shown) + 37, kHeight);
}

QSize UpdateBadge::minimumSizeHint() const
{
    return sizeHint();
}

void UpdateBadge::refreshTheme()
{
    rebuildIcon();
    update();
}

QString UpdateBadge::currentText() const
{
    switch (m_phase) {
    case UpdateService::Idle:
        return QStringLiteral("v") + UpdateService::currentVersion();
    case UpdateService::Checking:
        return tr("检查中");
    case UpdateService::Available:
        return tr("有新版本");
    case UpdateService::Downloading:
        return QStringLiteral("%1%").arg(qMax(m_progress, 0));
    case UpdateService::Ready:
        return tr("重启更新");
    case UpdateService::Installing:
        return tr("重启中");
    }
    return QString();
}

QColor UpdateBadge::currentColor() const
{
    switch (m_phase) {
    case UpdateService::Available:
    case UpdateService::Downloading:
        return theme::fromHex(theme::success());
    case UpdateService::Ready:
    case UpdateService::Installing:
        return theme::fromHex(theme::accent());
    case UpdateService::Idle:
    case UpdateService::Checking:
        break;
    }
    return theme::fromHex(theme::slate600());
}

QString UpdateBadge::currentIconPath() const
{
    switch (m_phase) {
    case UpdateService::Available:
    case UpdateService::Downloading:
        return QStringLiteral("action/download.svg");
    case UpdateService::Ready:
        return QStringLiteral("action/check.svg");
    case UpdateService::Idle:
    case UpdateService::Checking:
    case UpdateService::Installing:
        break;
    }
    return QStringLiteral("action/refresh.svg");
}

QString UpdateBadge::currentToolTip() const
{
    switch (m_phase) {
    case UpdateService::Idle:
        if (!m_service.isConfigured())
            return tr("当前版本 v%1 — 此版本未配置更新服务器, 不检查更新").arg(UpdateService::currentVersion());
        return tr("当前版本 v%1 — 点击检查更新").arg(UpdateService::currentVersion());
    case UpdateService::Checking:
        return tr("正在检查更新…");
    case UpdateService::Available:
        return tr("发现新版本 v%1").arg(untrustedText(m_service.latestVersion()));
    case UpdateService::Downloading:
        return tr("正在下载新版本 %1%").arg(qMax(m_progress, 0));
    case UpdateService::Ready: {
        QString tip = tr("新版本 v%1 已就绪 — 点击重启更新").arg(untrustedText(m_service.latestVersion()));
        if (!m_service.notes().isEmpty())
            tip += QLatin1Char('\n') + notesText(m_service.notes());
        return tip;
    }
    case UpdateService::Installing:
        return tr("正在重启安装…");
    }
    return QString();
}

// What a press does now, with the text the pill shows in it, for a screen reader. The download's
// percentage stays in the tool tip (the description): a name that changed with every step
// would be read out again and again.
QString UpdateBadge::currentAccessibleName() const
{
    switch (m_phase) {
    case UpdateService::Idle:
        if (!m_service.isConfigured())
            return tr("当前版本 v%1, 未配置更新服务器").arg(UpdateService::currentVersion());
        return tr("检查更新, 当前版本 v%1").arg(UpdateService::currentVersion());
    case UpdateService::Checking:
        return tr("检查中, 请稍候");
    case UpdateService::Available:
        return tr("有新版本 v%1, 下载").arg(untrustedText(m_service.latestVersion()));
    case UpdateService::Downloading:
        return tr("正在下载新版本");
    case UpdateService::Ready:
        return tr("重启更新, 安装新版本 v%1").arg(untrustedText(m_service.latestVersion()));
    case UpdateService::Installing:
        return tr("重启中, 正在安装新版本");
    }
    return QString();
}

void UpdateBadge::rebuildIcon()
{
    m_icon = utils::IconHelper::pixmap(currentIconPath(), currentColor(), kIconSize);
}

void UpdateBadge::onPhaseChanged(UpdateService::Phase phase, int progress)
{
    m_phase = phase;
    m_progress = progress;
    applyState();
}

void UpdateBadge::applyState()
{
    m_text = currentText();
    // The pill paints its text itself; its name says what a press does now.
    const QString name = currentAccessibleName();
    if (accessibleName() != name)
        setAccessibleName(name);
    rebuildIcon();

    const bool spin = m_phase == UpdateService::Checking || m_phase == UpdateService::Installing;
    if (spin) {
        if (m_spinAnimation->state() != QAbstractAnimation::Running)
            m_spinAnimation->start();
        m_bounceAnimation->stop();
        m_glowAnimation->stop();
        m_bounce = 0;
        m_glow = 0;
    } else {
        m_spinAnimation->stop();
        m_spinAngle = 0;
        if (m_phase == UpdateService::Downloading) {
            if (m_bounceAnimation->state() != QAbstractAnimation::Running)
                m_bounceAnimation->start();
            m_glowAnimation->stop();
            m_glow = 0;
        } else if (m_phase == UpdateService::Ready) {
            m_bounceAnimation->stop();
            m_bounce = 0;
            if (m_glowAnimation->state() != QAbstractAnimation::Running)
                m_glowAnimation->start();
        } else {
            m_bounceAnimation->stop();
            m_glowAnimation->stop();
            m_bounce = 0;
            m_glow = 0;
        }
    }
    m_spinning = spin;
    m_bouncing = m_phase == UpdateService::Downloading;

    setPlainToolTip(currentToolTip());
    updateGeometry();
    emit wantReposition();
    update();
}

void UpdateBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal w = width();
    const qreal h = height();
    const QRectF pill(0.5, 0.5, w - 1, h - 1);
    const qreal radius = h / 2;

    if (m_phase == UpdateService::Ready) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::fromHex(theme::accentTint()));
        painter.drawRoundedRect(pill, radius, radius);
    } else if (m_hovered) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::fromHex(theme::bgHover()));
        painter.drawRoundedRect(pill, radius, radius);
    }
    if (m_glow > 0.001) {
        QColor outline = theme::fromHex(theme::accent());
        outline.setAlphaF(static_cast<float>(0.45 * m_glow));
        painter.setPen(QPen(outline, 1 + 2 * m_glow));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(pill, radius, radius);
    }

    painter.save();
    qreal centreY = h / 2;
    if (m_bouncing)
        centreY += 2 * std::sin(2 * kPi * m_bounce);
    painter.translate(15, centreY);
    if (m_spinning)
        painter.rotate(m_spinAngle);
    if (!m_icon.isNull())
        painter.drawPixmap(QRectF(-7, -7, kIconSize, kIconSize), m_icon, QRectF(m_icon.rect()));
    painter.restore();

    painter.setPen(currentColor());
    painter.setFont(font());
    painter.drawText(QRectF(27, 0, w - 37, h), Qt::AlignLeft | Qt::AlignVCenter, m_text);

    // The keyboard focus: a solid frame in the accent colour along the pill's edge, as the
    // sidebar's items show it, apart from the thin pulsing outline of a ready update.
    if (hasFocus()) {
        painter.setPen(QPen(theme::fromHex(theme::accent()), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), (h - 2) / 2, (h - 2) / 2);
    }
}

void UpdateBadge::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    activate();
}

void UpdateBadge::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        if (event->modifiers() & ~Qt::KeypadModifier)
            break;
        event->accept();
        // A held key is one press: a second check or question would follow the first at once.
        if (!event->isAutoRepeat())
            activate();
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void UpdateBadge::activate()
{
    switch (m_phase) {
    case UpdateService::Idle:
        m_service.checkManually();
        break;
    case UpdateService::Available:
        m_service.downloadUpdate();
        break;
    case UpdateService::Ready:
        askToInstall();
        break;
    case UpdateService::Checking:
    case UpdateService::Downloading:
    case UpdateService::Installing:
        break;
    }
}

void UpdateBadge::askToInstall()
{
    // On the heap: should the badge go away during the nested loop, it takes the box with it.
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Question, tr("更新就绪"),
                        tr("新版本 v%1 已下载完成, 是否立即重启并安装?").arg(untrustedText(m_service.latestVersion())),
                        QMessageBox::NoButton, this);
    box->setObjectName(QLatin1String(kQuestionObjectName));
    box->setTextFormat(Qt::PlainText);
    if (!m_service.notes().isEmpty()) {
        box->setInformativeText(notesText(m_service.notes()));
        // The box's own format covers its main text only.
        if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            informative->setTextFormat(Qt::PlainText);
    }
    QPushButton *restart = box->addButton(tr("立即重启"), QMessageBox::AcceptRole);
    box->addButton(tr("稍后"), QMessageBox::RejectRole);
    box->exec();
    if (!box)
        return;
    const bool agreed = box->clickedButton() == restart;
    delete box;
    if (agreed)
        m_service.installAndRestart();
}

void UpdateBadge::setPlainToolTip(const QString &text)
{
    setToolTip(plainToolTip(text));
}

void UpdateBadge::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void UpdateBadge::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

} // namespace kelvoranth

#include "moc_updatebadge.cpp"
