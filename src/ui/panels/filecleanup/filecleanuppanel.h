#pragma once
// The file cleanup page: the large-file finder and the duplicate finder in one place, one
// shown at a time, switched by two mode buttons beside one page header.
#include <QWidget>

#include "services/largefileitem.h"

class QButtonGroup;
class QStackedWidget;
class QToolButton;

namespace kelvoranth {

class DuplicateFilePanel;
class LargeFilePanel;
class PanelHeader;

class FileCleanupPanel : public QWidget
{
    Q_OBJECT

public:
    explicit FileCleanupPanel(QWidget *parent = nullptr);
    ~FileCleanupPanel() override;

    // 0: the large-file finder, 1: the duplicate finder.
    void setMode(int mode);
    int mode() const;
    LargeFilePanel *largeFiles() const { return large; }
    DuplicateFilePanel *duplicateFiles() const { return duplicates; }

    // The window shows this page under "file-cleanup", "large-files" and "duplicate-files":
    // the last two choose their finder, the first keeps the one last shown.
    Q_INVOKABLE void openedAs(const QString &id);

signals:
    void explainFileRequested(const kelvoranth::LargeFileItem &item);

private:
    PanelHeader *header = nullptr;
    QToolButton *largeButton = nullptr;
    QToolButton *duplicateButton = nullptr;
    QButtonGroup *modeGroup = nullptr;
    QStackedWidget *stack = nullptr;
    LargeFilePanel *large = nullptr;
    DuplicateFilePanel *duplicates = nullptr;
};

} // namespace kelvoranth
