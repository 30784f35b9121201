#pragma once
// The dashed target at the top of the file unlocker page: files and folders dragged onto it,
// chosen with its pickers (left click or Enter/Space: files, right click or Shift+Enter: a
// folder) or pasted with Ctrl+V leave it as one list of local paths, cut at a maximum count.
// It takes the keyboard focus with Tab and is a button with a press action for a screen reader.
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "ui/panels/unlocker/unlockertexts.h"

class QLabel;
class QMimeData;

namespace kelvoranth {

class DropZone : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int maxFiles READ maxFiles WRITE setMaxFiles NOTIFY maxFilesChanged)

public:
    explicit DropZone(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void setPrimaryText(const QString &text);
    // From then on the hint no longer follows the maximum.
    void setHintText(const QString &text);
    int maxFiles() const { return m_maxFiles; }
    void setMaxFiles(int maximum);
    QString lastFolder() const { return m_lastFolder; }

    // The exact names in pasted text, one a line ('/' separators), as takeGivenPath reads a line:
    // a quoted line is taken exactly as quoted, blanks and periods at its end too (as the shell's
    // "copy as path" gives it); a line may also be a file URL. Empty lines are passed over; any
    // other line (no full path, a web address, a line with control characters) is counted in
    // `skipped`, and listed with its reason in `refused`. With `trimmedBeside`, one entry for each
    // path taken: where an unquoted line lost the white space at its end and an entry whose name
    // keeps it exists, that entry's path; else empty.
    static QStringList pathsFromText(const QString &text, int *skipped = nullptr,
                                     QList<RefusedPaste> *refused = nullptr, QStringList *trimmedBeside = nullptr);

    // At least one URL of the payload is a local file (folders count).
    bool acceptsMime(const QMimeData *mime) const;
    // The local paths of the payload in URL order ('/' separators), each exactly as the URL names
    // it; other URLs, local ones that are no full path and those with a fragment or query (an
    // unescaped '#' or '?') are skipped.
    QStringList extractLocalPaths(const QMimeData *mime) const;
    // "idle" or "dragover", for the style sheet.
    void setState(const QByteArray &state);
    void rebuildHintFromMaxFiles();

    // The pickers the mouse, the keyboard and a screen reader's actions open.
    void pickFiles();
    void pickFolder();
    // Takes the paths on the clipboard: file URLs, or text with one full path a line.
    void pastePaths();

signals:
    void filesDropped(const QStringList &localPaths);
    void tooManyFiles(int requested, int maxAllowed);
    void maxFilesChanged(int maximum);
    // A paste held `skipped` lines that are no full path, besides the `taken` ones handed on;
    // `refused` names each with its reason.
    void pasteSkipped(int skipped, int taken, const QList<kelvoranth::RefusedPaste> &refused);
    // A pasted full path was not taken, for the reason `why` (its drive letter stands for another
    // drive, or none, in this program than where it was copied), besides the `taken` ones.
    void pasteRefused(const QString &path, const QString &why, int taken);
    // The pasted `path`, about to be handed on, lost the white space at its name's end, and the
    // entry `neighbour` beside it has that name.
    void pastedTrimmedBeside(const QString &path, const QString &neighbour);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Cuts `paths` to the maximum, telling tooManyFiles first, and emits filesDropped.
    void deliver(QStringList paths);

    QLabel *m_primary = nullptr;
    QLabel *m_hint = nullptr;
    int m_maxFiles = 50;
    bool m_hintSet = false;
    QString m_lastFolder;
};

} // namespace kelvoranth
