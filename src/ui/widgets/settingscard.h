#pragma once
// The rounded card that holds one section of the settings page (the about section's too).
#include <QString>

class QVBoxLayout;
class QWidget;

namespace kelvoranth {

// A card owned by `owner`, titled `title`, appended to `column`; returns the layout its rows go into.
QVBoxLayout *addSettingsCard(QWidget *owner, QVBoxLayout *column, const QString &title);

} // namespace kelvoranth
