/*
 * Builds a fixed page in its constructor: a header with the title, then an icon and a message
 * naming the page again; no pointers are kept, since Qt's parent ownership frees the widgets with
 * the page.
 */
#include "ui/shell/placeholderpage.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/theme/theme.h"
#include "ui/widgets/iconhelper.h"
#include "ui/widgets/panelheader.h"

namespace kelvoranth {

PlaceholderPage::PlaceholderPage(const QString &title, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("placeholder-page"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 0, 28, 24);
    // With no automatic spacing, the gaps come only from the explicit stretches and the 14 px
    // between icon and message.
    layout->setSpacing(0);
    layout->addWidget(new PanelHeader(title, QStringLiteral("此版本暂未提供"), this));
    layout->addStretch(2);

    auto *icon = new QLabel(this);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(
        utils::IconHelper::pixmap(QStringLiteral("nav/layout-grid.svg"), theme::fromHex(theme::slate400()), 40));
    layout->addWidget(icon);
    layout->addSpacing(14);
    auto *message = new QLabel(QStringLiteral("「%1」在此版本中尚不可用").arg(title), this);
    message->setObjectName(QStringLiteral("placeholder-message"));
    message->setAlignment(Qt::AlignCenter);
    message->setStyleSheet(QStringLiteral("font-size: 16px; color: %1; background: transparent;")
                               .arg(QLatin1String(theme::textPrimary())));
    layout->addWidget(message);
    // Shares the spare height 2:3 with the stretch under the header: of 500 px, 200 go above the
    // icon and 300 here, so the pair sits above the middle.
    layout->addStretch(3);
}

} // namespace kelvoranth

#include "moc_placeholderpage.cpp"
