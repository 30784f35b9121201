#pragma once
// The shell tweaks page: one switch card per row of the tweak table, grouped under the
// rows' categories, and the Explorer restart that the shell switches wait for.
#include <QList>
#include <QString>
#include <QWidget>

#include "ui/widgets/pagejob.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kelvoranth {

class ChangeFollower;
class ToggleSwitch;

class WinTweakPanel : public QWidget
{
    Q_OBJECT

public:
    explicit WinTweakPanel(QWidget *parent = nullptr);

    // Sets the restart marker once; a later call while it is set changes nothing.
    void markRestartNeeded();
    bool restartPending() const { return m_restartPending; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Card {
        QString id;
        bool needsRestart = false;
        ToggleSwitch *toggle = nullptr;
    };

    void setupUi();
    // Reads every switch's state and only then listens to the switches, so opening the page
    // changes no setting.
    void loadStates();
    // Sets every switch to the state the registry holds now, without acting on it.
    void readStates();
    void onToggled(const Card &card, bool on);
    // The line under the cards: a failure in the danger colour, a press that changed nothing
    // in the warning colour.
    void showStatus(const QString &text, const char *colour);
    void onRestart();
    // `tokenRefused`: the desktop user's token is closed to the program (see unelevatedroute.h).
    void showRestartFailure(bool failed, bool tokenRefused = false);

    QVBoxLayout *m_cardList = nullptr;
    QPushButton *m_restartButton = nullptr;
    QLabel *m_status = nullptr;
    QList<Card> m_cards;
    bool m_restartPending = false;
    PageJob m_restart{this};
    bool m_loaded = false;
    // The status line holds a note on a press that changed nothing, not a restart failure.
    bool m_noteShown = false;
    // Reads the switches again after a tweak was switched elsewhere in the program (an undo on
    // the journal page).
    ChangeFollower *m_changes = nullptr;
};

} // namespace kelvoranth
