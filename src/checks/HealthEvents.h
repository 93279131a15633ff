#pragma once
// The usage events of the application's health: the hourly sign of life and one engine load.
// The usage data (uploads/UsageData.h) sends them with the others.
#include <string>

#include "core/Time.h"

namespace cantavo {

// "ping": this copy of the application is alive, with its version and language pack.
struct PingEvent {
    std::string type = "ping";
    Date time;
    std::string appVersion;
    std::string build;  // the build number, "0" when the build has none
    std::string pack;   // the version of the active language pack
    bool operator==(const PingEvent&) const = default;
};

// "load": how long one engine took to load.
struct LoadEvent {
    std::string type = "load";
    Date time;
    std::string appVersion;
    std::string engine;  // the engine's short name ("whisper")
    double seconds = 0;  // rounded to one decimal
    bool downloaded = false;
    bool operator==(const LoadEvent&) const = default;
};

}  // namespace cantavo
