#include "ui/widgets/settingscard.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/theme/theme.h"

namespace kelvoranth {

QVBoxLayout *addSettingsCard(QWidget *owner, QVBoxLayout *column, const QString &title)
{
    auto *card = new QFrame(owner);
    card->setObjectName(QStringLiteral("settings-card"));
    card->setStyleSheet(
        QStringLiteral("QFrame#settings-card { background: %1; border: 1px solid %2;   border-radius: 10px; }"
                       "QFrame#settings-card QLabel { background: transparent; }")
            .arg(QLatin1String(theme::bgSurface()), QLatin1String(theme::borderLight())));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 14, 18, 16);
    layout->setSpacing(12);
    auto *heading = new QLabel(title, card);
    heading->setStyleSheet(
        QStringLiteral("font-size: 13px; font-weight: 400; color: %1;").arg(QLatin1String(theme::textPrimary())));
    layout->addWidget(heading);
    column->addWidget(card);
    return layout;
}

} // namespace kelvoranth
