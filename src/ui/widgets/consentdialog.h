#pragma once
// The allow/deny window for one write action: shown by the consent server for MCP requests
// and by the pages before their own destructive actions. "拒绝" is the default button and
// has the keyboard focus, so an Enter or a Space typed by habit refuses; "允许" takes no click
// and no key until the dialog has been in front for a moment, so a click or key meant for
// what was there before cannot grant.
//
// Every text of the request is shown as plain text (never markup), cut to a fixed length,
// and with its control and bidi formatting characters made visible, line by line.
#include <QDialog>
#include <QTimer>

#include <functional>

#include "mcp/consentrequest.h"

class QPushButton;

namespace kelvoranth {

class ConsentDialog : public QDialog
{
    Q_OBJECT

public:
    // How long "允许" stays off after the dialog is shown or comes to the front again.
    static constexpr int kArmDelayMs = 1000;
    // The longest texts shown from a request, in characters (cut ones end in "…"); the detail
    // and the reason also keep at most this many lines.
    static constexpr int kMaxTitleChars = 60;
    static constexpr int kMaxSummaryChars = 300;
    static constexpr int kMaxSummaryLines = 4;
    static constexpr int kMaxDetailChars = 2000;
    static constexpr int kMaxReasonChars = 1000;
    static constexpr int kMaxLines = 20;

    explicit ConsentDialog(const consent::Request &request, QWidget *parent = nullptr);

    // The user's decision; read it after exec() rather than exec()'s own result.
    bool granted() const { return m_granted; }

    // True once "允许" takes clicks and keys.
    bool allowArmed() const;
    // Tests of the consent server shorten the wait; the program keeps kArmDelayMs.
    void setArmDelay(int ms);

    // How long after it is shown the dialog looks whether it came to the front.
    static constexpr int kForegroundCheckMs = 300;
    // Asks for the taskbar button to flash when the dialog is shown and is not the active
    // window: QApplication::alert, or what a test put here to watch it.
    void setAlertRequest(std::function<void(QWidget *)> request) { m_alertRequest = std::move(request); }
    // True while the look after showing is still to come.
    bool foregroundCheckPending() const { return m_foregroundCheck.isActive(); }
    // The look itself: when the dialog is shown but not active, asks for the flashing and
    // returns true.
    bool alertIfInBackground();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void disarm();

    QPushButton *m_allow = nullptr;
    QPushButton *m_deny = nullptr;
    QTimer m_arm;
    QTimer m_foregroundCheck;
    std::function<void(QWidget *)> m_alertRequest;
    bool m_granted = false;
};

} // namespace kelvoranth
