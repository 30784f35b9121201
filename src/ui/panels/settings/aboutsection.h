#pragma once
// The last block of the settings page: one card with the logo, the product name, the version
// and a line about the program.
#include <QWidget>

class QVBoxLayout;

namespace kelvoranth {

class AboutSection : public QWidget
{
    Q_OBJECT

public:
    explicit AboutSection(QWidget *parent = nullptr);
    ~AboutSection() override;

private:
    void setupUi();
    QVBoxLayout *addCard(QVBoxLayout *outer, const QString &title);
    QWidget *buildAppHeader();
};

} // namespace kelvoranth
