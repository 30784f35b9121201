// Folders for files the elevated program starts: the descriptor asked for, the check of what the
// system reports back (on Windows its access list in the string format, elsewhere owner and mode
// bits), and the folders made and checked on this host, including a planted link, a folder others
// can write and, on Windows, a held folder that cannot be renamed.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

#include <sddl.h>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/adminfolder.h"
#include "platform/adminfoldersecurity.h"
#include "platform/pathwalk.h"
#include "standin.h"
#include "testenv.h"

using namespace kelvoranth;

namespace {

const QRegularExpression kFreshName(QStringLiteral("^update-[0-9a-f]{32}$"));

// Descriptors as Windows 10 and 11 come with them, in the string format the system writes back.
const QString kTrustedInstaller = QStringLiteral("S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464");
// C:\ : Authenticated Users may add sub-folders to it, and get Modify on what they create there.
const QString kDriveRoot = QStringLiteral("O:%1G:%1D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"
                                          "(A;OICIIO;SDGXGWGR;;;AU)(A;;LC;;;AU)")
                               .arg(kTrustedInstaller);
// C:\ProgramData: Users may add files and sub-folders to it and to what inherits from it
// (WD,AD,WEA,WA); whoever creates something there owns it.
const QString kProgramData = QStringLiteral("O:SYG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)"
                                            "(A;OICI;0x1200a9;;;BU)(A;CI;0x100116;;;BU)");
const QString kProgramFiles =
    QStringLiteral("O:%1G:%1D:PAI(A;;FA;;;%1)(A;CIIO;GA;;;%1)(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)"
                   "(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)"
                   "(A;OICIIO;GXGR;;;AC)")
        .arg(kTrustedInstaller);
// A user's profile folder: the user has full control.
const QString kUserFolder =
    QStringLiteral("O:SYG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;S-1-5-21-1-2-3-1001)");
// A vendor's folder an installer made under ProgramData, protected: only the administrators write.
const QString kVendorAdminOnly = QStringLiteral("O:BAG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)");
// The same folder left to inherit from ProgramData: Users may add files to it.
const QString kVendorInherited = QStringLiteral("O:BAG:SYD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIIOID;GA;;;CO)"
                                                "(A;OICIID;0x1200a9;;;BU)(A;CIID;0x100116;;;BU)");
// A program's folder whose only outside entry is inherit-only Modify for Users on its files.
const QString kInheritOnlyModify =
    QStringLiteral("O:BAG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OIIO;0x1301bf;;;BU)");
// Files that inherited from the folders above.
const QString kFileFromAdminOnly = QStringLiteral("O:BAG:SYD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)");
const QString kFileFromInheritOnly =
    QStringLiteral("O:BAG:SYD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)(A;ID;0x1301bf;;;BU)");
const QString kFileEveryoneWrites =
    QStringLiteral("O:BAG:SYD:AI(A;;FW;;;WD)(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)");

} // namespace

Q_DECLARE_METATYPE(platform::PathUse)
Q_DECLARE_METATYPE(platform::PathStep)

class TestAdminFolder : public QObject
{
    Q_OBJECT

private slots:
    void descriptorAskedFor()
    {
        QCOMPARE(platform::adminFolderSecurityDescriptor(), QStringLiteral("O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"));
        QCOMPARE(platform::adminFolderDescriptorProblem(platform::adminFolderSecurityDescriptor()), QString());
    }

    // Descriptors as the system writes them back (owner and access list).
    void descriptorReadBack_data()
    {
        QTest::addColumn<QString>("sddl");
        QTest::addColumn<QString>("problem"); // empty: accepted

        QTest::newRow("as asked, inheritance recorded") << "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)" << QString();
        QTest::newRow("accounts by number, rights in hexadecimal")
            << "O:S-1-5-32-544D:P(A;OICI;0x1f01ff;;;S-1-5-18)(A;OICI;0x1F01FF;;;S-1-5-32-544)" << QString();
        QTest::newRow("generic all for both") << "O:BAD:P(A;OICI;GA;;;SY)(A;OICI;GA;;;BA)" << QString();
        QTest::newRow("group part and entries in another order")
            << "O:BAG:SYD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)" << QString();
        QTest::newRow("users may read and run")
            << "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)" << QString();
        QTest::newRow("interactive user may read, by letters")
            << "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;IU)" << QString();
        QTest::newRow("a deny entry for everyone")
            << "O:BAD:P(D;OICI;FA;;;NU)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)" << QString();

        QTest::newRow("users may write") << "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1201bf;;;BU)"
                                         << QStringLiteral("Users 可以写入");
        QTest::newRow("everyone may add files")
            << "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x2;;;WD)" << QStringLiteral("Everyone 可以写入");
        QTest::newRow("authenticated users may add folders") << "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;CI;0x4;;;AU)"
                                                             << QStringLiteral("Authenticated Users 可以写入");
        QTest::newRow("authenticated users modify, by letters")
            << "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFWFXSD;;;AU)"
            << QStringLiteral("Authenticated Users 可以写入");
        QTest::newRow("a user may delete children")
            << "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x40;;;S-1-5-21-1-2-3-1001)"
            << QStringLiteral("S-1-5-21-1-2-3-1001 可以写入");
        QTest::newRow("creator owner full control for what it creates")
            << "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)" << QStringLiteral("CO 可以写入");
        QTest::newRow("users may change the permissions")
            << "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;WD;;;BU)" << QStringLiteral("Users 可以写入");
        QTest::newRow("a conditional entry for users")
            << "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(XA;;FA;;;BU;(WIN://SYSAPPID Contains \"x\"))"
            << QStringLiteral("Users 可以写入");
        QTest::newRow("owned by a user (as Wine reports every file)")
            << "O:S-1-5-21-0-0-0-1000D:(A;OICI;FA;;;SY)(A;OICI;FA;;;S-1-5-21-0-0-0-1000)"
            << QStringLiteral("所有者是 S-1-5-21-0-0-0-1000, 不是 Administrators");
        QTest::newRow("owned by SYSTEM") << "O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"
                                         << QStringLiteral("所有者是 SYSTEM, 不是 Administrators");
        QTest::newRow("not protected") << "O:BAD:AI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIID;0x1200a9;;;BU)"
                                       << QStringLiteral("权限列表未受保护, 会继承上级文件夹的权限");
        QTest::newRow("no access list") << "O:BAD:NO_ACCESS_CONTROL"
                                        << QStringLiteral("没有权限列表, 任何人都可以写入");
        QTest::newRow("no access list part") << "O:BA" << QStringLiteral("没有权限列表, 任何人都可以写入");
        QTest::newRow("administrators lack full control")
            << "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FR;;;BA)" << QStringLiteral("Administrators 没有完全控制权限");
        QTest::newRow("system missing") << "O:BAD:P(A;OICI;FA;;;BA)" << QStringLiteral("SYSTEM 没有完全控制权限");
        QTest::newRow("unknown right") << "O:BAD:P(A;OICI;QQ;;;SY)(A;OICI;FA;;;BA)"
                                       << QStringLiteral("无法识别的权限描述: (A;OICI;QQ;;;SY)");
        QTest::newRow("unknown entry type") << "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(AU;SA;FA;;;WD)"
                                            << QStringLiteral("无法识别的权限描述: 条目类型 AU");
        QTest::newRow("unclosed entry") << "O:BAD:P(A;OICI;FA;;;SY"
                                        << QStringLiteral("无法识别的权限描述: (A;OICI;FA;;;SY");
        QTest::newRow("no owner") << "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"
                                  << QStringLiteral("无法识别的权限描述: 没有所有者");
        QTest::newRow("empty") << "" << QStringLiteral("无法识别的权限描述: 没有所有者");
    }

    void descriptorReadBack()
    {
        QFETCH(QString, sddl);
        QFETCH(QString, problem);
        QCOMPARE(platform::adminFolderDescriptorProblem(sddl), problem);
    }

    // Who besides the system, the administrators and the installer service could put a file
    // into a folder a program is started from, by the folder's descriptor as the system writes
    // it back. The system's own folders as they come with Windows pass; a folder a user made at
    // a drive's root does not.
    void nonAdministratorWriter_data()
    {
        QTest::addColumn<QString>("sddl");
        QTest::addColumn<QString>("writer");
        QTest::newRow("drive root: users may only add folders")
            << "O:SYG:SYD:AI(A;OICIIO;SDGXGWGR;;;AU)(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;FA;;;BA)"
               "(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;;LC;;;AU)"
            << QString();
        QTest::newRow("program files, owned by the installer service")
            << "O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464G:S-1-5-80-956008885-3418522649-"
               "1831038044-1853292631-2271478464D:PAI(A;;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-"
               "2271478464)(A;OICIIO;GA;;;CO)(A;;0x1301bf;;;SY)(A;;0x1301bf;;;BA)(A;;0x1200a9;;;BU)"
            << QString();
        QTest::newRow("a folder a user made at the root (owner and inherited modify)")
            << "O:S-1-5-21-1-2-3-1001G:S-1-5-21-1-2-3-513D:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)"
               "(A;OICIID;0x1200a9;;;BU)(A;ID;0x1301bf;;;AU)(A;OICIIOID;SDGXGWGR;;;AU)"
            << "所有者 S-1-5-21-1-2-3-1001 可以修改权限";
        QTest::newRow("administrators' folder, users modify")
            << "O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;ID;0x1301bf;;;AU)"
            << "Authenticated Users 可以写入";
        QTest::newRow("users may add files") << "O:BAD:P(A;;FA;;;BA)(A;;0x2;;;BU)"
                                             << "Users 可以写入";
        QTest::newRow("users may delete children") << "O:BAD:P(A;;FA;;;BA)(A;;DT;;;BU)"
                                                   << "Users 可以写入";
        QTest::newRow("everyone may change the permissions") << "O:BAD:P(A;;FA;;;BA)(A;;WD;;;WD)"
                                                             << "Everyone 可以写入";
        QTest::newRow("generic write") << "O:BAD:P(A;;FA;;;BA)(A;;GW;;;IU)"
                                       << "INTERACTIVE 可以写入";
        QTest::newRow("only for what is created inside") << "O:BAD:P(A;;FA;;;BA)(A;OICIIO;FA;;;BU)" << QString();
        QTest::newRow("denied") << "O:BAD:P(D;;FA;;;BU)(A;;FA;;;BA)" << QString();
        QTest::newRow("no access list") << "O:BAD:NO_ACCESS_CONTROL"
                                        << "没有权限列表, 任何人都可以写入";
        QTest::newRow("unreadable") << "O:BAD:P(A;;QQ;;;BU)"
                                    << "无法识别的权限描述: (A;;QQ;;;BU)";
        QTest::newRow("no owner") << "D:P(A;;FA;;;BA)"
                                  << "无法识别的权限描述: 没有所有者";
    }

    void nonAdministratorWriter()
    {
        QFETCH(QString, sddl);
        QTEST(platform::nonAdministratorWriter(sddl), "writer");
    }

    // Who besides the system, the administrators and the installer service could take a step
    // off the path of what the system deletes at its next start: remove, rename or take over
    // the entry, or (a folder) what it holds. Adding entries does not count: a new name never
    // takes one on the way.
    void nonAdministratorRemover_data()
    {
        QTest::addColumn<QString>("sddl");
        QTest::addColumn<bool>("container");
        QTest::addColumn<QString>("remover");
        QTest::newRow("drive root: users may add folders")
            << "O:SYG:SYD:AI(A;OICIIO;SDGXGWGR;;;AU)(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;FA;;;BA)"
               "(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;;LC;;;AU)"
            << true << QString();
        QTest::newRow("program data: users may add files, a new name")
            << "O:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)(A;OICI;0x1200a9;;;BU)"
               "(A;CI;0x100116;;;BU)"
            << true << QString();
        QTest::newRow("program files, owned by the installer service")
            << "O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:PAI(A;;FA;;;S-1-5-80-956008885-"
               "3418522649-1831038044-1853292631-2271478464)(A;;0x1301bf;;;SY)(A;;0x1301bf;;;BA)(A;;0x1200a9;;;BU)"
            << true << QString();
        QTest::newRow("a user's own file") << "O:S-1-5-21-1-2-3-1001D:(A;ID;FA;;;S-1-5-21-1-2-3-1001)(A;ID;FA;;;SY)"
                                           << false << "所有者 S-1-5-21-1-2-3-1001 可以修改权限";
        QTest::newRow("users may modify (and so delete)") << "O:BAD:AI(A;ID;FA;;;BA)(A;ID;FA;;;SY)(A;ID;0x1301bf;;;AU)"
                                                          << false << "Authenticated Users 可以删除、重命名或接管它";
        QTest::newRow("users may delete what a folder holds")
            << "O:BAD:P(A;;FA;;;BA)(A;;DT;;;BU)" << true << "Users 可以删除或重命名其中的内容";
        QTest::newRow("delete child on a file means nothing")
            << "O:BAD:P(A;;FA;;;BA)(A;;DT;;;BU)" << false << QString();
        QTest::newRow("users may change the permissions")
            << "O:BAD:P(A;;FA;;;BA)(A;;WD;;;BU)" << false << "Users 可以删除、重命名或接管它";
        QTest::newRow("everyone, generic all")
            << "O:BAD:P(A;;FA;;;BA)(A;;GA;;;WD)" << true << "Everyone 可以删除、重命名或接管它";
        QTest::newRow("generic write to a folder: adding only")
            << "O:BAD:P(A;;FA;;;BA)(A;;GW;;;IU)" << true << QString();
        QTest::newRow("generic write to a file") << "O:BAD:P(A;;FA;;;BA)(A;;GW;;;IU)" << false << QString();
        QTest::newRow("users may add sub-folders") << "O:BAD:P(A;;FA;;;BA)(A;;0x1200ad;;;BU)" << true << QString();
        QTest::newRow("only for what is created inside")
            << "O:BAD:P(A;;FA;;;BA)(A;OICIIO;FA;;;BU)" << true << QString();
        QTest::newRow("denied") << "O:BAD:P(D;;FA;;;BU)(A;;FA;;;BA)" << true << QString();
        QTest::newRow("as Wine reports every file")
            << "O:S-1-5-21-0-0-0-1000D:(A;OICI;FA;;;SY)(A;OICI;FA;;;S-1-5-21-0-0-0-1000)" << true
            << "所有者 S-1-5-21-0-0-0-1000 可以修改权限";
        QTest::newRow("no access list") << "O:BAD:NO_ACCESS_CONTROL" << false
                                        << "没有权限列表, 任何人都可以删除或重命名";
        QTest::newRow("unreadable") << "O:BAD:P(A;;QQ;;;BU)" << false << "无法识别的权限描述: (A;;QQ;;;BU)";
    }

    void nonAdministratorRemover()
    {
        QFETCH(QString, sddl);
        QFETCH(bool, container);
        QTEST(platform::nonAdministratorRemover(sddl, container), "remover");
    }

    // The decision at one step of a path, for both uses, on the descriptors Windows comes with.
    // Deleting at the next start asks whether the path can be rebuilt: adding a name to a folder
    // on the way cannot, but the folder that holds what is marked there must take no file, no
    // sub-folder and no attributes from others (emptied, it could be made a junction where it is, or
    // a folder of the marked file's name made there); a program started
    // elevated also must not find a file added beside it, nor a file of its own changed.
    void descriptorChanger_data()
    {
        QTest::addColumn<QString>("sddl");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<platform::PathUse>("use");
        QTest::addColumn<platform::PathStep>("step");
        QTest::addColumn<QString>("changer");
        using platform::PathStep;
        const auto both = [](const char *name, const QString &sddl, bool folder, PathStep step, const QString &deleting,
                             const QString &starting) {
            QTest::addRow("%s, deleting", name)
                << sddl << folder << platform::PathUse::DeleteAtRestart << step << deleting;
            QTest::addRow("%s, starting elevated", name)
                << sddl << folder << platform::PathUse::StartElevated << step << starting;
        };
        both("drive root on the way", kDriveRoot, true, PathStep::OnTheWay, QString(), QString());
        both("drive root holding the item", kDriveRoot, true, PathStep::Holder,
             QStringLiteral("Authenticated Users 可以在其中新建文件夹"),
             QStringLiteral("Authenticated Users 可以改写或替换其中的文件 (只传给其中内容的权限)"));
        both("program data on the way", kProgramData, true, PathStep::OnTheWay, QString(), QString());
        both("program data holding the item", kProgramData, true, PathStep::Holder,
             QStringLiteral("Users 可以往其中放入文件"), QStringLiteral("Users 可以往其中放入文件"));
        both("program files holding the item", kProgramFiles, true, PathStep::Holder, QString(), QString());
        both("a user folder on the way", kUserFolder, true, PathStep::OnTheWay,
             QStringLiteral("S-1-5-21-1-2-3-1001 可以删除、重命名或接管它"),
             QStringLiteral("S-1-5-21-1-2-3-1001 可以删除、重命名或接管它"));
        both("administrators-only vendor folder", kVendorAdminOnly, true, PathStep::Holder, QString(), QString());
        both("vendor folder inheriting from program data", kVendorInherited, true, PathStep::Holder,
             QStringLiteral("Users 可以往其中放入文件"), QStringLiteral("Users 可以往其中放入文件"));
        both("vendor folder inheriting from program data, on the way", kVendorInherited, true, PathStep::OnTheWay,
             QString(), QString());
        // Setting a reparse point takes write data or write attributes; a sub-folder made where the
        // marked file was takes its name.
        both("users may set the attributes of the holder", QStringLiteral("O:BAD:P(A;;FA;;;BA)(A;;0x100;;;BU)"), true,
             PathStep::Holder, QStringLiteral("Users 可以改写它的属性"), QString());
        both("users may add sub-folders to the holder", QStringLiteral("O:BAD:P(A;;FA;;;BA)(A;;0x100004;;;BU)"), true,
             PathStep::Holder, QStringLiteral("Users 可以在其中新建文件夹"),
             QStringLiteral("Users 可以在其中新建文件夹"));
        both("users may add sub-folders to the holder, in the string format's letters",
             QStringLiteral("O:BAD:P(A;;FA;;;BA)(A;;LC;;;AU)"), true, PathStep::Holder,
             QStringLiteral("Authenticated Users 可以在其中新建文件夹"),
             QStringLiteral("Authenticated Users 可以在其中新建文件夹"));
        both("users may add sub-folders to a folder on the way", QStringLiteral("O:BAD:P(A;;FA;;;BA)(A;;LC;;;AU)"),
             true, PathStep::OnTheWay, QString(), QString());
        both("users may add sub-folders only inside the folders of the holder",
             QStringLiteral("O:BAD:P(A;;FA;;;BA)(A;CIIO;LC;;;AU)"), true, PathStep::Holder, QString(),
             QStringLiteral("Authenticated Users 可以改写或替换其中的文件 (只传给其中内容的权限)"));
        both("adding sub-folders denied", QStringLiteral("O:BAD:P(A;;FA;;;BA)(D;;LC;;;AU)"), true, PathStep::Holder,
             QString(), QString());
        both("append data on a marked file", QStringLiteral("O:BAD:P(A;;FA;;;BA)(A;;0x4;;;BU)"), false, PathStep::Item,
             QString(), QStringLiteral("Users 可以改写这个文件"));
        both("inherit-only Modify on the holder", kInheritOnlyModify, true, PathStep::Holder, QString(),
             QStringLiteral("Users 可以改写或替换其中的文件 (只传给其中内容的权限)"));
        both("inherit-only Modify on a folder further up", kInheritOnlyModify, true, PathStep::OnTheWay, QString(),
             QString());
        both("a file inheriting that Modify", kFileFromInheritOnly, false, PathStep::Item,
             QStringLiteral("Users 可以删除、重命名或接管它"), QStringLiteral("Users 可以删除、重命名或接管它"));
        both("a file of an administrators' folder", kFileFromAdminOnly, false, PathStep::Item, QString(), QString());
        both("a file everyone may write", kFileEveryoneWrites, false, PathStep::Item, QString(),
             QStringLiteral("Everyone 可以改写这个文件"));
        both("no access list", QStringLiteral("O:BAD:NO_ACCESS_CONTROL"), false, PathStep::Item,
             QStringLiteral("没有权限列表, 任何人都可以删除或重命名"),
             QStringLiteral("没有权限列表, 任何人都可以修改"));
        // "IOID" holds no "OI": an inherited inherit-only entry for sub-folders alone.
        both("flags read in pairs", QStringLiteral("O:BAD:P(A;;FA;;;BA)(A;CIIOID;FA;;;BU)"), true, PathStep::OnTheWay,
             QString(), QString());
    }

    void descriptorChanger()
    {
        QFETCH(QString, sddl);
        QFETCH(bool, folder);
        QFETCH(platform::PathUse, use);
        QFETCH(platform::PathStep, step);
        QTEST(platform::descriptorChanger(sddl, use, step, folder), "changer");
    }

    // The walk from the drive's root down with those descriptors: the first step that can be
    // changed, or none. A held file under an administrators-only vendor folder in ProgramData is
    // marked where it is (ProgramData on the way takes new names, never ours); in a folder users
    // may add files to, it is not. The uninstaller beside it is started elevated only when its
    // folder takes no new file either.
    void walkOverDefaultDescriptors_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("descriptors"); // from the root down
        QTest::addColumn<platform::PathUse>("use");
        QTest::addColumn<QString>("step"); // empty: none
        QTest::addColumn<QString>("who");
        const auto deleting = platform::PathUse::DeleteAtRestart;
        const auto starting = platform::PathUse::StartElevated;
        const QString vendorLog = QStringLiteral("C:\\ProgramData\\Lumen\\service.log");
        QTest::newRow("held file under an administrators-only vendor folder")
            << vendorLog << QStringList{kDriveRoot, kProgramData, kVendorAdminOnly, kFileFromAdminOnly} << deleting
            << QString() << QString();
        QTest::newRow("held file under a vendor folder users may add to")
            << vendorLog << QStringList{kDriveRoot, kProgramData, kVendorInherited, kFileFromAdminOnly} << deleting
            << QStringLiteral("C:\\ProgramData\\Lumen") << QStringLiteral("Users 可以往其中放入文件");
        QTest::newRow("held file directly in program data")
            << QStringLiteral("C:\\ProgramData\\service.log")
            << QStringList{kDriveRoot, kProgramData, kFileFromAdminOnly} << deleting
            << QStringLiteral("C:\\ProgramData") << QStringLiteral("Users 可以往其中放入文件");
        QTest::newRow("held file in an administrators-only folder of a vendor folder users may add to")
            << QStringLiteral("C:\\ProgramData\\Lumen\\logs\\service.log")
            << QStringList{kDriveRoot, kProgramData, kVendorInherited, kVendorAdminOnly, kFileFromAdminOnly} << deleting
            << QString() << QString();
        QTest::newRow("uninstaller under a vendor folder users may add to")
            << QStringLiteral("C:\\ProgramData\\Lumen\\uninst.exe")
            << QStringList{kDriveRoot, kProgramData, kVendorInherited, kFileFromAdminOnly} << starting
            << QStringLiteral("C:\\ProgramData\\Lumen") << QStringLiteral("Users 可以往其中放入文件");
        QTest::newRow("uninstaller under an administrators-only vendor folder")
            << QStringLiteral("C:\\ProgramData\\Lumen\\uninst.exe")
            << QStringList{kDriveRoot, kProgramData, kVendorAdminOnly, kFileFromAdminOnly} << starting << QString()
            << QString();
        QTest::newRow("uninstaller in program files")
            << QStringLiteral("C:\\Program Files\\KrApp\\uninst.exe")
            << QStringList{kDriveRoot, kProgramFiles, kVendorAdminOnly, kFileFromAdminOnly} << starting << QString()
            << QString();
        QTest::newRow("uninstaller everyone may write")
            << QStringLiteral("C:\\Program Files\\KrApp\\uninst.exe")
            << QStringList{kDriveRoot, kProgramFiles, kVendorAdminOnly, kFileEveryoneWrites} << starting
            << QStringLiteral("C:\\Program Files\\KrApp\\uninst.exe") << QStringLiteral("Everyone 可以改写这个文件");
        QTest::newRow("uninstaller in a folder with inherit-only Modify")
            << QStringLiteral("C:\\Program Files\\KrApp\\uninst.exe")
            << QStringList{kDriveRoot, kProgramFiles, kInheritOnlyModify, kFileFromInheritOnly} << starting
            << QStringLiteral("C:\\Program Files\\KrApp")
            << QStringLiteral("Users 可以改写或替换其中的文件 (只传给其中内容的权限)");
        QTest::newRow("a user folder on the way")
            << QStringLiteral("C:\\Users\\alice\\Tools\\uninst.exe")
            << QStringList{kDriveRoot, kVendorAdminOnly, kUserFolder, kVendorAdminOnly, kFileFromAdminOnly} << starting
            << QStringLiteral("C:\\Users\\alice") << QStringLiteral("S-1-5-21-1-2-3-1001 可以删除、重命名或接管它");
    }

    void walkOverDefaultDescriptors()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, descriptors);
        QFETCH(platform::PathUse, use);
        QStringList steps;
        const platform::ChangeableStep found =
            platform::firstChangeableStep(path, [&](const QString &step, platform::PathStep kind) {
                steps.append(step);
                const bool folder = steps.size() < descriptors.size();
                return platform::descriptorChanger(descriptors.value(steps.size() - 1), use, kind, folder);
            });
        QTEST(found.path, "step");
        QTEST(found.who, "who");
        // Top-down, one step at a time, no further than the first that can be changed.
        QCOMPARE(steps.first(), QStringLiteral("C:\\"));
        QCOMPARE(steps.last(), found.found() ? found.path : path);
    }

    // The steps of a path and what each is, in the path's own separators.
    void walkSteps_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("steps"); // step, then its kind: w(ay), h(older), i(tem)
        QTest::newRow("windows path")
            << "C:\\Tools\\App\\u.exe"
            << QStringList{"C:\\", "w", "C:\\Tools", "w", "C:\\Tools\\App", "h", "C:\\Tools\\App\\u.exe", "i"};
        QTest::newRow("directly in the root") << "C:/u.exe" << QStringList{"C:/", "h", "C:/u.exe", "i"};
        QTest::newRow("the root itself") << "C:/" << QStringList{"C:/", "i"};
        QTest::newRow("doubled separators") << "C:\\a\\\\b" << QStringList{"C:\\", "w", "C:\\a", "h", "C:\\a\\b", "i"};
        QTest::newRow("share") << "//server/share/dir/f"
                               << QStringList{"//server/share",       "w", "//server/share/dir", "h",
                                              "//server/share/dir/f", "i"};
        QTest::newRow("host path") << "/home/u/f"
                                   << QStringList{"/", "w", "/home", "w", "/home/u", "h", "/home/u/f", "i"};
    }

    void walkSteps()
    {
        QFETCH(QString, path);
        QStringList seen;
        const platform::ChangeableStep found =
            platform::firstChangeableStep(path, [&seen](const QString &step, platform::PathStep kind) {
                seen << step
                     << QString(QLatin1Char(kind == platform::PathStep::Item     ? 'i'
                                            : kind == platform::PathStep::Holder ? 'h'
                                                                                 : 'w'));
                return QString();
            });
        QVERIFY(!found.found());
        QTEST(seen, "steps");
    }

    // A program started elevated: its path first, then each file beside it (not itself again),
    // where a DLL it loads may be one others can write.
    void filesBesideAProgramAreChecked_data()
    {
        QTest::addColumn<QStringList>("changeable");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("asked");
        const QStringList path{"C:\\", "C:\\App", "C:\\App\\u.exe"};
        QTest::newRow("all safe") << QStringList() << QString() << (path + QStringList{"C:\\App\\a.dll"});
        QTest::newRow("a DLL beside it") << QStringList{"C:\\App\\a.dll"} << "C:\\App\\a.dll"
                                         << (path + QStringList{"C:\\App\\a.dll"});
        QTest::newRow("the folder first")
            << QStringList{"C:\\App", "C:\\App\\a.dll"} << "C:\\App" << QStringList{"C:\\", "C:\\App"};
    }

    void filesBesideAProgramAreChecked()
    {
        QFETCH(QStringList, changeable);
        QStringList asked;
        const platform::ChangeableStep found = platform::firstChangeableForProgram(
            QStringLiteral("C:\\App\\u.exe"),
            [&](const QString &step, platform::PathStep) {
                asked.append(step);
                return changeable.contains(step) ? QStringLiteral("Users 可以改写这个文件") : QString();
            },
            [](const QString &folder) {
                return QStringList{folder + QStringLiteral("U.EXE"), folder + QStringLiteral("a.dll")};
            });
        QTEST(found.path, "step");
        QTEST(asked, "asked");
    }

    void relativePathIsNeverSafe()
    {
        int asked = 0;
        const platform::ChangeableStep found = platform::firstChangeableStep(
            QStringLiteral("Tools\\u.exe"), [&asked](const QString &, platform::PathStep) {
                ++asked;
                return QString();
            });
        QCOMPARE(found.path, QStringLiteral("Tools\\u.exe"));
        QCOMPARE(found.who, QStringLiteral("不是完整路径"));
        QCOMPARE(asked, 0);
    }

    void entryModeRemover_data()
    {
        QTest::addColumn<bool>("link");
        QTest::addColumn<bool>("directory");
        QTest::addColumn<uint>("owner");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<QString>("remover");
        QTest::newRow("our folder") << false << true << 1000u << 040755u << QString();
        QTest::newRow("root's folder") << false << true << 0u << 040755u << QString();
        // Others may add names to a sticky folder, but move none of ours.
        QTest::newRow("sticky and open to all") << false << true << 0u << 041777u << QString();
        QTest::newRow("others may write")
            << false << true << 1000u << 040777u << "其他用户可以在其中写入、删除或重命名 (权限 0777)";
        QTest::newRow("group may write") << false << true << 1000u << 040775u
                                         << "其他用户可以在其中写入、删除或重命名 (权限 0775)";
        QTest::newRow("a file others may write") << false << false << 1000u << 0100666u << QString();
        QTest::newRow("someone else's file") << false << false << 1001u << 0100644u << "所有者 1001 可以修改权限";
        QTest::newRow("a link") << true << false << 1000u << 0120777u << "是符号链接或重解析点";
    }

    void entryModeRemover()
    {
        QFETCH(bool, link);
        QFETCH(bool, directory);
        QFETCH(uint, owner);
        QFETCH(uint, mode);
        QTEST(platform::entryModeRemover(link, directory, owner, 1000u, mode), "remover");
    }

    // Beside a program started elevated, a name others may add is a library it may load; around
    // what is marked where it is, a folder that may empty and be made a link. On the way it is a
    // new name only.
    void stickyFolderBesideAProgram_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("changer");
        QTest::newRow("on the way") << int(platform::PathStep::OnTheWay) << QString();
        QTest::newRow("the holding folder")
            << int(platform::PathStep::Holder) << QStringLiteral("其他用户可以往其中放入文件 (权限 1777)");
    }
    void stickyFolderBesideAProgram()
    {
        QFETCH(int, step);
        for (const platform::PathUse use : {platform::PathUse::StartElevated, platform::PathUse::DeleteAtRestart})
            QTEST(platform::entryModeChanger(false, true, 0u, 1000u, 041777u, use, platform::PathStep(step)),
                  "changer");
    }

    void modeReadBack_data()
    {
        QTest::addColumn<bool>("directory");
        QTest::addColumn<bool>("link");
        QTest::addColumn<uint>("owner");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<QString>("problem");
        QTest::newRow("0700, ours") << true << false << 1000u << 040700u << QString();
        QTest::newRow("0755, ours") << true << false << 1000u << 040755u << QString();
        QTest::newRow("group may write") << true << false << 1000u << 040770u
                                         << QStringLiteral("其他用户可以写入 (权限 0770)");
        QTest::newRow("others may write")
            << true << false << 1000u << 040707u << QStringLiteral("其他用户可以写入 (权限 0707)");
        QTest::newRow("sticky and open to all")
            << true << false << 1000u << 041777u << QStringLiteral("其他用户可以写入 (权限 1777)");
        QTest::newRow("someone else's") << true << false << 1001u << 040700u
                                        << QStringLiteral("所有者是用户 1001, 不是本程序的用户 1000");
        QTest::newRow("a file") << false << false << 1000u << 0100700u << QStringLiteral("不是文件夹");
        QTest::newRow("a link") << false << true << 1000u << 0120777u << QStringLiteral("是符号链接或重解析点");
    }

    void modeReadBack()
    {
        QFETCH(bool, directory);
        QFETCH(bool, link);
        QFETCH(uint, owner);
        QFETCH(uint, mode);
        QFETCH(QString, problem);
        QCOMPARE(platform::adminFolderModeProblem(directory, link, owner, 1000u, mode), problem);
    }

#ifdef Q_OS_WIN
    // What the system itself writes back for the descriptor asked for passes the check.
    void systemRendersTheDescriptorAsChecked()
    {
        const std::wstring sddl = platform::adminFolderSecurityDescriptor().toStdWString();
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        QVERIFY(
            ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
        LPWSTR text = nullptr;
        const BOOL converted = ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr);
        LocalFree(descriptor);
        QVERIFY(converted);
        const QString back = QString::fromWCharArray(text);
        LocalFree(text);
        QCOMPARE(platform::adminFolderDescriptorProblem(back), QString());
    }
#endif

    void freshFoldersUnderANewBase()
    {
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("KelvoRanth"));
        QString problem;
        const QString first = platform::createAdminFolder(base, QStringLiteral("update-"), &problem);
        QVERIFY2(!first.isEmpty(), qPrintable(problem));
        const QString second = platform::createAdminFolder(base, QStringLiteral("update-"), &problem);
        QVERIFY2(!second.isEmpty(), qPrintable(problem));
        QVERIFY(first != second);
        for (const QString &folder : {first, second}) {
            QVERIFY(QFileInfo(folder).isDir());
            QCOMPARE(QFileInfo(folder).absolutePath(), QFileInfo(base).absoluteFilePath());
            QVERIFY2(kFreshName.match(QFileInfo(folder).fileName()).hasMatch(), qPrintable(folder));
        }
        KR_SKIP_UNDER_WINE("Wine keeps no security descriptor on files: it reports the Unix user as the owner");
        QCOMPARE(platform::adminFolderProblem(base), QString());
        QCOMPARE(platform::adminFolderProblem(first), QString());
#ifndef Q_OS_WIN
        QCOMPARE(QFileInfo(first).permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                              QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                              QFileDevice::WriteUser | QFileDevice::ExeUser);
#endif
    }

    void plantedLinkAsBaseIsRefused()
    {
        KR_SKIP_UNDER_WINE("symbolic links need a privilege the test does not hold");
        QTemporaryDir dir;
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        const QString base = dir.filePath(QStringLiteral("KelvoRanth"));
        QVERIFY(QFile::link(elsewhere, base));
        QString problem;
        QVERIFY(platform::createAdminFolder(base, QStringLiteral("update-"), &problem).isEmpty());
        QCOMPARE(problem, QDir::toNativeSeparators(base) + QStringLiteral(" 是符号链接或重解析点"));
        QVERIFY(QDir(elsewhere).isEmpty());
        QCOMPARE(platform::adminFolderProblem(base), QStringLiteral("是符号链接或重解析点"));
    }

    void fileInPlaceOfFolderIsRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("KelvoRanth"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QString problem;
        QVERIFY(platform::createAdminFolder(path, QStringLiteral("update-"), &problem).isEmpty());
        QVERIFY2(!problem.isEmpty(), "a file is no base");
        QVERIFY(!platform::adminFolderProblem(path).isEmpty());
    }

#ifndef Q_OS_WIN
    void folderOthersCanWriteIsRefused_data()
    {
        QTest::addColumn<uint>("mode");
        QTest::addColumn<QString>("problem");
        QTest::newRow("group") << 0770u << QStringLiteral("其他用户可以写入 (权限 0770)");
        QTest::newRow("everyone") << 0777u << QStringLiteral("其他用户可以写入 (权限 0777)");
        QTest::newRow("read only for others") << 0755u << QString();
    }

    void folderOthersCanWriteIsRefused()
    {
        QFETCH(uint, mode);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        QString made;
        const QString folder =
            platform::createAdminFolder(dir.filePath(QStringLiteral("base")), QStringLiteral("update-"), &made);
        QVERIFY2(!folder.isEmpty(), qPrintable(made));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode), 0);
        QCOMPARE(platform::adminFolderProblem(folder), problem);
    }
#endif

    void heldFolderCannotBeRenamed()
    {
        QTemporaryDir dir;
        QString problem;
        const QString folder =
            platform::createAdminFolder(dir.filePath(QStringLiteral("base")), QStringLiteral("update-"), &problem);
        QVERIFY2(!folder.isEmpty(), qPrintable(problem));
        platform::FolderHold hold;
        quint32 error = 1;
        QVERIFY(hold.hold(folder, &error));
        QCOMPARE(error, quint32(0));
        QVERIFY(hold.isHeld());
        QVERIFY(!platform::FolderHold().hold(dir.filePath(QStringLiteral("missing"))));
        if (krtest::standin::available())
            QSKIP("this host has no share modes; the held folder is checked on Windows");
        KR_SKIP_UNDER_WINE("Wine applies no share modes to folders: a held folder can be renamed there");
        const std::wstring from = QDir::toNativeSeparators(folder).toStdWString();
        const std::wstring to = QDir::toNativeSeparators(folder + QStringLiteral("-moved")).toStdWString();
        // "CreateFileW function" (Win32 documentation): without FILE_SHARE_DELETE on the held
        // handle, the delete access renaming needs is refused.
        QVERIFY(!MoveFileExW(from.c_str(), to.c_str(), 0));
        QVERIFY(QFileInfo(folder).isDir());
        hold.release();
        QVERIFY(MoveFileExW(from.c_str(), to.c_str(), 0));
    }
};

QTEST_GUILESS_MAIN(TestAdminFolder)
#include "tst_adminfolder.moc"
