// kr-standin sig set|list|remove — the Authenticode verdicts WinVerifyTrust answers with.
#include <windows.h>

#include <QFileInfo>

#include "command.h"
#include "kr_standin.h"
#include "kr_standin_signatures.h"

namespace {

struct Verdict {
    const char *name;
    LONG result;
    DWORD lastError;
};

const Verdict kVerdicts[] = {
    {"trusted", 0, 0},
    {"unsigned", TRUST_E_NOSIGNATURE, static_cast<DWORD>(TRUST_E_NOSIGNATURE)},
    {"unsigned-provider", TRUST_E_NOSIGNATURE, static_cast<DWORD>(TRUST_E_PROVIDER_UNKNOWN)},
    {"unsigned-form", TRUST_E_NOSIGNATURE, static_cast<DWORD>(TRUST_E_SUBJECT_FORM_UNKNOWN)},
    {"unreadable", TRUST_E_NOSIGNATURE, ERROR_ACCESS_DENIED},
    {"expired", CERT_E_EXPIRED, 0},
    {"untrusted-root", CERT_E_UNTRUSTEDROOT, 0},
    {"revoked", CERT_E_REVOKED, 0},
    {"distrusted", TRUST_E_EXPLICIT_DISTRUST, 0},
    {"not-trusted", TRUST_E_SUBJECT_NOT_TRUSTED, 0},
    {"security-settings", CRYPT_E_SECURITY_SETTINGS, 0},
    {"bad-message", CRYPT_E_BAD_MSG, 0},
    {"bad-digest", TRUST_E_BAD_DIGEST, 0},
};

// No embedded signature; the file's hash is listed in a trusted system catalogue.
constexpr const char *kCatalogueSigned = "catalogue-signed";

QString hex(quint32 code)
{
    return QStringLiteral("0x") + QString::number(code, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

bool parseCode(const QString &text, quint32 *code)
{
    bool ok = false;
    *code = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toUInt(&ok, 16) : text.toUInt(&ok);
    return ok;
}

// A verdict name, or a code "0x800B0100" with an optional last error "0x800B0100:0x800B0003".
bool parseVerdict(const QString &text, LONG *result, DWORD *lastError)
{
    if (text == QLatin1String(kCatalogueSigned)) {
        *result = 0;
        *lastError = 0;
        return true;
    }
    for (const Verdict &verdict : kVerdicts) {
        if (text == QLatin1String(verdict.name)) {
            *result = verdict.result;
            *lastError = verdict.lastError;
            return true;
        }
    }
    const QStringList parts = text.split(QLatin1Char(':'));
    quint32 code = 0;
    quint32 error = 0;
    if (parts.size() > 2 || !parseCode(parts.at(0), &code) || (parts.size() == 2 && !parseCode(parts.at(1), &error)))
        return false;
    *result = static_cast<LONG>(code);
    *lastError = error;
    return true;
}

QString verdictName(const krstandin::SignatureEntry &entry)
{
    if (entry.catalogue && entry.result == 0)
        return QLatin1String(kCatalogueSigned);
    for (const Verdict &verdict : kVerdicts) {
        if (verdict.result == entry.result && (verdict.lastError == entry.lastError || verdict.lastError == 0))
            return QLatin1String(verdict.name);
    }
    return hex(static_cast<quint32>(entry.result)) + QLatin1Char(':') + hex(entry.lastError);
}

int sigCommand(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const QString verb = arguments.value(0);
    if (verb == QLatin1String("set") && (arguments.size() == 3 || arguments.size() == 4)) {
        LONG result = 0;
        DWORD lastError = 0;
        if (!parseVerdict(arguments.at(2), &result, &lastError)) {
            err << "unknown verdict '" << arguments.at(2) << "'; one of:";
            for (const Verdict &verdict : kVerdicts)
                err << ' ' << verdict.name;
            err << ' ' << kCatalogueSigned;
            err << ", or a code such as 0x800B0100[:0x800B0003]\n";
            return 2;
        }
        QString error;
        const bool stored =
            arguments.at(2) == QLatin1String(kCatalogueSigned)
                ? krstandin::setCatalogueSignature(arguments.at(1), arguments.value(3), 0, &error)
                : krstandin::setSignature(arguments.at(1), result, arguments.value(3), lastError, &error);
        if (!stored) {
            err << error << '\n';
            return 1;
        }
        return 0;
    }
    if (verb == QLatin1String("remove") && arguments.size() == 2) {
        if (!krstandin::removeSignature(arguments.at(1))) {
            err << "no verdict for " << arguments.at(1) << '\n';
            return 1;
        }
        return 0;
    }
    if (verb == QLatin1String("list") && arguments.size() == 1) {
        // verdict, whether the file still has the content the verdict was recorded for, signer, path
        for (const krstandin::SignatureEntry &entry : krstandin::signatures()) {
            QString state = QStringLiteral("missing");
            if (QFileInfo(entry.path).isFile())
                state = krstandin::signatureFor(entry.path, nullptr) ? QStringLiteral("current")
                                                                     : QStringLiteral("changed");
            out << verdictName(entry) << '\t' << state << '\t'
                << (entry.signer.isEmpty() ? QStringLiteral("-") : entry.signer) << '\t' << entry.path << '\n';
        }
        return 0;
    }
    err << "usage: sig set <path> <verdict|code[:lastError]> [signer] | sig remove <path> | sig list\n";
    return 2;
}
KR_STANDIN_COMMAND("sig", "sig set|remove|list …      Authenticode verdicts of files (WinVerifyTrust)", sigCommand);

} // namespace
