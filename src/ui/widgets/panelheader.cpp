/*
 * Builds a fixed-height strip with a title above a subtitle row, and turns left-button presses and
 * double clicks on it into moves and maximize toggles of the window around it. The constructor
 * makes the labels and the row that the other methods write to: the setters replace text in place,
 * while appendKbd adds chips to the row. The mouse handlers hand window() to
 * platform::WindowChrome and pass what they do not take on to QWidget.
 */
#include "ui/widgets/panelheader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "ui/theme/theme.h"
#include "ui/widgets/windowchrome.h"

namespace kelvoranth {

PanelHeader::PanelHeader(const QString &title, const QString &subtitle, QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::SizeAllCursor);
    setFixedHeight(96);
    auto *layout = new QVBoxLayout(this);
    // Of the 96 pixels, 40 above and 6 below are margin, which leaves 50 for the title, the
    // subtitle row and the spacing.
    layout->setContentsMargins(0, 40, 0, 6);
    layout->setSpacing(4);

    m_title = new QLabel(title, this);
    m_title->setStyleSheet(QStringLiteral("font-size: 20px; color: %1; background: transparent;")
                               .arg(QLatin1String(theme::textPrimary())));
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_title);

    // Labels let the mouse through, so a press anywhere on the header drags the window.
    m_subtitleRow = new QWidget(this);
    m_subtitleRow->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *row = new QHBoxLayout(m_subtitleRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_subtitle = new QLabel(subtitle, m_subtitleRow);
    m_subtitle->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; background: transparent;")
                                  .arg(QLatin1String(theme::textSecondary())));
    m_subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_subtitle);
    // Keeps the row's content to the left; appendKbd relies on this stretch being the last item.
    row->addStretch();

    layout->addWidget(m_subtitleRow);
    layout->addStretch(1);
}

void PanelHeader::setTitle(const QString &title)
{
    if (m_title)
        m_title->setText(title);
}

QString PanelHeader::title() const
{
    return m_title ? m_title->text() : QString();
}

void PanelHeader::setSubtitle(const QString &subtitle)
{
    if (m_subtitle)
        m_subtitle->setText(subtitle);
}

void PanelHeader::appendKbd(const QString &text)
{
    auto *row = m_subtitleRow ? qobject_cast<QHBoxLayout *>(m_subtitleRow->layout()) : nullptr;
    if (!row)
        return;
    auto *chip = new QLabel(text, m_subtitleRow);
    chip->setStyleSheet(QStringLiteral("color: %1; font-family: 'Consolas','Cascadia Code','Courier New',monospace; "
                                       "font-size: 11px; background: %2; border: 1px solid %3; border-radius: 3px; "
                                       "padding: 1px 5px;")
                            .arg(QLatin1String(theme::slate600()), QLatin1String(theme::bgHover()),
                                 QLatin1String(theme::borderLight())));
    chip->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inserts before the trailing stretch: with subtitle and stretch the count is 2, so the first
    // chip goes in at 1, the next at 2, in call order.
    row->insertWidget(row->count() - 1, chip);
}

void PanelHeader::mousePressEvent(QMouseEvent *event)
{
    // The press is taken only if the drag began; otherwise it goes on to QWidget like any other
    // button's.
    if (event->button() == Qt::LeftButton && platform::WindowChrome::beginDrag(window())) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PanelHeader::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        platform::WindowChrome::toggleMaximize(window());
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

} // namespace kelvoranth

#include "moc_panelheader.cpp"
