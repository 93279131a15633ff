#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Signal.h"
#include "core/Time.h"

namespace cantavo {

// The per-user settings store: typed values under the keys the program names, kept in one JSON
// file that is saved atomically after every change (or only in memory, for tests). Safe to use
// from any thread; observers run on the thread that made the change, after the store's lock is
// released, and only when a value really changed.
//
// Values are read leniently, as such stores do: a whole double reads as an integer, 0 and 1 read as
// booleans, an integer reads as a double. Bytes are kept as {"base64": "..."}; dates as seconds
// since 2001-01-01 UTC.
//
// One bad value never costs the others: texts and keys are made valid UTF-8 where they come in
// (each ill-formed sequence one U+FFFD), a number the file cannot hold is refused, and a file with
// a value that does not read keeps every value that does.
class Settings {
public:
    using Bytes = std::vector<std::uint8_t>;
    // Told, as a line for the log, of a save that failed and of a file that did not read whole.
    using ProblemReport = std::function<void(const std::string& problem)>;

    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    static std::unique_ptr<Settings> inMemory();
    // Opens the store saved at `file` (made 0600 when first saved). A file that does not read whole
    // is moved aside to "<name>.unreadable" (and reported); the store keeps every value of it that
    // reads (a text with ill-formed UTF-8 with U+FFFD in its place) and saves them at once. A save
    // that fails is reported and tried again with the next change; the store keeps working in memory.
    static std::unique_ptr<Settings> openFile(const std::filesystem::path& file, ProblemReport report = {});

    // "key.<groupId>": a key kept per church group.
    static std::string groupKey(std::string_view key, std::string_view groupId);

    bool contains(std::string_view key) const;
    std::vector<std::string> keys() const;

    std::optional<bool> boolValue(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    std::optional<Bytes> bytes(std::string_view key) const;
    std::optional<std::vector<std::string>> stringList(std::string_view key) const;
    std::optional<Date> date(std::string_view key) const;
    // Any stored value as JSON text (dictionaries and records kept whole).
    std::optional<std::string> jsonText(std::string_view key) const;

    bool boolValue(std::string_view key, bool fallback) const { return boolValue(key).value_or(fallback); }
    std::int64_t integer(std::string_view key, std::int64_t fallback) const { return integer(key).value_or(fallback); }
    double number(std::string_view key, double fallback) const { return number(key).value_or(fallback); }

    void setBool(std::string_view key, bool value);
    void setInteger(std::string_view key, std::int64_t value);
    // Throws Error, and changes nothing, for a number JSON cannot hold (infinite or NaN).
    void setNumber(std::string_view key, double value);
    void setString(std::string_view key, std::string value);
    void setBytes(std::string_view key, const Bytes& value);
    void setStringList(std::string_view key, const std::vector<std::string>& value);
    void setDate(std::string_view key, Date value);
    // Stores parsed JSON text; throws Error when the text is not JSON.
    void setJsonText(std::string_view key, std::string_view text);
    void remove(std::string_view key);

    // Called after every change of the key's value (set to a different value, or removed).
    [[nodiscard]] Connection observe(std::string_view key, std::function<void()> observer);

    // Where the store is saved; empty for an in-memory store.
    std::filesystem::path file() const;

private:
    struct Impl;
    explicit Settings(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Application properties: fixed values the build sets (keys such as
// "CVApiURL" or "CVModelMirrorURL"), overridden by "cantavo.properties" beside the executable.
// The file holds "key=value" lines; "#" starts a comment line; an empty value means absent.
class AppProperties {
public:
    AppProperties() = default;
    explicit AppProperties(std::map<std::string, std::string> values) : values_(std::move(values)) {}

    // The build's defaults, overridden by the file when it exists.
    static AppProperties load(const std::filesystem::path& file);
    // The build's defaults, overridden by the file beside the executable.
    static AppProperties installed();
    // Reads "key=value" lines.
    static std::map<std::string, std::string> parse(std::string_view text);

    // The value, or nothing when absent or blank.
    std::optional<std::string> string(std::string_view key) const;
    void set(std::string key, std::string value) { values_[std::move(key)] = std::move(value); }

private:
    std::map<std::string, std::string> values_;
};

}  // namespace cantavo
