#pragma once
// The clipboard history page: the texts ClipboardService recorded, newest first, searched,
// copied back to the clipboard, deleted one by one or cleared after a question. The page keeps
// no history of its own: it mirrors the service and follows its changes.
#include <QWidget>

#include "ui/widgets/pageframe.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace kelvoranth {

class ClipboardFilterProxy;
class ClipboardHistoryModel;

class ClipboardHistoryPanel : public QWidget
{
    Q_OBJECT

public:
    explicit ClipboardHistoryPanel(QWidget *parent = nullptr);

    void refresh();
    void applyFilter();
    ClipboardHistoryModel *historyModel() const { return model; }

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void onSelectionChanged();
    void onCopyBack();
    void onDelete();
    void onClear();

private:
    void setupUi();
    void setStatus(const QString &text, bool error);
    // The service's index of the selected entry while its row is shown; -1 otherwise.
    int selectedEntry() const;

    bool shownOnce = false;
    ClipboardHistoryModel *model = nullptr;
    ClipboardFilterProxy *proxy = nullptr;
    QLineEdit *searchEdit = nullptr;
    QTableView *table = nullptr;
    QPushButton *copyButton = nullptr;
    QPushButton *clearButton = nullptr;
    QPushButton *deleteButton = nullptr;
    StatusLine status;
};

} // namespace kelvoranth
