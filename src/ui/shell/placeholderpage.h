#pragma once
// Stands in for a page this version does not have yet: names the page and says so.
#include <QWidget>

namespace kelvoranth {

class PlaceholderPage : public QWidget
{
    Q_OBJECT

public:
    PlaceholderPage(const QString &title, QWidget *parent = nullptr);
};

} // namespace kelvoranth
