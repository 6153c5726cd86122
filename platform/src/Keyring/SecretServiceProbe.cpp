/*
 * Finds out whether the desktop keyring can be used, without starting a service or raising a
 * prompt. The probe first checks that a session bus is configured, then asks the bus whether the
 * keyring name has an owner, then asks the owner whether its default collection is locked. Failing
 * at either of the first two steps means absent; a service that is there but gives no usable
 * answer to the last means unknown.
 */
#include "VeilbrookPlatform/SecretServiceProbe.h"

// glib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>

#include <algorithm>
#include <memory>

namespace veilbrook {

Q_LOGGING_CATEGORY(lcKeyringProbe, "com.quorvat.veilbrook.keyring.probe")

namespace {

constexpr const char* kServiceName = "org.freedesktop.secrets";

// GIO would otherwise start a bus of its own (X11 autolaunch) when the
// session has none.
bool sessionBusConfigured()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Without the variable, a bus may still listen at the usual socket, such as
    // /run/user/1000/bus.
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
}

struct VariantDeleter {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

// Returns an empty pointer on every failure, including a timeout or a reply of another type than
// replyType, so callers need only test for null. The no-auto-start flag keeps the question itself
// from launching the service.
Variant call(GDBusConnection* bus, const char* destination, const char* path, const char* interface, const char* method,
    GVariant* args, const GVariantType* replyType, int timeoutMs)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, destination, path, interface, method, args, replyType,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &error);
    if (error) {
        qCDebug(lcKeyringProbe) << "keyring probe:" << error->message;
        g_error_free(error);
    }
    return Variant(reply);
}

} // namespace

SecretServiceState probeSecretService(std::chrono::milliseconds timeout)
{
    if (!sessionBusConfigured())
        return SecretServiceState::absent;
    // GDBus reads -1 as its own default timeout, so 0 and negative values become 1 ms. The limit
    // applies to each call, not to the whole probe.
    const int timeoutMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(1, timeout.count()));
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        if (error)
            g_error_free(error);
        return SecretServiceState::absent;
    }
    const auto release = qScopeGuard([bus] { g_object_unref(bus); });

    const Variant owned = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kServiceName), G_VARIANT_TYPE("(b)"), timeoutMs);
    if (!owned)
        return SecretServiceState::absent;
    gboolean hasOwner = FALSE;
    g_variant_get(owned.get(), "(b)", &hasOwner);
    if (!hasOwner)
        return SecretServiceState::absent;

    const Variant locked
        = call(bus, kServiceName, "/org/freedesktop/secrets/aliases/default", "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"), timeoutMs);
    if (!locked)
        return SecretServiceState::unknown;
    GVariant* value = nullptr;
    g_variant_get(locked.get(), "(v)", &value);
    // Unpacking "(v)" hands over a new reference, which this releases on both returns below.
    const Variant held(value);
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
        return SecretServiceState::unknown;
    return g_variant_get_boolean(value) ? SecretServiceState::locked : SecretServiceState::unlocked;
}

} // namespace veilbrook
