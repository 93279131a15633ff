#pragma once
// The maker's settings for this computer, as the service's hello answers them: whether it takes
// part in the beta, and whether the service has sessions sent for correction from it.
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace cantavo {

struct PublisherChoices {
    bool beta = false;           // "beta"
    bool sendsSessions = false;  // "sendsSessions"
    bool operator==(const PublisherChoices&) const = default;

    // The record of a JSON value: both members flags; none when either is missing or of another kind.
    static std::optional<PublisherChoices> fromJson(const nlohmann::json& value);
};

}  // namespace cantavo
