#include "platform/adminfoldersecurity.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <optional>

namespace kelvoranth::platform {

namespace {

const QString kSystem = QStringLiteral("SY");
const QString kAdministrators = QStringLiteral("BA");

// Rights as the string format spells them ("ACE Strings"; the file and generic rights of
// "File Security and Access Rights" and "Generic Access Rights").
const QHash<QString, quint32> &rightCodes()
{
    static const QHash<QString, quint32> codes{
        {QStringLiteral("GA"), 0x10000000u}, {QStringLiteral("GR"), 0x80000000u}, {QStringLiteral("GW"), 0x40000000u},
        {QStringLiteral("GX"), 0x20000000u}, {QStringLiteral("RC"), 0x00020000u}, {QStringLiteral("SD"), 0x00010000u},
        {QStringLiteral("WD"), 0x00040000u}, {QStringLiteral("WO"), 0x00080000u}, {QStringLiteral("RP"), 0x00000010u},
        {QStringLiteral("WP"), 0x00000020u}, {QStringLiteral("CC"), 0x00000001u}, {QStringLiteral("DC"), 0x00000002u},
        {QStringLiteral("LC"), 0x00000004u}, {QStringLiteral("SW"), 0x00000008u}, {QStringLiteral("LO"), 0x00000080u},
        {QStringLiteral("DT"), 0x00000040u}, {QStringLiteral("CR"), 0x00000100u}, {QStringLiteral("FA"), 0x001F01FFu},
        {QStringLiteral("FR"), 0x00120089u}, {QStringLiteral("FW"), 0x00120116u}, {QStringLiteral("FX"), 0x001200A0u},
        {QStringLiteral("KA"), 0x000F003Fu}, {QStringLiteral("KR"), 0x00020019u}, {QStringLiteral("KW"), 0x00020006u},
        {QStringLiteral("KX"), 0x00020019u},
    };
    return codes;
}

// Anything that lets a holder put a file into the folder, remove or rename what is there, or
// take the folder over: write data (add file), append data (add folder), extended
// attributes, delete child, attributes, delete, change permissions, take ownership, and the
// generic and maximum rights that include them.
constexpr quint32 kWriteRights = 0x00000002u | 0x00000004u | 0x00000010u | 0x00000040u | 0x00000100u | 0x00010000u |
                                 0x00040000u | 0x00080000u | 0x02000000u | 0x10000000u | 0x40000000u;
constexpr quint32 kFullControl = 0x001F01FFu;
constexpr quint32 kGenericAll = 0x10000000u;

bool parseRights(const QString &text, quint32 *rights)
{
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        bool ok = false;
        *rights = text.mid(2).toUInt(&ok, 16);
        return ok;
    }
    if (text.isEmpty() || text.size() % 2 != 0)
        return false;
    quint32 total = 0;
    for (int i = 0; i < text.size(); i += 2) {
        const auto code = rightCodes().constFind(text.mid(i, 2).toUpper());
        if (code == rightCodes().constEnd())
            return false;
        total |= code.value();
    }
    *rights = total;
    return true;
}

// The two accounts by their aliases, whichever way the system wrote them.
QString canonicalSid(const QString &sid)
{
    const QString upper = sid.trimmed().toUpper();
    if (upper == QLatin1String("S-1-5-18"))
        return kSystem;
    if (upper == QLatin1String("S-1-5-32-544"))
        return kAdministrators;
    return upper;
}

struct Ace {
    QString type;
    QString flags;
    quint32 rights = 0;
    QString sid;
};

struct Descriptor {
    QString owner;
    bool hasDacl = false;
    QString daclFlags;
    QList<Ace> aces;
};

// "O:…G:…D:flags(ace)(ace)…S:…": the parts this check reads. False when the text is not in
// that form.
bool parse(const QString &sddl, Descriptor *descriptor, QString *unreadable)
{
    const QString text = sddl.trimmed();
    int at = 0;
    while (at < text.size()) {
        if (at + 1 >= text.size() || text.at(at + 1) != QLatin1Char(':')) {
            *unreadable = text.mid(at);
            return false;
        }
        const QChar part = text.at(at);
        at += 2;
        if (part == QLatin1Char('O') || part == QLatin1Char('G')) {
            // A SID never holds ':', so the next part starts one character before the next ':'.
            const int colon = text.indexOf(QLatin1Char(':'), at);
            const int end = colon < 0 ? text.size() : colon - 1;
            if (end <= at) {
                *unreadable = text.mid(at - 2);
                return false;
            }
            if (part == QLatin1Char('O'))
                descriptor->owner = text.mid(at, end - at);
            at = end;
            continue;
        }
        if (part != QLatin1Char('D') && part != QLatin1Char('S')) {
            *unreadable = text.mid(at - 2);
            return false;
        }
        const bool dacl = part == QLatin1Char('D');
        const int flagsStart = at;
        while (at < text.size() && text.at(at) != QLatin1Char('(') &&
               !(at + 1 < text.size() && text.at(at + 1) == QLatin1Char(':')))
            ++at;
        if (dacl) {
            descriptor->hasDacl = true;
            descriptor->daclFlags = text.mid(flagsStart, at - flagsStart);
        }
        while (at < text.size() && text.at(at) == QLatin1Char('(')) {
            // Conditional entries hold parentheses of their own.
            int depth = 0;
            int end = at;
            for (; end < text.size(); ++end) {
                if (text.at(end) == QLatin1Char('('))
                    ++depth;
                else if (text.at(end) == QLatin1Char(')') && --depth == 0)
                    break;
            }
            if (end >= text.size()) {
                *unreadable = text.mid(at);
                return false;
            }
            const QString entry = text.mid(at + 1, end - at - 1);
            at = end + 1;
            if (!dacl)
                continue;
            const QStringList fields = entry.split(QLatin1Char(';'));
            Ace ace;
            if (fields.size() < 6 || !parseRights(fields.at(2).trimmed(), &ace.rights)) {
                *unreadable = QLatin1Char('(') + entry + QLatin1Char(')');
                return false;
            }
            ace.type = fields.at(0).trimmed().toUpper();
            ace.flags = fields.at(1).trimmed().toUpper();
            ace.sid = canonicalSid(fields.at(5));
            descriptor->aces.append(ace);
        }
    }
    return true;
}

// The accounts a user meets in the system's own permission pages by those names ("Well-known
// SIDs"); others by their number.
QString accountName(const QString &sid)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("SY"), QStringLiteral("SYSTEM")},
        {QStringLiteral("BA"), QStringLiteral("Administrators")},
        {QStringLiteral("BU"), QStringLiteral("Users")},
        {QStringLiteral("S-1-5-32-545"), QStringLiteral("Users")},
        {QStringLiteral("AU"), QStringLiteral("Authenticated Users")},
        {QStringLiteral("S-1-5-11"), QStringLiteral("Authenticated Users")},
        {QStringLiteral("WD"), QStringLiteral("Everyone")},
        {QStringLiteral("S-1-1-0"), QStringLiteral("Everyone")},
        {QStringLiteral("IU"), QStringLiteral("INTERACTIVE")},
        {QStringLiteral("S-1-5-4"), QStringLiteral("INTERACTIVE")},
    };
    return names.value(sid, sid);
}

// The accounts a folder may belong to and be written by without anyone else gaining the
// administrators' rights: SYSTEM, the Administrators group and the installer service
// ("Well-known SIDs"; NT SERVICE\\TrustedInstaller owns the system's own folders).
bool isTrustedWriter(const QString &sid)
{
    static const QString kTrustedInstaller =
        QStringLiteral("S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464");
    return sid == kSystem || sid == kAdministrators || sid == kTrustedInstaller;
}

// What lets a holder put a file into a folder or take the folder over ("File Security and
// Access Rights", Win32 documentation): write data (add a
// file), delete child, delete, change permissions, take ownership, and the generic and maximum
// rights that include them. Adding a sub-folder alone (append data) is not among them: every
// signed-in user may do that at a drive's root, and a folder is never started as a program.
constexpr quint32 kPlantRights =
    0x00000002u | 0x00000040u | 0x00010000u | 0x00040000u | 0x00080000u | 0x02000000u | 0x10000000u | 0x40000000u;

// What lets a holder take an entry off a path ("File Security and Access Rights", "Generic Access
// Rights"): delete, change permissions, take ownership, and the generic and maximum rights that
// include them. Generic write does not: it maps to writing data and attributes only.
constexpr quint32 kTakeRights = 0x00010000u | 0x00040000u | 0x00080000u | 0x02000000u | 0x10000000u;
// What a folder adds to that: delete child, which removes or renames what it holds.
constexpr quint32 kDeleteChildRights = 0x00000040u;
// Putting a file or a sub-folder into a folder (add file, add sub-folder, and the generic write
// that includes them); on a file the same bits write or append its data.
constexpr quint32 kAddOrWriteRights = 0x00000002u | 0x00000004u | 0x40000000u;
// What turns an empty folder into a junction where it is: setting a reparse point takes write data
// (add file) or write attributes on the folder alone ("FSCTL_SET_REPARSE_POINT control code"), and
// generic write includes both.
constexpr quint32 kReparseInPlaceRights = 0x00000002u | 0x00000100u | 0x40000000u;
// Adding a sub-folder (FILE_ADD_SUBDIRECTORY, "LC" in the string format; every signed-in user has it
// at a drive's root): once the marked file is gone, a folder of its name made there is its maker's,
// who can make it a junction, and the system deletes by that name.
constexpr quint32 kAddFolderRights = 0x00000004u;

// The two-letter flags of an entry ("OICIIO"), so that "IOID" is not read as holding "OI".
bool hasFlag(const QString &flags, const char *flag)
{
    for (qsizetype i = 0; i + 1 < flags.size(); i += 2)
        if (flags.at(i) == QLatin1Char(flag[0]) && flags.at(i + 1) == QLatin1Char(flag[1]))
            return true;
    return false;
}

} // namespace

QString adminFolderSecurityDescriptor()
{
    return QStringLiteral("O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
}

QString adminFolderDescriptorProblem(const QString &sddl)
{
    Descriptor descriptor;
    QString unreadable;
    if (!parse(sddl, &descriptor, &unreadable))
        return QStringLiteral("无法识别的权限描述: %1").arg(unreadable);
    if (descriptor.owner.isEmpty())
        return QStringLiteral("无法识别的权限描述: 没有所有者");
    const QString owner = canonicalSid(descriptor.owner);
    if (owner != kAdministrators)
        return QStringLiteral("所有者是 %1, 不是 Administrators").arg(accountName(owner));
    // No access list at all lets everyone do everything.
    if (!descriptor.hasDacl || descriptor.daclFlags.contains(QLatin1String("NO_ACCESS_CONTROL")))
        return QStringLiteral("没有权限列表, 任何人都可以写入");
    // "P" protects; "AI" and "AR" only record how inheritance was applied.
    QString rest = descriptor.daclFlags;
    rest.remove(QLatin1String("AI")).remove(QLatin1String("AR"));
    if (rest != QLatin1String("P"))
        return QStringLiteral("权限列表未受保护, 会继承上级文件夹的权限");

    bool systemFull = false;
    bool administratorsFull = false;
    for (const Ace &ace : std::as_const(descriptor.aces)) {
        // Deny entries only take rights away; audit entries do not belong to this list.
        if (ace.type == QLatin1String("D") || ace.type == QLatin1String("OD") || ace.type == QLatin1String("XD"))
            continue;
        const bool allows = ace.type == QLatin1String("A") || ace.type == QLatin1String("OA") ||
                            ace.type == QLatin1String("XA") || ace.type == QLatin1String("ZA");
        if (!allows)
            return QStringLiteral("无法识别的权限描述: 条目类型 %1").arg(ace.type);
        if (ace.sid == kSystem || ace.sid == kAdministrators) {
            // Only plain entries count as the full control asked for (a conditional one may
            // not apply).
            const bool full = ace.type == QLatin1String("A") &&
                              ((ace.rights & kFullControl) == kFullControl || (ace.rights & kGenericAll));
            (ace.sid == kSystem ? systemFull : administratorsFull) |= full;
            continue;
        }
        if (ace.rights & kWriteRights)
            return QStringLiteral("%1 可以写入").arg(accountName(ace.sid));
    }
    if (!systemFull)
        return QStringLiteral("SYSTEM 没有完全控制权限");
    if (!administratorsFull)
        return QStringLiteral("Administrators 没有完全控制权限");
    return QString();
}

namespace {

// What a security descriptor lets someone other than the administrators do, as far as the
// checks below ask: the text cannot be read, its owner is not trusted, it has no access list
// (or one that checks nothing), or the first entry that grants an untrusted account any of
// `rights` on the entry itself, or any of `passedOnRights` on what is created inside through an
// entry only passed on (inherit-only).
struct OutsideGrant {
    QString refusal; // unreadable or untrusted owner: said as it is
    bool noList = false;
    std::optional<Ace> grant;
    bool passedOn = false; // the grant is an inherit-only entry
};

OutsideGrant outsideGrant(const QString &sddl, quint32 rights, quint32 passedOnRights = 0)
{
    OutsideGrant found;
    Descriptor descriptor;
    QString unreadable;
    if (!parse(sddl, &descriptor, &unreadable)) {
        found.refusal = QStringLiteral("无法识别的权限描述: %1").arg(unreadable);
        return found;
    }
    if (descriptor.owner.isEmpty()) {
        found.refusal = QStringLiteral("无法识别的权限描述: 没有所有者");
        return found;
    }
    // The owner may always change the permissions.
    const QString owner = canonicalSid(descriptor.owner);
    if (!isTrustedWriter(owner)) {
        found.refusal = QStringLiteral("所有者 %1 可以修改权限").arg(accountName(owner));
        return found;
    }
    if (!descriptor.hasDacl || descriptor.daclFlags.contains(QLatin1String("NO_ACCESS_CONTROL"))) {
        found.noList = true;
        return found;
    }
    for (const Ace &ace : std::as_const(descriptor.aces)) {
        // Deny entries only take rights away.
        if (ace.type == QLatin1String("D") || ace.type == QLatin1String("OD") || ace.type == QLatin1String("XD"))
            continue;
        // CREATOR OWNER stands for no one on the entry itself, and for whoever creates something
        // inside, who must be one of the trusted accounts where adding counts; OWNER RIGHTS for
        // the owner, who is one of them by now.
        if (isTrustedWriter(ace.sid) || ace.sid == QLatin1String("CO") || ace.sid == QLatin1String("S-1-3-0") ||
            ace.sid == QLatin1String("OW") || ace.sid == QLatin1String("S-1-3-4"))
            continue;
        // An inherit-only entry does not apply to the entry itself, only to what it passes the
        // entry on to: the files (OI) and folders (CI) inside.
        if (hasFlag(ace.flags, "IO")) {
            if ((hasFlag(ace.flags, "OI") || hasFlag(ace.flags, "CI")) && (ace.rights & passedOnRights)) {
                found.grant = ace;
                found.passedOn = true;
                return found;
            }
            continue;
        }
        if (ace.rights & rights) {
            found.grant = ace;
            return found;
        }
    }
    return found;
}

} // namespace

QString nonAdministratorWriter(const QString &sddl)
{
    const OutsideGrant found = outsideGrant(sddl, kPlantRights);
    if (!found.refusal.isEmpty())
        return found.refusal;
    if (found.noList)
        return QStringLiteral("没有权限列表, 任何人都可以写入");
    if (found.grant)
        return QStringLiteral("%1 可以写入").arg(accountName(found.grant->sid));
    return QString();
}

QString descriptorChanger(const QString &sddl, PathUse use, PathStep step, bool folder)
{
    const bool elevated = use == PathUse::StartElevated;
    quint32 rights = kTakeRights | (folder ? kDeleteChildRights : 0u);
    quint32 passedOn = 0;
    if (elevated && step == PathStep::Holder && folder) {
        rights |= kAddOrWriteRights;
        passedOn = kTakeRights | kDeleteChildRights | kAddOrWriteRights;
    }
    if (elevated && step == PathStep::Item && !folder)
        rights |= kAddOrWriteRights;
    // The folder that holds what is marked where it is: once its holder deletes the file before the
    // restart, it may be empty, and a junction made of it there would lead the system elsewhere.
    if (!elevated && step == PathStep::Holder && folder)
        rights |= kReparseInPlaceRights | kAddFolderRights;
    const OutsideGrant found = outsideGrant(sddl, rights, passedOn);
    if (!found.refusal.isEmpty())
        return found.refusal;
    if (found.noList)
        return elevated ? QStringLiteral("没有权限列表, 任何人都可以修改")
                        : QStringLiteral("没有权限列表, 任何人都可以删除或重命名");
    if (!found.grant)
        return QString();
    const Ace &ace = *found.grant;
    const QString who = accountName(ace.sid);
    if (found.passedOn)
        return QStringLiteral("%1 可以改写或替换其中的文件 (只传给其中内容的权限)").arg(who);
    if (ace.rights & kTakeRights)
        return QStringLiteral("%1 可以删除、重命名或接管它").arg(who);
    if (folder && (ace.rights & kDeleteChildRights))
        return QStringLiteral("%1 可以删除或重命名其中的内容").arg(who);
    if (!folder)
        return QStringLiteral("%1 可以改写这个文件").arg(who);
    if (ace.rights & (kAddOrWriteRights & ~kAddFolderRights))
        return QStringLiteral("%1 可以往其中放入文件").arg(who);
    return (ace.rights & kAddFolderRights) ? QStringLiteral("%1 可以在其中新建文件夹").arg(who)
                                           : QStringLiteral("%1 可以改写它的属性").arg(who);
}

QString nonAdministratorRemover(const QString &sddl, bool container)
{
    return descriptorChanger(sddl, PathUse::DeleteAtRestart, PathStep::Item, container);
}

QString entryModeChanger(bool isLink, bool isDirectory, unsigned ownerId, unsigned ourId, unsigned mode, PathUse use,
                         PathStep step)
{
    if (isLink)
        return QStringLiteral("是符号链接或重解析点");
    if (ownerId != ourId && ownerId != 0)
        return QStringLiteral("所有者 %1 可以修改权限").arg(ownerId);
    // Writing a folder here is adding, removing and renaming at once; with the sticky bit only
    // adding: others may then remove or rename only what they own (an entry of ours on the way
    // stays where it is), as a folder that grants adding files and folders but not deleting
    // what it holds. Adding is a change only beside a program started elevated.
    if (isDirectory && (mode & 0022u)) {
        if (!(mode & 01000u))
            return QStringLiteral("其他用户可以在其中写入、删除或重命名 (权限 %1)")
                .arg(mode & 07777u, 4, 8, QLatin1Char('0'));
        // Beside a program started elevated, and around what is marked where it is.
        if (step == PathStep::Holder)
            return QStringLiteral("其他用户可以往其中放入文件 (权限 %1)").arg(mode & 07777u, 4, 8, QLatin1Char('0'));
    }
    if (use == PathUse::StartElevated && step == PathStep::Item && !isDirectory && (mode & 0022u))
        return QStringLiteral("其他用户可以改写这个文件 (权限 %1)").arg(mode & 07777u, 4, 8, QLatin1Char('0'));
    return QString();
}

QString entryModeRemover(bool isLink, bool isDirectory, unsigned ownerId, unsigned ourId, unsigned mode)
{
    return entryModeChanger(isLink, isDirectory, ownerId, ourId, mode, PathUse::DeleteAtRestart, PathStep::Item);
}

QString adminFolderModeProblem(bool isDirectory, bool isLink, unsigned ownerId, unsigned ourId, unsigned mode)
{
    if (isLink)
        return QStringLiteral("是符号链接或重解析点");
    if (!isDirectory)
        return QStringLiteral("不是文件夹");
    if (ownerId != ourId)
        return QStringLiteral("所有者是用户 %1, 不是本程序的用户 %2").arg(ownerId).arg(ourId);
    // Group and others: no write bit.
    if (mode & 0022u)
        return QStringLiteral("其他用户可以写入 (权限 %1)").arg(mode & 07777u, 4, 8, QLatin1Char('0'));
    return QString();
}

} // namespace kelvoranth::platform
