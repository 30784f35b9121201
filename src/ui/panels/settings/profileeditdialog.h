#pragma once
// Creates or edits one AI connection profile: a provider preset fills in the dialect, the
// base URL and suggested models; the key can be shown; a test asks the model once with the
// fields as typed, without storing them.
#include <QDialog>
#include <QString>

#include "ai/aiprofile.h"

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kelvoranth {

class ProfileEditDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProfileEditDialog(const QString &id, QWidget *parent = nullptr);
    ~ProfileEditDialog() override;

    AiProfile collectProfile() const;

public slots:
    void onProviderChanged(int index);
    void onToggleKeyVisibility();
    void onTest();
    void onOk();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setupUi();
    void fillModelCombo(int index);
    void loadProfile(const QString &id);
    void setTestStatus(const QString &html);

    QString profileId;
    QFormLayout *formLayout = nullptr;
    QComboBox *providerCombo = nullptr;
    QLineEdit *nameEdit = nullptr;
    QLineEdit *baseUrlEdit = nullptr;
    QLineEdit *keyEdit = nullptr;
    QPushButton *keyToggleButton = nullptr;
    QComboBox *modelCombo = nullptr;
    QPushButton *testButton = nullptr;
    QLabel *testStatusLabel = nullptr;
    bool testRunning = false;
};

// The two button looks of the AI section and its editor.
QString secondaryBtnQss();
QString primaryBtnQss();

} // namespace kelvoranth
