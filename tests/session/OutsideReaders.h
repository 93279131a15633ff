#pragma once
// The outside programs that read what the session writes: Python's srt module, ffprobe, jq and
// unzip. Each throws a test failure when the program refuses the file.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/Process.h"

namespace cantavo::testing {

struct ParsedCue {
    int index = 0;
    long long startMs = 0;
    long long endMs = 0;
    std::string content;
};

inline ProcessResult runChecked(const std::vector<std::string>& argv) {
    ProcessResult r = runProcess(argv);
    if (r.exitCode != 0) ADD_FAILURE() << argv[0] << " failed (" << r.exitCode << "): " << r.errorText;
    return r;
}

// The cues as Python's srt module reads them (strictly: a malformed block fails).
inline std::vector<ParsedCue> readWithPythonSrt(const std::filesystem::path& file) {
    static const char* kScript =
        "import json, srt, sys\n"
        "text = open(sys.argv[1], encoding='utf-8').read()\n"
        "cues = [[s.index, round(s.start.total_seconds() * 1000), round(s.end.total_seconds() * 1000), s.content]\n"
        "        for s in srt.parse(text)]\n"
        "print(json.dumps(cues))\n";
    ProcessResult r = runChecked({"/usr/bin/python3", "-c", kScript, file.string()});
    std::vector<ParsedCue> out;
    if (r.exitCode != 0) return out;
    for (const auto& c : nlohmann::json::parse(r.output)) {
        out.push_back({c[0].get<int>(), c[1].get<long long>(), c[2].get<long long>(), c[3].get<std::string>()});
    }
    return out;
}

// Whether Python's srt module reads the file at all: it raises on a block it cannot place.
inline bool pythonSrtReads(const std::filesystem::path& file) {
    static const char* kScript = "import srt, sys\nlist(srt.parse(open(sys.argv[1], encoding='utf-8').read()))\n";
    return runProcess({"/usr/bin/python3", "-c", kScript, file.string()}).exitCode == 0;
}

struct ProbedPacket {
    long long startMs = 0;
    long long durationMs = 0;
};

// The subtitle packets as ffprobe reads the file.
inline std::vector<ProbedPacket> readWithFfprobe(const std::filesystem::path& file) {
    ProcessResult r = runChecked({"ffprobe", "-v", "error", "-of", "json", "-show_packets", file.string()});
    std::vector<ProbedPacket> out;
    if (r.exitCode != 0) return out;
    auto json = nlohmann::json::parse(r.output);
    for (const auto& p : json.value("packets", nlohmann::json::array())) {
        out.push_back({std::llround(std::stod(p["pts_time"].get<std::string>()) * 1000),
                       std::llround(std::stod(p["duration_time"].get<std::string>()) * 1000)});
    }
    return out;
}

// A jq filter's output over a JSON file (compact, one value a line).
inline std::string jq(const std::string& filter, const std::filesystem::path& file) {
    return runChecked({"jq", "-c", filter, file.string()}).output;
}

// The entries that `unzip -l` lists for an archive: names and sizes.
struct ListedEntry {
    std::string name;
    long long size = 0;
};
inline std::vector<ListedEntry> unzipList(const std::filesystem::path& archive) {
    ProcessResult r = runChecked({"unzip", "-l", archive.string()});
    std::vector<ListedEntry> entries;
    // Between the two dashed rules: "  Length  Date  Time  Name" with the name last.
    bool inside = false;
    std::size_t from = 0;
    while (from < r.output.size()) {
        std::size_t to = r.output.find('\n', from);
        if (to == std::string::npos) to = r.output.size();
        std::string line = r.output.substr(from, to - from);
        from = to + 1;
        if (line.rfind("---------", 0) == 0) {
            if (inside) break;
            inside = true;
            continue;
        }
        if (!inside) continue;
        std::size_t pos = 0;
        std::vector<std::string> fields;
        while (fields.size() < 3) {
            pos = line.find_first_not_of(' ', pos);
            std::size_t end = line.find(' ', pos);
            fields.push_back(line.substr(pos, end - pos));
            pos = end;
        }
        pos = line.find_first_not_of(' ', pos);
        entries.push_back({line.substr(pos), std::stoll(fields[0])});
    }
    return entries;
}

}  // namespace cantavo::testing
