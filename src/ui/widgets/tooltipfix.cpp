#include "ui/widgets/tooltipfix.h"

namespace kelvoranth {

void applyToolTipFix(QWidget *root)
{
    if (!root)
        return;
    QList<QWidget *> widgets{root};
    widgets += root->findChildren<QWidget *>();
    static const QString rule = QStringLiteral("QToolTip { background-color: #0F172A; color: #F8FAFC; border: none; "
                                               "border-radius: 6px; padding: 6px 10px; }");
    for (QWidget *widget : widgets) {
        const QString sheet = widget->styleSheet();
        if (sheet.isEmpty() || sheet.contains(QLatin1String("QToolTip")))
            continue;
        widget->setStyleSheet(sheet + rule);
    }
}

} // namespace kelvoranth
