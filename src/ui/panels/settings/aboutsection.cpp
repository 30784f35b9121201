#include "ui/panels/settings/aboutsection.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/theme/theme.h"
#include "ui/widgets/settingscard.h"

namespace kelvoranth {

namespace {

// Rendered from the SVG at the label's pixel ratio, so it stays sharp on dense screens.
void setLogo(QLabel *label, const QString &resource, int size)
{
    const QIcon icon(resource);
    label->setPixmap(icon.pixmap(QSize(size, size), label->devicePixelRatioF(), QIcon::Normal, QIcon::Off));
    label->setFixedSize(size, size);
    label->setScaledContents(true);
}

} // namespace

AboutSection::AboutSection(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("aboutSection"));
    setStyleSheet(QStringLiteral("#aboutSection { background: transparent; }"));
    setupUi();
}

AboutSection::~AboutSection() = default;

void AboutSection::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    addCard(layout, QStringLiteral("关于 KelvoRanth"))->addWidget(buildAppHeader());
}

QVBoxLayout *AboutSection::addCard(QVBoxLayout *outer, const QString &title)
{
    return addSettingsCard(this, outer, title);
}

QWidget *AboutSection::buildAppHeader()
{
    auto *header = new QWidget;
    header->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    auto *logo = new QLabel(header);
    logo->setObjectName(QStringLiteral("aboutLogo"));
    setLogo(logo, QStringLiteral(":/icons/app/logo.svg"), 48);
    row->addWidget(logo, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(3);
    const QString secondary = QStringLiteral("font-size: 12px; color: %1;").arg(QLatin1String(theme::textSecondary()));

    auto *name = new QLabel(QStringLiteral("KelvoRanth"), header);
    name->setObjectName(QStringLiteral("aboutName"));
    name->setStyleSheet(
        QStringLiteral("font-size: 16px; font-weight: 400; color: %1;").arg(QLatin1String(theme::textPrimary())));
    auto *version = new QLabel(QStringLiteral("版本 v%1").arg(QCoreApplication::applicationVersion()), header);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setStyleSheet(secondary);
    auto *description = new QLabel(QStringLiteral("Windows 系统诊断与优化工具 —— 进程 · 启动项 · 端口 · 服务 · "
                                                  "垃圾清理,AI 辅助排查,内置 MCP Server。"),
                                   header);
    description->setObjectName(QStringLiteral("aboutDescription"));
    description->setWordWrap(true);
    description->setStyleSheet(secondary);
    texts->addWidget(name);
    texts->addWidget(version);
    texts->addWidget(description);
    row->addLayout(texts, 1);
    return header;
}

} // namespace kelvoranth

#include "moc_aboutsection.cpp"
