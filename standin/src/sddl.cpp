// Security descriptors from their string form: the text is kept, and its access list is read
// for the one question the stand-in answers with them (administrators only, or not).
#include <windows.h>

#include <sddl.h>

#include <QRegularExpression>
#include <QString>

#include <cstring>

#include "handles.h"
#include "kr_standin.h"
#include "sddldescriptor.h"

namespace krstandin {

bool grantsAdministratorsOnly(const QString &sddl)
{
    // The access list: "D:" with its flags, then the entries in parentheses.
    const qsizetype start = sddl.indexOf(QLatin1String("D:"));
    if (start < 0)
        return false;
    qsizetype end = sddl.indexOf(QLatin1String("S:"), start);
    const QString dacl = sddl.mid(start + 2, end < 0 ? -1 : end - start - 2);
    const qsizetype firstEntry = dacl.indexOf(QLatin1Char('('));
    // Without "P" the list would also take what the parent key grants.
    if (firstEntry < 0 || !dacl.left(firstEntry).contains(QLatin1Char('P')))
        return false;
    static const QRegularExpression entry(QStringLiteral("\\(([^)]*)\\)"));
    QRegularExpressionMatchIterator it = entry.globalMatch(dacl);
    while (it.hasNext()) {
        const QStringList fields = it.next().captured(1).split(QLatin1Char(';'));
        if (fields.size() != 6)
            return false;
        const QString trustee = fields.at(5).toUpper();
        if (fields.at(0).toUpper() == QLatin1String("A") && trustee != QLatin1String("BA") &&
            trustee != QLatin1String("SY"))
            return false;
    }
    return true;
}

bool descriptorIsAdministratorsOnly(const void *descriptor)
{
    const auto *held = static_cast<const SddlDescriptor *>(descriptor);
    return held && std::memcmp(held->magic, kSddlMagic, sizeof kSddlMagic) == 0 && held->administratorsOnly;
}

} // namespace krstandin

BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR StringSecurityDescriptor,
                                                                 DWORD StringSDRevision,
                                                                 PSECURITY_DESCRIPTOR *SecurityDescriptor,
                                                                 PULONG SecurityDescriptorSize)
{
    KR_STANDIN_FAULT("ConvertStringSecurityDescriptorToSecurityDescriptorW", FALSE);
    if (!StringSecurityDescriptor || !SecurityDescriptor || StringSDRevision != SDDL_REVISION_1)
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    auto *held = static_cast<krstandin::SddlDescriptor *>(LocalAlloc(LPTR, sizeof(krstandin::SddlDescriptor)));
    if (!held)
        return krstandin::failWith(ERROR_NOT_ENOUGH_MEMORY, FALSE);
    std::memcpy(held->magic, krstandin::kSddlMagic, sizeof krstandin::kSddlMagic);
    held->administratorsOnly = krstandin::grantsAdministratorsOnly(QString::fromWCharArray(StringSecurityDescriptor));
    *SecurityDescriptor = held;
    if (SecurityDescriptorSize)
        *SecurityDescriptorSize = sizeof(krstandin::SddlDescriptor);
    return TRUE;
}
