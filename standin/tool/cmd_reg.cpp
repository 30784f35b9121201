// kr-standin reg query|set|delete|import — through the Win32 calls, as a program would.
#include <windows.h>

#include <QFile>

#include "command.h"
#include "kr_standin.h"

namespace {

bool openKey(const QString &path, bool create, HKEY *key, QTextStream &err)
{
    QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        err << "missing key\n";
        return false;
    }
    const QString first = parts.takeFirst().toUpper();
    HKEY rootKey = nullptr;
    if (first == QLatin1String("HKLM") || first == QLatin1String("HKEY_LOCAL_MACHINE"))
        rootKey = HKEY_LOCAL_MACHINE;
    else if (first == QLatin1String("HKCU") || first == QLatin1String("HKEY_CURRENT_USER"))
        rootKey = HKEY_CURRENT_USER;
    else if (first == QLatin1String("HKCR") || first == QLatin1String("HKEY_CLASSES_ROOT"))
        rootKey = HKEY_CLASSES_ROOT;
    else if (first == QLatin1String("HKU") || first == QLatin1String("HKEY_USERS"))
        rootKey = HKEY_USERS;
    else {
        err << "unknown root " << first << '\n';
        return false;
    }
    const std::wstring sub = parts.join(QLatin1Char('\\')).toStdWString();
    const LSTATUS status =
        create ? RegCreateKeyExW(rootKey, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key, nullptr)
               : RegOpenKeyExW(rootKey, sub.c_str(), 0, KEY_ALL_ACCESS, key);
    if (status != ERROR_SUCCESS) {
        err << "cannot open " << path << " (error " << status << ")\n";
        return false;
    }
    return true;
}

QByteArray wideBytes(const QString &text, bool multi)
{
    std::wstring wide;
    if (multi) {
        for (const QString &part : text.split(QLatin1Char('|')))
            wide += part.toStdWString() + L'\0';
    } else {
        wide = text.toStdWString();
    }
    wide += L'\0';
    return QByteArray(reinterpret_cast<const char *>(wide.c_str()), static_cast<int>((wide.size()) * sizeof(WCHAR)));
}

int regCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const QString verb = arguments.value(0);
    if (verb == QLatin1String("query") && arguments.size() == 2) {
        const QString text = krstandin::exportReg(arguments.at(1));
        if (text.isEmpty()) {
            err << "no such key: " << arguments.at(1) << '\n';
            return 1;
        }
        out << text;
        return 0;
    }
    if (verb == QLatin1String("set") && arguments.size() >= 4) {
        // reg set <key> <name> <type> [data]; type sz|expand_sz|multi_sz (parts split by '|')|dword|qword|binary (hex)
        HKEY key = nullptr;
        if (!openKey(arguments.at(1), true, &key, err))
            return 1;
        const QString name = arguments.at(2) == QLatin1String("@") ? QString() : arguments.at(2);
        const QString type = arguments.at(3).toLower();
        const QString data = arguments.value(4);
        QByteArray bytes;
        DWORD regType = REG_SZ;
        if (type == QLatin1String("sz")) {
            bytes = wideBytes(data, false);
        } else if (type == QLatin1String("expand_sz")) {
            regType = REG_EXPAND_SZ;
            bytes = wideBytes(data, false);
        } else if (type == QLatin1String("multi_sz")) {
            regType = REG_MULTI_SZ;
            bytes = wideBytes(data, true);
        } else if (type == QLatin1String("dword")) {
            regType = REG_DWORD;
            const DWORD v = data.toUInt(nullptr, 0);
            bytes = QByteArray(reinterpret_cast<const char *>(&v), 4);
        } else if (type == QLatin1String("qword")) {
            regType = REG_QWORD;
            const ULONGLONG v = data.toULongLong(nullptr, 0);
            bytes = QByteArray(reinterpret_cast<const char *>(&v), 8);
        } else if (type == QLatin1String("binary")) {
            regType = REG_BINARY;
            bytes = QByteArray::fromHex(data.toLatin1());
        } else {
            err << "unknown type " << type << '\n';
            RegCloseKey(key);
            return 2;
        }
        const std::wstring wname = name.toStdWString();
        const LSTATUS status =
            RegSetValueExW(key, wname.c_str(), 0, regType, reinterpret_cast<const BYTE *>(bytes.constData()),
                           static_cast<DWORD>(bytes.size()));
        RegCloseKey(key);
        if (status != ERROR_SUCCESS) {
            err << "set failed (error " << status << ")\n";
            return 1;
        }
        return 0;
    }
    if (verb == QLatin1String("delete") && (arguments.size() == 2 || arguments.size() == 3)) {
        if (arguments.size() == 3) {
            HKEY key = nullptr;
            if (!openKey(arguments.at(1), false, &key, err))
                return 1;
            const std::wstring wname = arguments.at(2).toStdWString();
            const LSTATUS status = RegDeleteValueW(key, wname.c_str());
            RegCloseKey(key);
            if (status != ERROR_SUCCESS) {
                err << "delete failed (error " << status << ")\n";
                return 1;
            }
            return 0;
        }
        const QString &parent = arguments.at(1);
        const int cut = parent.lastIndexOf(QLatin1Char('\\'));
        if (cut <= 0) {
            err << "cannot delete a root\n";
            return 2;
        }
        HKEY key = nullptr;
        if (!openKey(parent.left(cut), false, &key, err))
            return 1;
        const std::wstring leaf = parent.mid(cut + 1).toStdWString();
        const LSTATUS status = RegDeleteTreeW(key, leaf.c_str());
        RegCloseKey(key);
        if (status != ERROR_SUCCESS) {
            err << "delete failed (error " << status << ")\n";
            return 1;
        }
        return 0;
    }
    if (verb == QLatin1String("import") && arguments.size() == 2) {
        QFile file(arguments.at(1));
        if (!file.open(QIODevice::ReadOnly)) {
            err << "cannot read " << arguments.at(1) << '\n';
            return 1;
        }
        QString error;
        if (!krstandin::importReg(QString::fromUtf8(file.readAll()), &error)) {
            err << "import failed: " << error << '\n';
            return 1;
        }
        return 0;
    }
    err << "usage: reg query <key> | reg set <key> <name|@> <sz|expand_sz|multi_sz|dword|qword|binary> [data]"
           " | reg delete <key> [value] | reg import <file.reg>\n";
    return 2;
}
KR_STANDIN_COMMAND("reg", "reg query|set|delete|import …  read and change the simulated registry", regCommand);

} // namespace
