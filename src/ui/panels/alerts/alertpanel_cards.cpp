// The alert page's cards, selection, clue line, ignore and restore, and its two reports.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "base/untrustedtext.h"
#include "ui/panels/alerts/alertcardlist.h"
#include "ui/panels/alerts/alertfilterproxy.h"
#include "ui/panels/alerts/alertmodel.h"
#include "ui/panels/alerts/alertpanel.h"
#include "ui/panels/alerts/alerttexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/focuskeep.h"
#include "ui/widgets/hovericonbutton.h"
#include "ui/widgets/pageframe.h"

namespace kelvoranth {

namespace {

constexpr int kMaxCards = 200;

const auto c = pageframe::colour;

} // namespace

AlertEvent AlertPanel::currentSelection() const
{
    return model->at(selected);
}

// ---- cards ----------------------------------------------------------------------------------

void AlertPanel::buildEmptyCard()
{
    emptyCard = new QWidget(cardContainer);
    emptyCard->setObjectName(QStringLiteral("emptyCard"));
    emptyCard->setMinimumHeight(160);
    emptyCard->setAttribute(Qt::WA_StyledBackground);
    emptyCard->setStyleSheet(QStringLiteral("#emptyCard { border: 1px dashed %1; border-radius: 8px; background: %2; }")
                                 .arg(c(theme::borderLight()), c(theme::bgSurface())));
    auto *layout = new QVBoxLayout(emptyCard);
    layout->setContentsMargins(22, 24, 22, 24);
    layout->setSpacing(8);
    layout->addStretch(1);
    QLabel *title = pageframe::plainLabel(tr("事件筛选无结果"), emptyCard, "emptyTitle");
    title->setStyleSheet(QStringLiteral("font-size: 16px; color: %1; background: transparent; border: none;")
                             .arg(c(theme::textPrimary())));
    QLabel *text = pageframe::plainLabel(
        tr("文件、注册表和系统行为监控仍在运行。清空筛选、调整类型 / 来源后,新的事件会以卡片形式出现在这里。"),
        emptyCard, "emptyText");
    text->setStyleSheet(QStringLiteral("font-size: 13px; color: %1; background: transparent; border: none;")
                            .arg(c(theme::textMuted())));
    for (QLabel *label : {title, text}) {
        label->setAlignment(Qt::AlignHCenter);
        layout->addWidget(label);
    }
    layout->addStretch(1);
    emptyCard->hide();
}

void AlertPanel::showEmptyCardFor(bool noEvents)
{
    // With no event at all there is nothing the filter hid: the card says none has come yet.
    auto *title = emptyCard->findChild<QLabel *>(QStringLiteral("emptyTitle"));
    auto *text = emptyCard->findChild<QLabel *>(QStringLiteral("emptyText"));
    const QString wantedTitle = noEvents ? tr("暂无告警事件") : tr("事件筛选无结果");
    const QString wantedText = alertpage::emptyCardText(noEvents, watchHealth());
    if (title->text() != wantedTitle)
        title->setText(wantedTitle);
    if (text->text() != wantedText)
        text->setText(wantedText);
}

void AlertPanel::rebuildCards(bool keepScrollPosition)
{
    if (!cardContainer)
        return;
    ++cardUpdateCount;
    // A button whose alert leaves the list (ignored, filtered out, past the newest 200) goes with
    // its card: the focus goes to the same button of the card now at its place, else to 恢复忽略
    // (after an ignore) or 暂停.
    const RelistFocusKeeper keepPlace(cardContainer,
                                      restoreButton && restoreButton->isEnabled() ? restoreButton : pauseButton);
    QScrollBar *bar = scrollArea->verticalScrollBar();
    const int scroll = bar->value();

    // The newest 200 visible alerts, oldest first.
    const int n = proxy->rowCount();
    QList<int> rows;
    rows.reserve(std::min(n, kMaxCards));
    for (int row = std::max(0, n - kMaxCards); row < n; ++row) {
        const QModelIndex source = proxy->mapToSource(proxy->index(row, 0));
        if (source.isValid())
            rows.append(source.row());
    }

    // A card whose alert stays keeps showing it; the others show the alerts that came.
    QSet<quint64> wanted;
    wanted.reserve(rows.size());
    for (const int row : std::as_const(rows))
        wanted.insert(rowIds.value(row));
    QList<AlertCard *> unused;
    QWidget *focused = QApplication::focusWidget();
    for (AlertCard *card : std::as_const(cards)) {
        if (wanted.contains(card->alertId()))
            continue;
        cardOf.remove(card->alertId());
        // A button a person is on does not become another alert's button under their hand.
        if (focused && card->isAncestorOf(focused)) {
            card->hide();
            spareCards.append(card);
        } else {
            unused.append(card);
        }
    }
    QList<AlertCard *> shown;
    shown.reserve(rows.size());
    for (const int row : std::as_const(rows)) {
        AlertCard *card = cardOf.value(rowIds.value(row));
        if (card)
            card->setChosen(row == selected);
        else
            card = createAlertCard(row, unused);
        shown.append(card);
    }
    for (AlertCard *card : std::as_const(unused)) {
        card->hide();
        spareCards.append(card);
    }
    cards = shown;

    QList<QWidget *> listRows;
    if (n > kMaxCards) {
        const QString cap = tr("仅显示最新 %1 条 (共 %2 条匹配) · 复制告警快照可导出全部").arg(kMaxCards).arg(n);
        if (capLabel->text() != cap)
            capLabel->setText(cap);
        listRows.append(capLabel);
    } else {
        capLabel->hide();
    }
    for (AlertCard *card : std::as_const(cards))
        listRows.append(card);
    if (n == 0) {
        showEmptyCardFor(model->rowCount() == 0);
        listRows.append(emptyCard);
    } else {
        emptyCard->hide();
    }
    cardContainer->setRows(listRows);

    // Tab walks the cards' buttons in the order they are shown, between the filter bar and the
    // bottom bar, however the cards were reused.
    QWidget *previous = clearButton;
    for (AlertCard *card : std::as_const(cards)) {
        for (QPushButton *button : card->buttons()) {
            QWidget::setTabOrder(previous, button);
            previous = button;
        }
    }
    if (keepScrollPosition)
        bar->setValue(scroll);
}

AlertCard *AlertPanel::newCard()
{
    auto *card = new AlertCard(cardContainer);
    // The buttons act on the event the card shows, wherever its row has moved since.
    connect(card, &AlertCard::clueRequested, this, [this](quint64 id) {
        if (const int row = rowOfId(id); row >= 0)
            showSourceClue(row);
    });
    connect(card, &AlertCard::explainRequested, this, [this](quint64 id) {
        const int row = rowOfId(id);
        if (row < 0)
            return;
        selectSourceRow(row);
        const AlertEvent chosen = currentSelection();
        if (!chosen.summary.isEmpty())
            emit explainAlertRequested(chosen);
    });
    connect(card, &AlertCard::ignoreRequested, this, [this](quint64 id) {
        if (const int row = rowOfId(id); row >= 0)
            ignoreSourceRow(row);
    });
    return card;
}

AlertCard *AlertPanel::createAlertCard(int row, QList<AlertCard *> &unused)
{
    AlertCard *card = nullptr;
    if (!unused.isEmpty())
        card = unused.takeLast();
    else if (!spareCards.isEmpty())
        card = spareCards.takeLast();
    else
        card = newCard();
    const quint64 id = rowIds.value(row);
    card->showAlert(model->events().at(row), id, row == selected);
    cardOf.insert(id, card);
    return card;
}

void AlertPanel::buildSpareCards()
{
    // Building a card costs far more than showing another alert on one: the page builds its
    // cards a few at a time while it is idle, so that a flood of alerts finds them ready.
    sparesScheduled = false;
    if (!isVisible())
        return;
    QElapsedTimer clock;
    clock.start();
    while (cards.size() + spareCards.size() < kMaxCards && clock.elapsed() < 6) {
        AlertCard *card = newCard();
        card->hide();
        card->ensurePolished();
        spareCards.append(card);
    }
    scheduleSpareCards();
}

void AlertPanel::scheduleSpareCards()
{
    if (sparesScheduled || cards.size() + spareCards.size() >= kMaxCards)
        return;
    sparesScheduled = true;
    QTimer::singleShot(0, this, &AlertPanel::buildSpareCards);
}

void AlertPanel::restyleCard(int row)
{
    if (AlertCard *card = cardOf.value(rowIds.value(row)))
        card->setChosen(row == selected);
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
        restyleCard(previous);
    if (selected >= 0)
        restyleCard(selected);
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
    clueLabel->setStyleSheet(pageframe::statusSheet(line.colour, 11));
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
    // The selection follows its event: the model's removal moves it (or clears it, for this row).
    model->removeAt(row);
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
    model->appendEvent(ignored);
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
