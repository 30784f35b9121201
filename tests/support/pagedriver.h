#pragma once
// Answers the modal dialogs and popup menus a page opens inside its own event loop: a 10 ms
// timer finds the dialog (QApplication::activeModalWidget) or the menu
// (QApplication::activePopupWidget) once it is open and acts on it. Header only: the tests
// that use it link the desktop widgets, the support library does not.
#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include "ui/widgets/consentdialog.h"

namespace krtest {

// Runs `act` on the first modal widget of type T once it is open. The returned timer is null
// once it has fired; a test that expects no dialog deletes it when it is still there.
template <typename T> QPointer<QTimer> whenModal(std::function<void(T *)> act)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        act(dialog);
    });
    timer->start();
    return timer;
}

// Answers the next consent dialog once it is open: runs `before`, then allows (once 允许
// takes input, after the dialog's short wait) or refuses. The dialog's summary is kept in
// `summary` when given.
inline QPointer<QTimer> answerConsent(bool allow, std::function<void()> before = {}, QString *summary = nullptr)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, allow, before, summary] {
        auto *dialog = qobject_cast<kelvoranth::ConsentDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || (allow && !dialog->allowArmed()))
            return;
        timer->stop();
        timer->deleteLater();
        if (summary)
            *summary = dialog->findChild<QLabel *>(QStringLiteral("consentSummary"))->text();
        if (before)
            before();
        dialog->findChild<QPushButton *>(allow ? QStringLiteral("consentAllow") : QStringLiteral("consentDeny"))
            ->click();
    });
    timer->start();
    return timer;
}

// Answers the next message box with `button`; its text is kept in `text` and the format it is
// shown in (a box that shows outside text must say Qt::PlainText) in `format` when given.
inline QPointer<QTimer> answerMessageBox(QMessageBox::StandardButton button, QString *text = nullptr,
                                         Qt::TextFormat *format = nullptr)
{
    return whenModal<QMessageBox>([button, text, format](QMessageBox *box) {
        if (text)
            *text = box->text();
        if (format)
            *format = box->textFormat();
        if (QAbstractButton *chosen = box->button(button))
            chosen->click();
        else
            box->reject();
    });
}

struct MenuEntry {
    QString text;
    bool enabled = false;
    QString toolTip;
    // The entry as the menu shows it and a screen reader reads it (its accessible name): the
    // shortcut mark taken out, "&&" shown as "&".
    QString shown;
    // The key a single "&" in the text made the entry's shortcut; empty without one.
    QKeySequence mnemonic;
};

// Calls `open` (which shows a context menu, usually by emitting a view's
// customContextMenuRequested), reads the menu's entries and either closes it or activates the
// entry whose text starts with `activate`. Empty when no menu opened.
inline QList<MenuEntry> pickContextMenu(const std::function<void()> &open, const QString &activate = QString())
{
    QList<MenuEntry> entries;
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &entries, activate] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        timer->stop();
        timer->deleteLater();
        QAction *chosen = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            QAccessibleInterface *item = nullptr;
            if (QAccessibleInterface *shownMenu = QAccessible::queryAccessibleInterface(menu))
                item = shownMenu->child(int(menu->actions().indexOf(action)));
            entries.append({action->text(), action->isEnabled(), action->toolTip(),
                            item ? item->text(QAccessible::Name) : QString(), QKeySequence::mnemonic(action->text())});
            if (!activate.isEmpty() && action->text().startsWith(activate))
                chosen = action;
        }
        if (chosen) {
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            menu->close();
        }
    });
    timer->start();
    QPointer<QTimer> guard(timer);
    open();
    if (guard)
        delete guard;
    return entries;
}

} // namespace krtest
