/*
 * Opens sd-bus connections and reads single properties, turning sd-bus's negative return codes
 * into empty results. connect hands the connection over in an owning pointer and sets its call
 * timeout; the property readers only borrow it and block until the answer or that timeout.
 */
#include "platform/system/DBusCalls.h"

#include <cstring>

namespace cantavo::dbus {

// sd-bus returns negated errno values, hence the sign change for strerror.
std::string CallError::text(int code) const {
    if (error.message && *error.message) return error.message;
    return std::strerror(-code);
}

Bus connect(const std::optional<std::string>& address, bool system, std::string& problem) {
    sd_bus* bus = nullptr;
    int r = 0;
    if (address) {
        r = sd_bus_new(&bus);
        if (r >= 0) r = sd_bus_set_address(bus, address->c_str());
        // Makes sd-bus say Hello to the bus daemon, which a connection to a plain address would
        // otherwise leave out.
        if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
        if (r >= 0) r = sd_bus_start(bus);
        if (r < 0) {
            sd_bus_unref(bus);
            bus = nullptr;
        }
    } else {
        r = system ? sd_bus_open_system(&bus) : sd_bus_open_user(&bus);
    }
    if (r < 0) {
        problem = std::string("no ") + (system ? "system" : "session") + " bus (" + std::strerror(-r) + ")";
        return nullptr;
    }
    sd_bus_set_method_call_timeout(bus, kCallTimeoutMicroseconds);
    return Bus(bus);
}

std::optional<bool> boolProperty(sd_bus* bus, const char* service, const char* path, const char* interface,
                                 const char* name) {
    CallError error;
    // sd-bus stores a 'b' as an int, so a bool here would be overrun.
    int value = 0;
    if (sd_bus_get_property_trivial(bus, service, path, interface, name, &error.error, 'b', &value) < 0)
        return std::nullopt;
    return value != 0;
}

std::optional<std::string> textProperty(sd_bus* bus, const char* service, const char* path, const char* interface,
                                        const char* name) {
    CallError error;
    char* value = nullptr;
    if (sd_bus_get_property_string(bus, service, path, interface, name, &error.error, &value) < 0) return std::nullopt;
    std::string out = value ? value : "";
    // The string is allocated for the caller, so it is freed once copied.
    std::free(value);
    return out;
}

}  // namespace cantavo::dbus
