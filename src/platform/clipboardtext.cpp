#include "platform/clipboardtext.h"

#include <QStringView>

namespace kelvoranth::platform {

QString clipboardTextOf(const char16_t *units, qsizetype count, qsizetype maxChars, qsizetype *wholeLength)
{
    // The scans go through the toolkit's string search, which is fast in every build: a clip
    // of fifty megabytes is looked through, never copied.
    QStringView all(units, count < 0 ? 0 : count);
    const qsizetype end = all.indexOf(QChar(u'\0'));
    const QStringView whole = end < 0 ? all : all.first(end);
    const qsizetype limit = maxChars < 0 ? 0 : maxChars;

    QString text;
    text.reserve(qMin(limit, whole.size()));
    qsizetype at = 0;
    while (at < whole.size() && text.size() < limit) {
        if (whole[at] == u'\r' && at + 1 < whole.size() && whole[at + 1] == u'\n') {
            text += QChar(u'\n');
            at += 2;
        } else {
            text += whole[at];
            ++at;
        }
    }
    // The rest is only counted: each CR LF in it makes one character.
    qsizetype pairs = 0;
    for (qsizetype cr = whole.indexOf(QChar(u'\r'), at); cr >= 0 && cr + 1 < whole.size();
         cr = whole.indexOf(QChar(u'\r'), cr + 1)) {
        if (whole[cr + 1] == u'\n')
            ++pairs;
    }
    *wholeLength = text.size() + (whole.size() - at) - pairs;
    return text;
}

} // namespace kelvoranth::platform
