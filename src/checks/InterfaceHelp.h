#pragma once
#include <optional>
#include <string>

#include "checks/SoundAssessment.h"

namespace cantavo {

class AppProperties;

// The hint for an audio interface whose inputs and gain are set in its maker's own control
// application, with the download address of that application.
namespace InterfaceHelp {

// The property that holds the maker's download host ("https://downloads.example.com").
inline constexpr const char* kDownloadsHostProperty = "CVInterfaceDownloadsHost";

struct Hint {
    std::string text;
    std::optional<std::string> url;  // none when the properties name no download host
    bool operator==(const Hint&) const = default;
};

// The download page of the control application: "/focusrite" on the maker's download host; none
// when the properties name no host.
std::optional<std::string> focusriteURL(const AppProperties& properties);
// The hint, when the device is one of that maker's interfaces and the judgement points at an input
// or gain problem; none otherwise.
std::optional<Hint> hint(const std::optional<std::string>& deviceName, const SoundAssessment& assessment,
                         const std::optional<std::string>& url);

}  // namespace InterfaceHelp
}  // namespace cantavo
