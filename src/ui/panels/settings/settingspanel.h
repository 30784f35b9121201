#pragma once
// The settings page: every value the settings service keeps, written the moment the user
// commits it; the AI profile section and the about section at the end.
#include <QWidget>

class QButtonGroup;
class QLabel;
class QScrollArea;
class QSpinBox;
class QVBoxLayout;

namespace kelvoranth {

class AiProfilePanel;
class ToggleSwitch;

class SettingsPanel : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsPanel(QWidget *parent = nullptr);
    ~SettingsPanel() override;

    // Whether the system has a notification area: without one the start-minimised setting
    // cannot apply, its row says so and its switch is off limits. Set from the system when the
    // page is built.
    void setTrayAvailable(bool available);

    // Scrolls to the AI profiles and puts the focus on their first control ("打开 AI 设置").
    Q_INVOKABLE void showAiProfiles();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setupUi();
    void loadCurrent();
    void onAutoStartToggled(bool on);
    QVBoxLayout *addSection(QVBoxLayout *column, const QString &title);
    // Returns the row's description label (null without a description).
    QLabel *addRow(QVBoxLayout *section, const QString &title, const QString &description, QWidget *control);

    QSpinBox *m_intervalBox = nullptr;
    QSpinBox *m_cpuThresholdBox = nullptr;
    QSpinBox *m_memThresholdBox = nullptr;
    QSpinBox *m_alertRingBox = nullptr;
    QButtonGroup *m_themeGroup = nullptr;
    ToggleSwitch *m_autoStartSwitch = nullptr;
    ToggleSwitch *m_startMinimizedSwitch = nullptr;
    QLabel *m_cpuThresholdText = nullptr;
    QLabel *m_memThresholdText = nullptr;
    QLabel *m_startMinimizedText = nullptr;
    bool m_autoStartLoaded = false;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_aiSection = nullptr;
    AiProfilePanel *m_aiProfiles = nullptr;
};

} // namespace kelvoranth
