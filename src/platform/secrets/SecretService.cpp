#include "platform/secrets/SecretService.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <map>
#include <mutex>

namespace cantavo::secrets {
namespace {

// Items as `secret-tool store service <s> account <a>` makes them: any schema name matches.
const SecretSchema* schema() {
    static const SecretSchema s = [] {
        SecretSchema x{};
        x.name = "org.freedesktop.Secret.Generic";
        x.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        x.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        x.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return x;
    }();
    return &s;
}

std::mutex textsMutex;
std::map<int, std::string>& texts() {
    static std::map<int, std::string> t;
    return t;
}

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
};

// No service on the bus to ask, or none that could start: the machine has no keyring.
bool noService(const GError* error) {
    if (error->domain != G_DBUS_ERROR) return false;
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
        case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY: return true;
        default: return false;
    }
}

// The session bus for the length of one call. GLib shares one connection to it per process and
// would end the process when the bus goes away; held only while a call runs (and the keyring's
// proxy let go after it), the connection is made anew for the next call, to the bus the
// environment names then.
class SessionBus {
public:
    SessionBus() {
        ErrorHolder e;
        connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e.error);
        if (connection_) g_dbus_connection_set_exit_on_close(connection_, FALSE);
    }
    ~SessionBus() {
        secret_service_disconnect();
        if (connection_) g_object_unref(connection_);
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    bool reached() const { return connection_ != nullptr; }

private:
    GDBusConnection* connection_ = nullptr;
};

std::mutex callMutex;  // one call at a time: the shared connection is made and let go per call

Lookup failure(const GError* error) {
    Lookup out;
    out.kind = Lookup::Kind::failed;
    out.status = error->code;
    out.message = error->message ? error->message : "";
    std::lock_guard lock(textsMutex);
    texts()[out.status] = out.message;
    return out;
}

}  // namespace

Lookup lookupPassword(const std::string& service, const std::string& account) {
    std::lock_guard call(callMutex);
    SessionBus bus;
    if (!bus.reached()) return {};
    ErrorHolder e;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &e.error, "service", service.c_str(), "account",
                                                account.c_str(), nullptr);
    if (e.error) return noService(e.error) ? Lookup{} : failure(e.error);
    if (!secret) return {};
    Lookup found;
    found.kind = Lookup::Kind::found;
    found.secret = secret;
    secret_password_free(secret);
    return found;
}

Stored storePassword(const std::string& service, const std::string& account, const std::string& secret) {
    std::lock_guard call(callMutex);
    SessionBus bus;
    if (!bus.reached()) return Stored::noService;
    ErrorHolder e;
    // The label is what a keyring's window lists; the attributes alone find the item.
    const std::string label = service + " " + account;
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &e.error,
                               "service", service.c_str(), "account", account.c_str(), nullptr);
    if (!e.error) return Stored::stored;
    if (noService(e.error)) return Stored::noService;
    failure(e.error);
    return Stored::failed;
}

bool clearPassword(const std::string& service, const std::string& account) {
    std::lock_guard call(callMutex);
    SessionBus bus;
    if (!bus.reached()) return true;
    ErrorHolder e;
    secret_password_clear_sync(schema(), nullptr, &e.error, "service", service.c_str(), "account", account.c_str(),
                               nullptr);
    if (!e.error) return true;
    if (noService(e.error)) return true;
    failure(e.error);
    return false;
}

std::optional<std::string> failureText(int status) {
    std::lock_guard lock(textsMutex);
    auto it = texts().find(status);
    if (it == texts().end()) return std::nullopt;
    return it->second;
}

}  // namespace cantavo::secrets
