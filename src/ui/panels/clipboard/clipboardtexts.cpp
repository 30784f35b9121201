#include "ui/panels/clipboard/clipboardtexts.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextDocument>

#include "base/untrustedtext.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth::clipboardpage {

QString timeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("MM-dd HH:mm:ss"));
}

QString oneLine(const QString &text)
{
    QString line = text;
    line.remove(QLatin1Char('\r'));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return visibleMarks(line);
}

QString fullToolTip(const QString &text)
{
    if (text.isEmpty())
        return text;
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        line = visibleMarks(line);
    }
    return plainToolTip(lines.join(QLatin1Char('\n')));
}

bool matches(const QString &text, const QString &search)
{
    const QString key = search.trimmed();
    return key.isEmpty() || text.contains(key, Qt::CaseInsensitive);
}

QString countText(int count)
{
    return QCoreApplication::translate("ClipboardHistoryPanel", "共 %1 条历史").arg(count);
}

} // namespace kelvoranth::clipboardpage
