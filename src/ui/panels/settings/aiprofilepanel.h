#pragma once
// The AI section of the settings page: one card per stored AI connection profile (activate,
// test, share, edit, delete), paste import of a shared profile and a new profile. The cards
// follow every change of the profile store, wherever it was made.
#include <QString>
#include <QWidget>

#include "ai/aiprofile.h"

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kelvoranth {

class AiProfilePanel : public QWidget
{
    Q_OBJECT

public:
    explicit AiProfilePanel(QWidget *parent = nullptr);
    ~AiProfilePanel() override;

    void rebuildCards();
    QFrame *buildProfileCard(const AiProfile &profile, bool active);
    void activateProfile(const QString &id);
    void openEditor(const QString &id);
    void deleteProfile(const QString &id);
    void importFromClipboard();
    void shareProfile(const AiProfile &profile);
    // Asks the model once with exactly this profile: nothing is stored or activated, and the
    // chat page's conversation is not touched.
    void testProfile(const AiProfile &profile, QLabel *status, QPushButton *button);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setupUi();

    bool testRunning = false;
    bool built = false;
    QVBoxLayout *cardsLayout = nullptr;
};

} // namespace kelvoranth
