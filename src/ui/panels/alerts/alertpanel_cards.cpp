// The alert page's cards, selection, clue line, ignore and restore, and its two reports.
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include "base/untrustedtext.h"
#include "ui/panels/alerts/alertfilterproxy.h"
#include "ui/panels/alerts/alertmodel.h"
#include "ui/panels/alerts/alertpanel.h"
#include "ui/panels/alerts/alerttexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/hovericonbutton.h"

namespace kelvoranth {

namespace {

constexpr int kMaxCards = 200;

QString c(const char *colour)
{
    return QLatin1String(colour);
}

QString levelOf(int severity)
{
    return severity == 2 ? QStringLiteral("2") : severity == 1 ? QStringLiteral("1") : QStringLiteral("0");
}

QLabel *plain(const QString &text, const char *name, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    // Summaries and details name files and registry keys that any program can create.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

AlertEvent AlertPanel::currentSelection() const
{
    return model->at(selected);
}

// ---- cards ----------------------------------------------------------------------------------

void AlertPanel::rebuildCards(bool keepScrollPosition)
{
    if (!cardLayout)
        return;
    ++cardUpdateCount;
    cardContainer->setUpdatesEnabled(false);
    const int scroll = scrollArea->verticalScrollBar()->value();
    while (QLayoutItem *item = cardLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    cards.clear();
    cardOf.clear();
    arrived.clear();
    capLabel = nullptr;
    emptyCard = nullptr;

    const int n = proxy->rowCount();
    if (n > kMaxCards) {
        capLabel = new QLabel(cardContainer);
        capLabel->setObjectName(QStringLiteral("alerts-cap"));
        capLabel->setAlignment(Qt::AlignCenter);
        capLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; padding: 4px;").arg(c(theme::textMuted())));
        capLabel->setText(tr("仅显示最新 %1 条 (共 %2 条匹配) · 复制告警快照可导出全部").arg(kMaxCards).arg(n));
        cardLayout->addWidget(capLabel);
    }
    for (int row = std::max(0, n - kMaxCards); row < n; ++row) {
        const QModelIndex source = proxy->mapToSource(proxy->index(row, 0));
        if (source.isValid())
            addCard(createAlertCard(model->at(source.row()), source.row()), keyOf(source.row()));
    }
    if (n == 0) {
        emptyCard = new QWidget(cardContainer);
        emptyCard->setObjectName(QStringLiteral("emptyCard"));
        emptyCard->setMinimumHeight(160);
        emptyCard->setAttribute(Qt::WA_StyledBackground);
        emptyCard->setStyleSheet(
            QStringLiteral("#emptyCard { border: 1px dashed %1; border-radius: 8px; background: %2; }")
                .arg(c(theme::borderLight()), c(theme::bgSurface())));
        auto *layout = new QVBoxLayout(emptyCard);
        layout->setContentsMargins(22, 24, 22, 24);
        layout->setSpacing(8);
        layout->addStretch(1);
        QLabel *title = plain(tr("事件筛选无结果"), "emptyTitle", emptyCard);
        title->setStyleSheet(QStringLiteral("font-size: 16px; color: %1; background: transparent; border: none;")
                                 .arg(c(theme::textPrimary())));
        QLabel *text = plain(
            tr("文件、注册表和系统行为监控仍在运行。清空筛选、调整类型 / 来源后,新的事件会以卡片形式出现在这里。"),
            "emptyText", emptyCard);
        text->setStyleSheet(QStringLiteral("font-size: 13px; color: %1; background: transparent; border: none;")
                                .arg(c(theme::textMuted())));
        for (QLabel *label : {title, text}) {
            label->setAlignment(Qt::AlignHCenter);
            layout->addWidget(label);
        }
        layout->addStretch(1);
        cardLayout->addWidget(emptyCard);
    }
    cardLayout->addStretch(1);
    if (keepScrollPosition)
        scrollArea->verticalScrollBar()->setValue(scroll);
    cardContainer->setUpdatesEnabled(true);
}

void AlertPanel::addCard(QFrame *card, qint64 key)
{
    // Before the closing stretch (the last item, when there is one).
    const int count = cardLayout->count();
    const bool stretchLast = count > 0 && cardLayout->itemAt(count - 1)->spacerItem();
    cardLayout->insertWidget(stretchLast ? count - 1 : count, card);
    // Shown now rather than by the layout's queued show, so the scroll range is current.
    card->show();
    cards.append(card);
    cardOf.insert(key, card);
}

void AlertPanel::appendArrivedCards()
{
    ++cardUpdateCount;
    cardContainer->setUpdatesEnabled(false);
    // Cards whose events the cap has dropped go first.
    while (!cards.isEmpty()) {
        QFrame *first = cards.first();
        const qint64 key = first->property("alertKey").toLongLong();
        if (rowOf(key) >= 0)
            break;
        cards.removeFirst();
        cardOf.remove(key);
        first->hide();
        first->deleteLater();
    }
    // Of a burst, only the newest cards would stay: older arrivals get none.
    QList<qint64> shown;
    for (auto key = arrived.crbegin(); key != arrived.crend() && shown.size() < kMaxCards; ++key) {
        const int row = rowOf(*key);
        if (row < 0 || row >= model->rowCount())
            continue;
        const AlertEvent &event = model->events().at(row);
        if (proxy->accepts(event.severity, static_cast<int>(event.source)))
            shown.prepend(*key);
    }
    arrived.clear();
    // Room for them: the oldest cards go first.
    while (!cards.isEmpty() && cards.size() + shown.size() > kMaxCards) {
        QFrame *first = cards.takeFirst();
        cardOf.remove(first->property("alertKey").toLongLong());
        first->hide();
        first->deleteLater();
    }
    for (const qint64 key : std::as_const(shown)) {
        const int row = rowOf(key);
        if (row < 0 || row >= model->rowCount())
            continue;
        const AlertEvent event = model->at(row);
        if (emptyCard) {
            emptyCard->hide();
            emptyCard->deleteLater();
            emptyCard = nullptr;
        }
        addCard(createAlertCard(event, row), key);
    }
    const int n = proxy->rowCount();
    if (n > kMaxCards) {
        if (!capLabel) {
            capLabel = new QLabel(cardContainer);
            capLabel->setObjectName(QStringLiteral("alerts-cap"));
            capLabel->setAlignment(Qt::AlignCenter);
            capLabel->setStyleSheet(
                QStringLiteral("color: %1; font-size: 11px; padding: 4px;").arg(c(theme::textMuted())));
            cardLayout->insertWidget(0, capLabel);
        }
        capLabel->setText(tr("仅显示最新 %1 条 (共 %2 条匹配) · 复制告警快照可导出全部").arg(kMaxCards).arg(n));
    }
    cardContainer->setUpdatesEnabled(true);
}

QFrame *AlertPanel::createAlertCard(const AlertEvent &event, int row)
{
    const qint64 key = keyOf(row);
    const QString level = levelOf(event.severity);
    auto *card = new QFrame(cardContainer);
    card->setObjectName(QStringLiteral("alertCard"));
    card->setProperty("level", level);
    card->setProperty("chosen", row == selected);
    card->setProperty("alertKey", key);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(7);

    auto *top = new QWidget(card);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(8);
    const QString glyph = event.severity == 2   ? QStringLiteral("!")
                          : event.severity == 1 ? QStringLiteral("△")
                                                : QStringLiteral("i");
    QLabel *badge = plain(glyph, "alertGlyph", top);
    badge->setProperty("level", level);
    badge->setFixedSize(22, 22);
    badge->setAlignment(Qt::AlignCenter);
    topLayout->addWidget(badge);
    topLayout->addWidget(
        plain(event.summary.isEmpty() ? tr("未命名事件") : visibleMarks(event.summary), "alertTitle", top));
    QLabel *chip = plain(alertpage::severityLabel(event.severity), "alertChip", top);
    chip->setProperty("level", level);
    topLayout->addWidget(chip);
    topLayout->addWidget(plain(alertpage::sourceLabel(static_cast<int>(event.source)), "alertSourceChip", top));
    topLayout->addStretch(1);
    topLayout->addWidget(
        plain(event.time.isValid() ? event.time.toString(QStringLiteral("HH:mm:ss")) : QString(), "alertTime", top));
    layout->addWidget(top);

    QLabel *detail = plain(alertpage::shortDetail(event.detail, 110), "alertDetail", card);
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The whole detail as received, line by line, as text even when it looks like markup.
    QStringList tipLines;
    for (const QString &line : event.detail.split(QLatin1Char('\n')))
        tipLines << visibleMarks(line).toHtmlEscaped();
    detail->setToolTip(
        QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(tipLines.join(QStringLiteral("<br>"))));
    layout->addWidget(detail);
    if (event.severity == 0)
        return card;

    QLabel *hint = plain(event.severity == 2 ? tr("AI: 高危系统行为,建议立即解释并确认是否需要隔离或回滚。")
                                             : tr("AI: 行为存在风险,建议结合进程来源和最近操作判断是否忽略。"),
                         "alertHint", card);
    hint->setProperty("level", level);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto *actions = new QWidget(card);
    auto *actionLayout = new QHBoxLayout(actions);
    actionLayout->setContentsMargins(0, 0, 0, 0);
    actionLayout->setSpacing(8);
    const auto button = [this, actions, actionLayout](const QString &text, const char *name) {
        auto *created = new QPushButton(text, actions);
        created->setObjectName(QLatin1String(name));
        created->setCursor(Qt::PointingHandCursor);
        created->setAccessibleName(text);
        actionLayout->addWidget(created);
        return created;
    };
    QPushButton *clue = button(tr("查看线索"), "alertCardButton");
    QPushButton *explain = button(tr("AI 解释该事件"), "alertCardButton");
    QPushButton *ignore = button(tr("忽略"), "alertIgnoreButton");
    actionLayout->addStretch(1);
    layout->addWidget(actions);
    // The buttons act on the event the card shows, wherever the cap has moved its row since.
    connect(clue, &QPushButton::clicked, this, [this, key] {
        if (rowOf(key) >= 0)
            showSourceClue(rowOf(key));
    });
    connect(explain, &QPushButton::clicked, this, [this, key] {
        if (rowOf(key) < 0)
            return;
        selectSourceRow(rowOf(key));
        const AlertEvent chosen = currentSelection();
        if (!chosen.summary.isEmpty())
            emit explainAlertRequested(chosen);
    });
    connect(ignore, &QPushButton::clicked, this, [this, key] {
        if (rowOf(key) >= 0)
            ignoreSourceRow(rowOf(key));
    });
    return card;
}

void AlertPanel::restyleCard(qint64 key)
{
    QFrame *card = cardOf.value(key);
    if (!card)
        return;
    card->setProperty("chosen", rowOf(key) == selected);
    card->style()->unpolish(card);
    card->style()->polish(card);
    card->update();
}

// ---- selection and clue ---------------------------------------------------------------------

void AlertPanel::selectSourceRow(int row)
{
    const int previous = selected;
    selected = row >= 0 && row < model->rowCount() ? row : -1;
    explainButton->setEnabled(selected >= 0);
    copyClueButton->setEnabled(selected >= 0);
    updateClueLine(currentSelection());
    // Only the cards whose selection changed are restyled.
    if (previous >= 0)
        restyleCard(keyOf(previous));
    if (selected >= 0)
        restyleCard(keyOf(selected));
    updateStatusLine();
}

void AlertPanel::onSelectionChanged()
{
    const AlertEvent chosen = currentSelection();
    explainButton->setEnabled(!chosen.summary.isEmpty());
    copyClueButton->setEnabled(!chosen.summary.isEmpty());
    updateClueLine(chosen);
}

void AlertPanel::updateClueLine()
{
    updateClueLine(AlertEvent());
}

void AlertPanel::updateClueLine(const AlertEvent &event)
{
    const alertpage::ClueLine line = alertpage::clueLine(event);
    clueLabel->setText(line.text);
    clueLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(c(line.colour)));
}

void AlertPanel::showSourceClue(int row)
{
    selectSourceRow(row);
    const AlertEvent chosen = currentSelection();
    if (chosen.summary.isEmpty())
        return;
    setMessage(tr("已定位告警线索: %1 · %2 · %3")
                   .arg(alertpage::sourceLabel(static_cast<int>(chosen.source)),
                        alertpage::severityLabel(chosen.severity), untrustedText(chosen.summary)));
}

void AlertPanel::onExplainClicked()
{
    const AlertEvent chosen = currentSelection();
    if (!chosen.summary.isEmpty())
        emit explainAlertRequested(chosen);
}

// ---- ignore and restore ---------------------------------------------------------------------

void AlertPanel::ignoreSourceRow(int row)
{
    if (row < 0 || row >= model->rowCount())
        return;
    ignored = model->at(row);
    ignoredRestorable = !ignored.summary.isEmpty();
    restoreButton->setEnabled(ignoredRestorable);
    model->removeAt(row);
    if (row == selected)
        selected = -1;
    else if (row < selected)
        --selected;
    updateClueLine(currentSelection());
    rebuildCards(true);
    updateOverview();
    updateStatusLine();
    onSelectionChanged();
    if (ignoredRestorable)
        setMessage(tr("已忽略告警: %1 · 可点“恢复忽略”撤销").arg(untrustedText(ignored.summary)));
}

void AlertPanel::onRestoreIgnoredClicked()
{
    if (!ignoredRestorable)
        return;
    appendToModel(ignored);
    ignoredRestorable = false;
    selected = model->rowCount() - 1;
    restoreButton->setEnabled(false);
    updateClueLine(currentSelection());
    rebuildCards(true);
    updateOverview();
    updateStatusLine();
    onSelectionChanged();
    setMessage(tr("已恢复忽略告警: %1 · %2")
                   .arg(alertpage::sourceLabel(static_cast<int>(ignored.source)), untrustedText(ignored.summary)));
}

// ---- reports --------------------------------------------------------------------------------

void AlertPanel::onCopyClueClicked()
{
    const AlertEvent chosen = currentSelection();
    if (chosen.summary.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(alertpage::clueReport(chosen));
    setMessage(tr("已复制告警线索: %1 · %2 · %3")
                   .arg(alertpage::sourceLabel(static_cast<int>(chosen.source)),
                        alertpage::severityLabel(chosen.severity), untrustedText(chosen.summary)));
}

void AlertPanel::onCopySnapshotClicked()
{
    const int visible = proxy->rowCount();
    if (visible <= 0)
        return;
    QList<AlertEvent> rows;
    rows.reserve(visible);
    for (int row = 0; row < visible; ++row) {
        const QModelIndex source = proxy->mapToSource(proxy->index(row, 0));
        if (source.isValid())
            rows.append(model->at(source.row()));
    }
    alertpage::SnapshotFilters filters;
    filters.type = typeCombo->currentText();
    filters.source = sourceCombo->currentText();
    filters.suspiciousOnly = suspiciousBox->isChecked();
    filters.paused = paused;
    filters.buffered = static_cast<int>(pauseBuffer.size());
    QGuiApplication::clipboard()->setText(
        alertpage::snapshotReport(model->events(), rows, filters, QDateTime::currentDateTime()));
    setMessage(tr("已复制告警快照: 匹配 %1 / %2 条").arg(visible).arg(model->rowCount()));
}

} // namespace kelvoranth
