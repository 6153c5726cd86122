/*
 * Gets the pseudonymisation key through a module loaded at run time from the executable's own
 * folder, and builds a pseudonymiser from it. Redact mode returns before the module is touched, so
 * it needs no keyring. Failures travel as exceptions, which pseudonymKeyUnavailable turns into one
 * sentence; pseudonymiserForFile wraps both steps for callers that want a bool.
 */
#include "ToolPseudonymiser.h"

#include "FormOutput.h"
#include "KeyringModule.h"
#include "VeilbrookPlatform/SecretStore.h"

#include <QCoreApplication>
#include <QFile>

#include <dlfcn.h>
#include <string.h>

#include <cstdint>

namespace veilbrook::cli {

namespace {

constexpr int pseudonymWidth = 8;

// The module's entry point; the module stays loaded for the rest of the
// process.
ReadPseudonymKey loadKeyringModule()
{
    const QString path = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(keyringModuleName);
    // RTLD_NOW resolves the module's symbols here, so an unresolved function fails the load, with
    // a reason to report, rather than the first call.
    void* module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    void* entry = module ? dlsym(module, readPseudonymKeyName) : nullptr;
    if (!entry) {
        const char* reason = dlerror();
        throw KeyringModuleError("the keyring module " + path.toStdString() + " could not be loaded ("
            + (reason ? reason : "no entry point") + ")");
    }
    return reinterpret_cast<ReadPseudonymKey>(entry);
}

} // namespace

std::optional<Pseudonymiser> toolPseudonymiser(OutputMode mode)
{
    if (mode != OutputMode::pseudonymise)
        return std::nullopt;
    const ReadPseudonymKey read = loadKeyringModule();
    unsigned char key[64];
    std::int32_t length = 0;
    const std::int32_t status = read(key, static_cast<std::int32_t>(sizeof key), &length);
    if (status != 0)
        throw SecretStoreError(status, "the keyring answered status " + std::to_string(status));
    // A zero status is not enough: the length is checked before it sizes the copy below. 64
    // passes; 0 and 65 throw.
    if (length <= 0 || length > static_cast<std::int32_t>(sizeof key))
        throw SecretStoreError(SecretStoreError::ioError, "the keyring module gave a key of a wrong length");
    Pseudonymiser pseudonymiser(QByteArray(reinterpret_cast<const char*>(key), length), pseudonymWidth);
    // QByteArray made its own copy, so the stack buffer can be wiped; explicit_bzero is not
    // optimised away as a plain memset before return could be.
    explicit_bzero(key, sizeof key);
    return pseudonymiser;
}

QString pseudonymKeyUnavailable(const std::exception& error, QLatin1String outcome)
{
    if (dynamic_cast<const KeyringModuleError*>(&error))
        return QString::fromUtf8(error.what()) + QStringLiteral("; ") + outcome;
    return QStringLiteral("the pseudonymisation key could not be read from the keyring (is a Secret Service running "
                          "and unlocked?); ")
        + outcome;
}

// In redact mode this returns true with `pseudonymiser` empty, so true does not mean there is one
// to use.
bool pseudonymiserForFile(OutputMode mode, std::optional<Pseudonymiser>& pseudonymiser)
{
    try {
        pseudonymiser = toolPseudonymiser(mode);
        return true;
    } catch (const std::exception& e) {
        complain(pseudonymKeyUnavailable(e, QLatin1String("nothing was written")));
        return false;
    }
}

} // namespace veilbrook::cli
