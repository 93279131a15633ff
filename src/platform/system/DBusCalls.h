#pragma once
// What this layer's D-Bus clients share over sd-bus: a connection to a given or the usual bus, a
// call's error in words, a reply released when it goes, and reading a service's property.
#include <systemd/sd-bus.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace cantavo::dbus {

constexpr std::uint64_t kCallTimeoutMicroseconds = 5'000'000;

struct BusDeleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusDeleter>;

// The error of a failed call, in words.
struct CallError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    CallError() = default;
    CallError(const CallError&) = delete;
    CallError& operator=(const CallError&) = delete;
    ~CallError() { sd_bus_error_free(&error); }
    std::string text(int code) const;
};

struct Reply {
    sd_bus_message* message = nullptr;
    Reply() = default;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply() { sd_bus_message_unref(message); }
};

// Connects to a bus: the address given ("unix:path=..."), else the usual system or session bus.
// Nothing, with `problem` set, when it cannot.
Bus connect(const std::optional<std::string>& address, bool system, std::string& problem);

// A boolean or text property of a service's object; nothing when the service, the object or the
// property is not there or has another type.
std::optional<bool> boolProperty(sd_bus* bus, const char* service, const char* path, const char* interface,
                                 const char* name);
std::optional<std::string> textProperty(sd_bus* bus, const char* service, const char* path, const char* interface,
                                        const char* name);

}  // namespace cantavo::dbus
