#pragma once

#include <QMetaType>
#include <QString>

namespace kelvoranth {

// The registry root an installed program was found under. The numbers travel to the
// tools and pages, so they never change.
enum class UninstallSource : int {
    LocalMachine = 0,      // HKLM\Software\…\Uninstall, the 64-bit view
    LocalMachineWow64 = 1, // HKLM\Software\WOW6432Node\…\Uninstall: 32-bit programs
    CurrentUser = 2,       // HKCU\Software\…\Uninstall: this user's own installs
};

// One installed program as Windows records it under an Uninstall key.
struct UninstallEntry {
    UninstallSource source = UninstallSource::LocalMachine;
    QString keyName;        // the sub-key: a product code or a program name
    QString displayName;    // trimmed; never empty in a listed entry
    QString displayVersion; // as stored, not trimmed
    QString publisher;
    QString installLocation;
    QString uninstallString; // the command line that starts the program's uninstaller
    qint64 estimatedSizeKB = 0;

    // The size for display: "—" when unknown, MB below 1024 MB (one decimal under 100 MB),
    // else GB with two decimals.
    QString sizeDisplay() const
    {
        if (estimatedSizeKB < 1)
            return QStringLiteral("—");
        const double mb = static_cast<double>(estimatedSizeKB) / 1024.0;
        if (mb < 1024.0)
            return QString::number(mb, 'f', mb < 100.0 ? 1 : 0) + QStringLiteral(" MB");
        return QString::number(mb / 1024.0, 'f', 2) + QStringLiteral(" GB");
    }
};

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::UninstallEntry)
