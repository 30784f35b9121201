#include "ui/panels/filecleanup/filecleanuppanel.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/panels/filecleanup/duplicatefilepanel.h"
#include "ui/panels/filecleanup/largefilepanel.h"
#include "ui/theme/theme.h"
#include "ui/widgets/oneofaset.h"
#include "ui/widgets/pageframe.h"
#include "ui/widgets/panelheader.h"
#include "ui/widgets/tabkeys.h"
#include "ui/widgets/tooltipfix.h"

namespace kelvoranth {

namespace {

void hideOwnHeader(QWidget *page)
{
    if (auto *own = page->findChild<PanelHeader *>())
        own->hide();
}

} // namespace

FileCleanupPanel::FileCleanupPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("file-cleanup-page"));
    setStyleSheet(pageframe::sheets().page);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    QHBoxLayout *headerLayout = nullptr;
    QWidget *headerRow = pageframe::row(this, 0, &headerLayout);
    headerLayout->setContentsMargins(24, 0, 24, 0);
    header = new PanelHeader(tr("文件查找"), tr("扫描磁盘 · 按大小排序 · 选中后可问 AI 详解"), headerRow);
    headerLayout->addWidget(header, 1);
    // The mode buttons stand level with the title, beside the header.
    QHBoxLayout *modesLayout = nullptr;
    QWidget *modes = pageframe::row(headerRow, 8, &modesLayout);
    modesLayout->setContentsMargins(0, 40, 0, 0);
    const QString sheet =
        QStringLiteral("QToolButton {  background: palette(base); border: 1px solid %1; border-radius: 8px;  padding: "
                       "6px 16px; font-size: 12px; color: %2; }QToolButton:hover { border-color: %3; "
                       "}QToolButton:checked {  background: %4; border-color: %3; color: %3; font-weight: 500; }"
                       // The keyboard focus: a thicker frame, the padding giving back the pixel.
                       "QToolButton:focus { border: 2px solid %3; outline: none; padding: 5px 15px; }")
            .arg(pageframe::colour(theme::slate300()), pageframe::colour(theme::textSecondary()),
                 pageframe::colour(theme::accent()), pageframe::colour(theme::accentLight()));
    auto modeButton = [&](const QString &text, const char *name) {
        // One finder at a time: a screen reader hears each as one of a set.
        auto *button = new OneOfASetToolButton(modes);
        button->setText(text);
        button->setObjectName(QLatin1String(name));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(sheet);
        modesLayout->addWidget(button);
        return button;
    };
    largeButton = modeButton(tr("大文件查找"), "file-cleanup-large-mode");
    duplicateButton = modeButton(tr("重复文件查找"), "file-cleanup-duplicate-mode");
    largeButton->setChecked(true);
    // One exclusive group: a mode is switched by its button becoming checked, whether a click,
    // the keyboard or a screen reader's toggle action checked it.
    modeGroup = new QButtonGroup(this);
    modeGroup->addButton(largeButton, 0);
    modeGroup->addButton(duplicateButton, 1);
    tabEntersOnChecked(modeGroup);
    headerLayout->addWidget(modes, 0, Qt::AlignTop);
    root->addWidget(headerRow);

    stack = new QStackedWidget(this);
    large = new LargeFilePanel(stack);
    duplicates = new DuplicateFilePanel(stack);
    hideOwnHeader(large);
    hideOwnHeader(duplicates);
    stack->addWidget(large);
    stack->addWidget(duplicates);
    root->addWidget(stack, 1);

    connect(large, &LargeFilePanel::explainFileRequested, this, &FileCleanupPanel::explainFileRequested);
    connect(modeGroup, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            setMode(id);
    });
    setMode(0);
    applyToolTipFix(this);
}

FileCleanupPanel::~FileCleanupPanel() = default;

void FileCleanupPanel::setMode(int mode)
{
    if (QAbstractButton *button = modeGroup->button(mode)) {
        const QSignalBlocker blocker(modeGroup);
        button->setChecked(true);
    }
    stack->setCurrentIndex(mode);
    header->setSubtitle(mode != 0 ? tr("按内容哈希找出完全相同的文件 · 多余副本删到回收站(可恢复)")
                                  : tr("扫描磁盘 · 按大小排序 · 选中后可问 AI 详解"));
}

int FileCleanupPanel::mode() const
{
    return stack->currentIndex();
}

void FileCleanupPanel::openedAs(const QString &id)
{
    if (id == QLatin1String("large-files"))
        setMode(0);
    else if (id == QLatin1String("duplicate-files"))
        setMode(1);
}

} // namespace kelvoranth
