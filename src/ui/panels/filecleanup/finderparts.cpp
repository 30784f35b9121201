#include "ui/panels/filecleanup/finderparts.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include <utility>

#include "base/untrustedtext.h"
#include "ui/theme/theme.h"
#include "ui/widgets/consentdialog.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/pathtext.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth::filecleanup {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("FileFinder", text);
}

QString nameOf(const char *prefix, const char *part)
{
    return QLatin1String(prefix) + QLatin1String(part);
}

} // namespace

QWidget *ScanRow::build(QWidget *page, const char *prefix, std::initializer_list<SizeChoice> sizes, int current)
{
    const auto c = pageframe::colour;
    QHBoxLayout *layout = nullptr;
    QWidget *row = pageframe::row(page, 8, &layout);
    root = new QLineEdit(pathtext::shownPath(QStandardPaths::writableLocation(QStandardPaths::HomeLocation)), row);
    root->setObjectName(nameOf(prefix, "-root"));
    root->setPlaceholderText(tr("选择扫描根目录 (默认: 当前用户主目录)"));
    theme::setFieldColours(root, theme::textPrimary());
    root->setStyleSheet(pageframe::sheets().searchEdit);
    layout->addWidget(root, 1);
    browse = pageframe::pointingButton(tr("浏览…"), row, "");
    browse->setObjectName(nameOf(prefix, "-browse"));
    browse->setStyleSheet(QStringLiteral("QPushButton { background: palette(base); border: 1px solid %1; "
                                         "border-radius: 8px; padding: 5px 12px; font-size: 12px; color: %2; "
                                         "}QPushButton:hover { border-color: %3; color: %3; }")
                              .arg(c(theme::slate300()), c(theme::textPrimary()), c(theme::accent())));
    // The dialog is modal: the row's line may be gone with the page when it returns.
    QObject::connect(browse, &QPushButton::clicked, page, [page, edit = QPointer<QLineEdit>(root)] {
        const QString chosen =
            QFileDialog::getExistingDirectory(page, tr("选择扫描根目录"), edit->text(), QFileDialog::ShowDirsOnly);
        if (edit && !chosen.isEmpty())
            edit->setText(pathtext::shownPath(chosen));
    });
    layout->addWidget(browse);
    minimum = new QComboBox(row);
    minimum->setObjectName(nameOf(prefix, "-min-size"));
    for (const SizeChoice &size : sizes)
        minimum->addItem(QString::fromUtf8(size.text), QVariant::fromValue<qint64>(size.bytes));
    minimum->setCurrentIndex(current);
    minimum->setStyleSheet(pageframe::sheets().comboBox);
    layout->addWidget(minimum);
    start = pageframe::pointingButton(tr("开始扫描"), row, "");
    start->setObjectName(nameOf(prefix, "-start"));
    start->setStyleSheet(pageframe::runSheets().startButton);
    layout->addWidget(start);
    cancel = pageframe::pointingButton(tr("取消"), row, "");
    cancel->setObjectName(nameOf(prefix, "-cancel"));
    cancel->setStyleSheet(pageframe::runSheets().cancelButton);
    cancel->hide();
    layout->addWidget(cancel);
    return row;
}

QString ScanRow::checkedRoot(StatusLine &status) const
{
    const QString text = root->text().trimmed();
    if (text.isEmpty() || !QFileInfo(text).isDir()) {
        status.set(tr("路径不存在: %1").arg(untrustedText(text)), theme::danger());
        return QString();
    }
    return text;
}

qint64 ScanRow::minimumSize() const
{
    return minimum->currentData().toLongLong();
}

void ScanRow::setScanning(bool scanning)
{
    start->setVisible(!scanning);
    cancel->setVisible(scanning);
    for (QWidget *input :
         {static_cast<QWidget *>(root), static_cast<QWidget *>(browse), static_cast<QWidget *>(minimum)})
        input->setEnabled(!scanning);
}

void ScanRow::showFailure(StatusLine &status, const QString &reason)
{
    setScanning(false);
    status.set(tr("扫描失败: %1").arg(untrustedText(reason)), theme::danger());
}

RecycleMove::RecycleMove(QObject *page, Finished finished) : m_finished(std::move(finished)), m_job(page)
{}

bool RecycleMove::askAndStart(QWidget *page, const consent::Request &request, const platform::PinnedRoot &root,
                              const QStringList &rows, const QStringList &moved,
                              const QList<platform::PinnedFile> &pinned)
{
    if (m_job.isBusy())
        return false;
    QPointer<QWidget> self(page);
    ConsentDialog dialog(request, nullptr);
    dialog.exec();
    if (!self || !dialog.granted())
        return false;
    return m_job.start([root, moved, pinned] { return platform::recycleChecked({root}, moved, pinned); },
                       [this, rows](const platform::CheckedRecycle &outcome) { m_finished(outcome, rows); });
}

void showRecycleOutcome(StatusLine &status, const platform::CheckedRecycle &outcome)
{
    if (outcome.result.ok)
        status.set(outcome.result.message, theme::success());
    else
        status.set(tr("删除失败"), theme::danger());
}

bool warnIfRecycleFailed(QWidget *page, const platform::CheckedRecycle &outcome)
{
    if (outcome.result.ok)
        return true;
    QPointer<QWidget> self(page);
    plainMessageBox(page, QMessageBox::Warning, tr("删除失败"), outcome.result.message);
    return !self.isNull();
}

} // namespace kelvoranth::filecleanup
