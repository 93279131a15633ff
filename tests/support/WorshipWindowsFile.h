#pragma once
// Reads a worship session's windows file (one JSON object a line: "en", "en_lp", "known", "ko",
// "ko_lp", "t"), for replaying what the listener heard into the song follower. A line that is not
// such an object fails the test that reads it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "worship/following/HeardWindow.h"

namespace cantavo::testing {

inline std::vector<HeardWindow> readWorshipWindows(const std::string& contents) {
    std::vector<HeardWindow> out;
    std::istringstream lines(contents);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
        if (!object.is_object() || !object.contains("known") || !object.contains("t")) {
            ADD_FAILURE() << "not a heard window: " << line;
            continue;
        }
        HeardWindow window;
        window.known = object.at("known").get<double>();
        window.korean = object.value("ko", std::string());
        window.koreanLogprob = object.value("ko_lp", 0.0f);
        window.english = object.value("en", std::string());
        window.englishLogprob = object.value("en_lp", 0.0f);
        window.end = object.at("t").get<double>();
        out.push_back(std::move(window));
    }
    return out;
}

}  // namespace cantavo::testing
