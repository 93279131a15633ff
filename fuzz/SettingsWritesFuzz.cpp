// Changes of the settings as the program makes them from outside values (a device's name in a key,
// a feed key, a group's name, a measured level): whatever one change holds, every change the store
// takes reaches the file, and the next launch reads back exactly what the store held.
//
// The input is a list of changes cut at NUL bytes. A change's first byte picks the kind (its value
// mod 4: a flag, a number, a text or a list of texts) and the key (its value / 4, mod the keys); the
// whole change, first byte included, is the value: a flag is set when the change has an odd
// length, a number is the change's first 8 bytes as a double (little-endian, bytes missing made
// 0xFF, so a short change is a NaN), a text is the bytes as they are, a list is the bytes cut at
// line feeds, and a list of one byte removes the key.
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "core/Error.h"
#include "core/Files.h"
#include "core/Settings.h"
#include "core/Text.h"

using namespace cantavo;

namespace {

// Keys the program uses, one of them with a device name that is not UTF-8 in it.
const char* const kKeys[] = {"streamFeedOn",    "captionSize",   "projectorText", "worshipLyricSize",
                             "sermonPrep.3F2A", "streamFeedKey", "vocabulary",    "worshipGainDb.usb-\xC3\x28"};
constexpr std::size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];
constexpr int kMostChanges = 64;

double numberOf(std::string_view change) {
    unsigned char bytes[8];
    std::memset(bytes, 0xFF, sizeof bytes);
    std::memcpy(bytes, change.data(), std::min(change.size(), sizeof bytes));
    double value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

std::vector<std::string> linesOf(std::string_view change) {
    std::vector<std::string> out;
    for (std::size_t start = 0;;) {
        const std::size_t end = change.find('\n', start);
        out.emplace_back(change.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

// Makes the change; false when the store refused it (and said so by throwing).
bool apply(Settings& settings, std::string_view change) {
    const auto first = static_cast<unsigned char>(change.front());
    const char* key = kKeys[(first / 4) % kKeyCount];
    try {
        switch (first % 4) {
            case 0: settings.setBool(key, change.size() % 2 == 1); break;
            case 1: settings.setNumber(key, numberOf(change)); break;
            case 2: settings.setString(key, std::string(change)); break;
            default:
                if (change.size() == 1) settings.remove(key);
                else settings.setStringList(key, linesOf(change));
        }
        return true;
    } catch (const Error&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::bytesOf(data, size);
    const auto file = fuzz::scratchFolder() / "writes" / "settings.json";
    std::error_code ec;
    std::filesystem::remove_all(file.parent_path(), ec);

    std::vector<std::string> problems;
    auto settings = Settings::openFile(file, [&](const std::string& problem) { problems.push_back(problem); });
    for (int n = 0; n < kMostChanges && !input.empty(); ++n) {
        const std::string_view change = fuzz::takeField(input);
        if (change.empty()) continue;
        const std::string key = text::validUtf8(kKeys[(static_cast<unsigned char>(change.front()) / 4) % kKeyCount]);
        const auto before = settings->jsonText(key);
        if (!apply(*settings, change)) {
            const bool number = static_cast<unsigned char>(change.front()) % 4 == 1;
            if (!number || std::isfinite(numberOf(change))) fuzz::broken("a change refused: " + key);
            if (settings->jsonText(key) != before) fuzz::broken("a refused change changed the value of " + key);
        }
        if (!problems.empty()) fuzz::broken("a change was not saved: " + problems.front());

        // The next launch.
        const auto text = files::readIfPresent(file);
        if (text && !text::isValidUtf8(*text)) fuzz::broken("the file is not UTF-8");
        auto reopened = Settings::openFile(file, [&](const std::string& problem) { problems.push_back(problem); });
        if (!problems.empty()) fuzz::broken("the file did not read whole: " + problems.front());
        if (reopened->keys() != settings->keys()) fuzz::broken("the next launch reads other keys");
        for (const auto& k : settings->keys()) {
            if (reopened->jsonText(k) != settings->jsonText(k)) fuzz::broken("the next launch reads another " + k);
        }
    }
    return 0;
}
