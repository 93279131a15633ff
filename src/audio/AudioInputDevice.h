#pragma once
// The audio input devices of this computer, from the sound server: every source that is not the
// monitor of an output.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Signal.h"

namespace cantavo {

class MainExecutor;
namespace sound {
class SoundServer;
}

struct AudioInputDevice {
    std::uint32_t id = 0;      // the server's number for the device; its identity in lists
    std::string uid;           // the persistent identifier
    std::string name;          // shown to the operator
    bool isInterface = false;  // an external audio interface
    bool operator==(const AudioInputDevice&) const = default;
};

// Every call takes the sound server to ask. A server that cannot be reached (or none) has no
// devices.
struct AudioInputDevices {
    using ServerRef = std::shared_ptr<sound::SoundServer>;

    // Every input device, sorted by name as people sort names; empty when there are none.
    static std::vector<AudioInputDevice> all(const ServerRef& server);
    // The device with that id; none when it has no identifier or name.
    static std::optional<AudioInputDevice> device(std::uint32_t id, const ServerRef& server);
    // The device Automatic uses: of the interfaces among `devices`, the one that is the system
    // default, else the first of them; none when there is no interface.
    static std::optional<AudioInputDevice> interface(const std::vector<AudioInputDevice>& devices,
                                                     const std::optional<AudioInputDevice>& systemDefault);
    // The system's default input; none when it cannot be read or is not an input.
    static std::optional<AudioInputDevice> systemDefault(const ServerRef& server);
    // Calls `changed` on the executor whenever a device comes, goes or changes, or the default
    // input changes. Disconnect the Connection (on the executor) to stop: no call follows, not even
    // for a change noticed just before.
    [[nodiscard]] static Connection watch(MainExecutor& executor, std::function<void()> changed,
                                          const ServerRef& server);

    // Whether a device's bus and form factor make it an external interface: a USB, FireWire or
    // Thunderbolt device that is not a webcam, headset or handset.
    static bool looksLikeInterface(const std::string& bus, const std::string& formFactor);
    // Sorts by name as people sort names (case and accents secondary, numbers by value).
    static void sortByName(std::vector<AudioInputDevice>& devices);
};

}  // namespace cantavo
