#include "ui/widgets/plaintext.h"

#include <QTextDocument>

namespace kelvoranth {

QString plainToolTip(const QString &text)
{
    // A text the guess takes for plain is shown as it is already.
    if (!Qt::mightBeRichText(text))
        return text;
    // The rest goes in as an escaped paragraph; pre-wrap keeps runs of spaces and the line
    // breaks (a path with two spaces is another path) and wraps a long line at the tip's width.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString literalAmpersands(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QMessageBox::StandardButton plainMessageBox(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                            const QString &text, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}

} // namespace kelvoranth
