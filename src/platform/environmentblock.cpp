#include "platform/environmentblock.h"

#include <cwchar>

namespace kelvoranth::platform {

namespace {

// The name of an entry: up to the first '=' after its first character (a name may begin with
// one, "=C:=C:\\Work").
QString nameOf(const QString &entry)
{
    const int equals = entry.indexOf(QLatin1Char('='), 1);
    return equals < 0 ? entry : entry.left(equals);
}

} // namespace

QStringList environmentBlockEntries(const wchar_t *block)
{
    QStringList entries;
    if (!block)
        return entries;
    for (const wchar_t *entry = block; *entry; entry += std::wcslen(entry) + 1)
        entries.append(QString::fromWCharArray(entry));
    return entries;
}

QStringList withVariables(const QStringList &entries, const QProcessEnvironment &additions)
{
    QStringList result = entries;
    for (const QString &name : additions.keys()) {
        const QString entry = name + QLatin1Char('=') + additions.value(name);
        int same = -1;
        int before = static_cast<int>(result.size());
        for (int i = 0; i < result.size(); ++i) {
            const int order = QString::compare(nameOf(result.at(i)), name, Qt::CaseInsensitive);
            if (order == 0) {
                same = i;
                break;
            }
            if (order > 0 && before == result.size())
                before = i;
        }
        if (same >= 0)
            result[same] = entry;
        else
            result.insert(before, entry);
    }
    return result;
}

std::wstring environmentBlock(const QStringList &entries)
{
    std::wstring block;
    for (const QString &entry : entries) {
        block += entry.toStdWString();
        block.push_back(L'\0');
    }
    if (entries.isEmpty())
        block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

} // namespace kelvoranth::platform
