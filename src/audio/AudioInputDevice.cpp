/*
 * Turns the sound server's sources into the operator's device list and picks the device to open
 * from it. The three lookups ask the server afresh, and an Error it throws becomes an empty list
 * or no device, so callers need not catch it. The list and the system default share one filter
 * that drops output monitors. The watch carries change notices from the server's thread to the
 * main executor through a PostBack, which also ends their delivery.
 */
#include "audio/AudioInputDevice.h"

#include <unicode/coll.h>

#include <algorithm>
#include <string_view>

#include "core/MainExecutor.h"
#include "core/PostBack.h"
#include "platform/audio/SoundServer.h"

namespace cantavo {

namespace {

// The source's name becomes the uid and its description the name shown, so a source lacking either
// cannot be listed or found again.
std::optional<AudioInputDevice> deviceOf(const sound::SourceInfo& info) {
    if (info.isMonitor || info.name.empty() || info.description.empty() || info.format.channels < 1) {
        return std::nullopt;
    }
    return AudioInputDevice{info.index, info.name, info.description,
                            AudioInputDevices::looksLikeInterface(info.bus, info.formFactor)};
}

}  // namespace

bool AudioInputDevices::looksLikeInterface(const std::string& bus, const std::string& formFactor) {
    // Both lists are matched exactly, in lower case. Bus "usb" with an empty form factor is an
    // interface, "usb" with "webcam" is not, and neither is any device on "pci".
    static const std::vector<std::string> externalBuses{"usb", "firewire", "thunderbolt"};
    static const std::vector<std::string> personal{"webcam", "headset", "handset", "hands-free", "headphone"};
    bool external = std::find(externalBuses.begin(), externalBuses.end(), bus) != externalBuses.end();
    bool isPersonal = std::find(personal.begin(), personal.end(), formFactor) != personal.end();
    return external && !isPersonal;
}

void AudioInputDevices::sortByName(std::vector<AudioInputDevice>& devices) {
    UErrorCode status = U_ZERO_ERROR;
    // The "C" locale of a bare environment collates by code point, upper case first: people's
    // order comes from the root collation then.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    // With no collator the names compare byte by byte, which still gives a fixed order.
    if (U_FAILURE(status) || !collator) {
        std::stable_sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        return;
    }
    // Secondary strength ignores case, so "mic" and "Mic" tie and the stable sort keeps the
    // server's order. Numeric collation puts "Input 2" before "Input 10".
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    std::stable_sort(devices.begin(), devices.end(), [&](const auto& a, const auto& b) {
        // ICU calls do nothing once their status holds a failure, so each comparison starts with a
        // fresh one.
        UErrorCode s = U_ZERO_ERROR;
        return collator->compareUTF8(a.name, b.name, s) == UCOL_LESS;
    });
}

std::vector<AudioInputDevice> AudioInputDevices::all(const ServerRef& server) {
    std::vector<AudioInputDevice> devices;
    if (!server) return devices;
    try {
        for (const auto& info : server->sources()) {
            if (auto d = deviceOf(info)) devices.push_back(*d);
        }
    } catch (const Error&) {
        // Devices gathered before the error are dropped too: the caller gets the whole list or
        // none.
        return {};
    }
    sortByName(devices);
    return devices;
}

std::optional<AudioInputDevice> AudioInputDevices::device(std::uint32_t id, const ServerRef& server) {
    if (!server) return std::nullopt;
    try {
        if (auto info = server->source(id)) {
            // Looser than deviceOf: a monitor or a source without channels is still found by its
            // id.
            if (info->name.empty() || info->description.empty()) return std::nullopt;
            return AudioInputDevice{info->index, info->name, info->description,
                                    looksLikeInterface(info->bus, info->formFactor)};
        }
    } catch (const Error&) {}
    return std::nullopt;
}

std::optional<AudioInputDevice> AudioInputDevices::interface(const std::vector<AudioInputDevice>& devices,
                                                             const std::optional<AudioInputDevice>& systemDefault) {
    std::optional<AudioInputDevice> first;
    for (const auto& d : devices) {
        if (!d.isInterface) continue;
        // The default wins wherever it stands in the list. For interfaces A and B with B the
        // default the result is B; with a built-in microphone as default it is A.
        if (systemDefault && d.uid == systemDefault->uid) return d;
        if (!first) first = d;
    }
    return first;
}

std::optional<AudioInputDevice> AudioInputDevices::systemDefault(const ServerRef& server) {
    if (!server) return std::nullopt;
    try {
        auto name = server->defaults().source;
        if (name.empty()) return std::nullopt;
        if (auto info = server->source(name)) return deviceOf(*info);
    } catch (const Error&) {}
    return std::nullopt;
}

Connection AudioInputDevices::watch(MainExecutor& executor, std::function<void()> changed, const ServerRef& server) {
    if (!server) return Connection();
    auto shared = std::make_shared<std::function<void()>>(std::move(changed));
    // The notice arrives on the sound server's thread; the work belongs on the main executor, and
    // only while the watch lasts: a notice already posted when it ends is dropped there.
    auto postBack = std::make_shared<PostBack>(executor);
    Connection inner =
        server->watchSources([handle = postBack->handle(), shared] { handle.post([shared] { (*shared)(); }); });
    auto holder = std::make_shared<Connection>(std::move(inner));
    return Connection([holder, postBack, server] {
        // Disconnecting first stops new notices, then the cancel drops those already posted. The
        // closure's share of the server keeps it alive as long as the watch.
        holder->disconnect();
        postBack->cancel();
    });
}

}  // namespace cantavo
