/*
 * Keeps settings as one JSON object in memory and, when a file was given, writes the whole object
 * to it after each change. Setters and removal meet in Impl::change, which updates and saves under
 * one mutex, then reports a failed save and signals the key's observers with no lock held. Getters
 * look a key up under the same mutex and give nothing when the stored type does not fit. Opening a
 * damaged file goes through a small scanner that rescues members one by one. The last part reads
 * "key=value" text, laying a file's values over built-in defaults.
 */
#include "core/Settings.h"

#include <cmath>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/Base64.h"
#include "core/BuildInfo.h"
#include "core/Dates.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/JsonReader.h"
#include "core/JsonWriter.h"
#include "core/Numbers.h"
#include "core/Text.h"

namespace cantavo {

using nlohmann::json;

namespace {

constexpr std::size_t kNotFound = std::string_view::npos;

// Gives text.size() when only blanks are left, so callers test for that before they read the
// character.
std::size_t skipBlanks(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    return at;
}

// Just past the closing quote of the string that opens at `at`; kNotFound when it never closes.
std::size_t stringEnd(std::string_view text, std::size_t at) {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        // The character after a backslash is skipped, so an escaped quote does not end the string:
        // for "a\"b" opening at 0, the backslash at 2 skips the quote at 3 and the result is 6. A
        // backslash as the last character runs past the end and gives kNotFound.
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return kNotFound;
}

// The "," or "}" that ends the member value starting at `at`, at the object's own level.
std::size_t valueEnd(std::string_view text, std::size_t at) {
    // Counts brackets and braces together, without checking that they pair up; a mismatched value
    // is left for readJson to judge. In [1,2],"b":3} the comma at 2 lies at depth 1 and is passed
    // over, and the one at 5 is returned.
    int depth = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
        switch (text[i]) {
            case '"':
                i = stringEnd(text, i);
                if (i == kNotFound) return kNotFound;
                // stringEnd points past the closing quote and the loop adds one more; without this
                // step the comma or brace right after a string would be missed.
                --i;
                break;
            case '[':
            case '{': ++depth; break;
            case ']':
            case '}':
                // At depth 0 a "}" closes the file's own object, while a "]" has nothing to close,
                // so no end can be given.
                if (depth == 0) return text[i] == '}' ? i : kNotFound;
                --depth;
                break;
            case ',':
                if (depth == 0) return i;
                break;
            default: break;
        }
    }
    return kNotFound;
}

// What a file that does not read whole still holds: its members read one at a time.
struct Members {
    // Tells an object of which no member could be read from text that is no object at all; load()
    // words its report by it.
    bool isObject = false;
    json values = json::object();
    std::vector<std::string> dropped;
};

// Finds where each member ends without parsing it, then parses each value alone, so one bad value
// costs only itself: {"a":1,"b":tru,"c":3} keeps a and c and lists b as dropped. Text after the
// object's closing brace is not looked at.
Members membersOf(std::string_view text) {
    Members out;
    std::size_t at = skipBlanks(text, 0);
    if (at == text.size() || text[at] != '{') return out;
    out.isObject = true;
    at = skipBlanks(text, at + 1);
    // Past a member whose key or colon is not where it belongs, nothing can be placed: reading stops.
    while (at < text.size() && text[at] == '"') {
        const std::size_t keyEnd = stringEnd(text, at);
        if (keyEnd == kNotFound) break;
        // The key is parsed with its quotes, so escapes in it are decoded just as in a whole read.
        const json key = readJson(text.substr(at, keyEnd - at));
        at = skipBlanks(text, keyEnd);
        if (at == text.size() || text[at] != ':') break;
        const std::size_t end = valueEnd(text, at + 1);
        // Without an end the value is taken to be the rest of the text, so a file cut off after a
        // complete last value still keeps that value.
        const std::string_view valueText = text.substr(at + 1, end == kNotFound ? kNotFound : end - at - 1);
        // One level is the file's own object, as when the file is read whole.
        json value = nestsWithin(valueText, kMaxJsonDepth - 1) ? readJson(valueText) : json(json::value_t::discarded);
        if (key.is_string() && !value.is_discarded()) {
            // For a key that occurs twice, the later value that reads replaces the earlier one.
            out.values[key.get<std::string>()] = std::move(value);
        } else {
            out.dropped.push_back(key.is_string() ? key.get<std::string>() : "a key that does not read");
        }
        if (end == kNotFound || text[end] == '}') break;
        at = skipBlanks(text, end + 1);
    }
    return out;
}

// Keeps a report short: seven keys give the first five and " and 2 more".
std::string namesOf(const std::vector<std::string>& keys) {
    constexpr std::size_t kNamed = 5;
    std::string out;
    for (std::size_t i = 0; i < keys.size() && i < kNamed; ++i) out += (i == 0 ? "" : ", ") + keys[i];
    if (keys.size() > kNamed) out += " and " + std::to_string(keys.size() - kNamed) + " more";
    return out;
}

}  // namespace

// `mutex` guards `values` and orders the saves; `observersMutex` guards only the map of signals,
// so registering an observer does not wait for a file write. No method here holds both at once.
// `file` and `report` are set before the store is handed out and stay as they are, so they are
// read without a lock.
struct Settings::Impl {
    mutable std::mutex mutex;
    // Stays a JSON object at all times: load() assigns nothing else, and the lookups by key rely
    // on it.
    json values = json::object();
    std::filesystem::path file;
    ProblemReport report;
    std::map<std::string, Signal<>, std::less<>> observers;
    std::mutex observersMutex;

    // Call with `mutex` held, and use the pointer only while it is held, since a change may erase
    // or replace the value. The key is made valid UTF-8 as in change(), so an ill-formed key finds
    // the entry it was stored under.
    const json* find(std::string_view key) const {
        auto it = values.find(text::validUtf8(key));
        return it == values.end() ? nullptr : &*it;
    }

    // What went wrong, when the save did.
    std::optional<std::string> saveLocked() {
        // An empty path means a store in memory only; having nothing to write counts as success.
        if (file.empty()) return std::nullopt;
        try {
            if (file.has_parent_path()) files::createPrivateFolder(file.parent_path());
            files::writeAtomically(file, writeJson(values, {.sortKeys = true, .pretty = true}) + "\n", true);
            return std::nullopt;
        } catch (const Error& e) {
            // The store keeps working in memory; the next change tries again.
            std::string why = e.description();
            if (!why.ends_with('.')) why += '.';
            return "The settings could not be saved to " + file.string() + ": " + why +
                   " The change holds for this launch; the next change tries to save again.";
        }
    }

    // Call without `mutex` once the store is in use: a report function that reads a setting would
    // otherwise wait for the lock its own thread holds.
    void tell(const std::optional<std::string>& problem) const {
        if (problem && report) report(*problem);
    }

    // Reads the file's text: the values that read are kept, and a file that does not read whole is
    // moved aside, so that what could not be read is still there for a person to look at.
    void load(const std::string& raw) {
        const bool wellFormed = text::isValidUtf8(raw);
        // The JSON parser refuses ill-formed UTF-8, so it is replaced before parsing; otherwise a
        // single bad byte would make the whole file unreadable.
        const std::string text = wellFormed ? raw : text::validUtf8(raw);
        json whole = readJson(text);
        if (whole.is_object() && wellFormed) {
            values = std::move(whole);
            return;
        }
        std::string problem = "The settings file " + file.string();
        // An object gets this far only if its bytes were not valid UTF-8; the well-formed case has
        // returned above.
        if (whole.is_object()) {
            values = std::move(whole);
            problem += " held text that is not UTF-8; it reads with U+FFFD in its place.";
        } else if (Members members = membersOf(text); members.isObject) {
            values = std::move(members.values);
            // Nothing is dropped when only the frame is wrong, as with the trailing comma in
            // {"a":1,} where every member still reads.
            problem += members.dropped.empty() ? " did not read whole"
                                               : " held values that do not read (" + namesOf(members.dropped) + ")";
            problem += "; kept the " + std::to_string(values.size()) + " that read.";
        } else {
            problem += " is not a JSON object; the settings start empty.";
        }
        // The move comes before the save below, which writes to the same path and would replace
        // the original. The suffix follows the full name, so x.json becomes x.json.unreadable.
        const std::filesystem::path aside = file.string() + ".unreadable";
        std::error_code ec;
        std::filesystem::rename(file, aside, ec);
        problem +=
            ec ? " It could not be moved aside: " + ec.message() + "." : " The file as it was: " + aside.string() + ".";
        tell(problem);
        // With nothing kept, no new file is written until the first change.
        if (!values.empty()) tell(saveLocked());
    }

    // No value means removal. That differs from a JSON null, which is stored like any other value.
    void change(std::string_view givenKey, std::optional<json> value) {
        const std::string key = text::validUtf8(givenKey);
        std::optional<std::string> problem;
        {
            std::lock_guard lock(mutex);
            auto it = values.find(key);
            if (!value) {
                if (it == values.end()) return;
                values.erase(it);
            } else {
                // An equal value ends here, with no save and no signal. Numbers compare across
                // types, so setting 1.0 over a stored 1 leaves the integer in place.
                if (it != values.end() && *it == *value) return;
                values[key] = std::move(*value);
            }
            // Saved before the lock is released, so files are written in the order of the changes
            // and an older state cannot overwrite a newer one. Readers wait meanwhile.
            problem = saveLocked();
        }
        tell(problem);
        // The pointer outlives the lock because a std::map does not move its nodes when others are
        // added, and entries are not erased from `observers`.
        Signal<>* signal = nullptr;
        {
            std::lock_guard lock(observersMutex);
            auto it = observers.find(key);
            if (it != observers.end()) signal = &it->second;
        }
        // Runs even when the save failed, since the value in memory has changed. No lock is held,
        // so an observer may read or change settings itself.
        if (signal) signal->emit();
    }
};

Settings::Settings(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, as std::unique_ptr needs that to delete it.
Settings::~Settings() = default;

std::unique_ptr<Settings> Settings::inMemory() {
    return std::unique_ptr<Settings>(new Settings(std::make_unique<Impl>()));
}

std::unique_ptr<Settings> Settings::openFile(const std::filesystem::path& file, ProblemReport report) {
    auto impl = std::make_unique<Impl>();
    impl->file = file;
    impl->report = std::move(report);
    // Loading needs no lock, as no other thread can know the store yet. `file` and `report` must
    // be set first, because load() uses both.
    if (auto text = files::readIfPresent(file)) impl->load(*text);
    return std::unique_ptr<Settings>(new Settings(std::move(impl)));
}

std::string Settings::groupKey(std::string_view key, std::string_view groupId) {
    return std::string(key) + "." + std::string(groupId);
}

bool Settings::contains(std::string_view key) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->find(key) != nullptr;
}

std::vector<std::string> Settings::keys() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::string> out;
    // The keys come out sorted, as nlohmann::json keeps its objects in a std::map.
    for (auto it = impl_->values.begin(); it != impl_->values.end(); ++it) out.push_back(it.key());
    return out;
}

std::optional<bool> Settings::boolValue(std::string_view key) const {
    std::lock_guard lock(impl_->mutex);
    const json* v = impl_->find(key);
    if (!v) return std::nullopt;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) {
        double d = v->get<double>();
        // Only 0 and 1 pass as booleans; a stored 2 gives nothing instead of true.
        if (d == 0 || d == 1) return d == 1;
    }
    return std::nullopt;
}

std::optional<std::int64_t> Settings::integer(std::string_view key) const {
    std::lock_guard lock(impl_->mutex);
    const json* v = impl_->find(key);
    if (!v) return std::nullopt;
    // Must come before the signed test, which is also true for unsigned values:
    // 9223372036854775808 is one above INT64_MAX and would turn negative there, so it gives
    // nothing.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_number_float()) return wholeNumber<std::int64_t>(v->get<double>());
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    return std::nullopt;
}

std::optional<double> Settings::number(std::string_view key) const {
    std::lock_guard lock(impl_->mutex);
    const json* v = impl_->find(key);
    if (!v) return std::nullopt;
    // Integers are converted too, and beyond 2^53 they may round: 9007199254740993 reads as
    // 9007199254740992.
    if (v->is_number()) return v->get<double>();
    if (v->is_boolean()) return v->get<bool>() ? 1.0 : 0.0;
    return std::nullopt;
}

std::optional<std::string> Settings::string(std::string_view key) const {
    std::lock_guard lock(impl_->mutex);
    const json* v = impl_->find(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<Settings::Bytes> Settings::bytes(std::string_view key) const {
    std::lock_guard lock(impl_->mutex);
    const json* v = impl_->find(key);
    // Bytes are stored as an object with a "base64" member, so they cannot be mistaken for a plain
    // string, and string() gives nothing for them.
    if (!v || !v->is_object()) return std::nullopt;
    auto it = v->find("base64");
    if (it == v->end() || !it->is_string()) return std::nullopt;
    return base64::decode(it->get<std::string>());
}

std::optional<std::vector<std::string>> Settings::stringList(std::string_view key) const {
    std::lock_guard lock(impl_->mutex);
    const json* v = impl_->find(key);
    if (!v || !v->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : *v) {
        // All or nothing: ["a",1] gives nothing, not a shortened list, while an empty array gives
        // an empty list.
        if (!item.is_string()) return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::optional<Date> Settings::date(std::string_view key) const {
    // Takes no lock here, because number() does and std::mutex cannot be locked twice by one
    // thread. A date is stored as a plain number, so any stored number also reads as a date.
    auto seconds = number(key);
    if (!seconds) return std::nullopt;
    return dates::dateFromReferenceSeconds(*seconds);
}

// Works for a value of any type; a stored null gives the text "null", a missing key gives nothing.
std::optional<std::string> Settings::jsonText(std::string_view key) const {
    std::lock_guard lock(impl_->mutex);
    const nlohmann::json* v = impl_->find(key);
    if (!v) return std::nullopt;
    return writeJson(*v);
}

void Settings::setBool(std::string_view key, bool value) { impl_->change(key, nlohmann::json(value)); }
void Settings::setInteger(std::string_view key, std::int64_t value) { impl_->change(key, nlohmann::json(value)); }
void Settings::setNumber(std::string_view key, double value) {
    // Saving such a number would fail, and with it the save of every later change.
    if (!std::isfinite(value)) {
        throw Error("The value for " + text::validUtf8(key) + " is not a number the settings can hold.");
    }
    impl_->change(key, nlohmann::json(value));
}
void Settings::setString(std::string_view key, std::string value) {
    // Cleaned before change() compares it, so setting the same ill-formed text again counts as no
    // change.
    impl_->change(key, nlohmann::json(text::validUtf8(value)));
}
void Settings::setBytes(std::string_view key, const Bytes& value) {
    impl_->change(key, nlohmann::json{{"base64", base64::encode(value)}});
}
void Settings::setStringList(std::string_view key, const std::vector<std::string>& value) {
    // Starts as an array because a default json is null: an empty list would then be stored as
    // null, and stringList() would give nothing for it.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& item : value) list.push_back(text::validUtf8(item));
    impl_->change(key, std::move(list));
}
void Settings::setDate(std::string_view key, Date value) {
    impl_->change(key, nlohmann::json(dates::secondsSinceReferenceDate(value)));
}
void Settings::setJsonText(std::string_view key, std::string_view text) {
    nlohmann::json parsed = readJson(text);
    // Thrown before change(), so the old value stays, in memory and in the file.
    if (parsed.is_discarded()) throw Error("The value for " + std::string(key) + " is not JSON.");
    impl_->change(key, std::move(parsed));
}
void Settings::remove(std::string_view key) { impl_->change(key, std::nullopt); }

Connection Settings::observe(std::string_view key, std::function<void()> observer) {
    std::lock_guard lock(impl_->observersMutex);
    const std::string valid = text::validUtf8(key);
    auto it = impl_->observers.find(valid);
    // The key need not have a value yet. Its signal is created on first use, under the same valid
    // UTF-8 form that change() looks up.
    if (it == impl_->observers.end()) it = impl_->observers.try_emplace(valid).first;
    return it->second.connect(std::move(observer));
}

std::filesystem::path Settings::file() const { return impl_->file; }

// ---- AppProperties

std::map<std::string, std::string> AppProperties::parse(std::string_view text) {
    // Lines that are empty, begin with "#" or hold no "=" are passed over in silence. A "#" counts
    // only as the very first character, not after a blank.
    std::map<std::string, std::string> out;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Lets files with Windows line ends read the same, as the split is at "\n" alone.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        // The first "=" splits the line, so "a = b=c" gives the key "a" and the value "b=c".
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        auto trim = [](std::string_view s) {
            while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
            while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
            return std::string(s);
        };
        out[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return out;
}

AppProperties AppProperties::load(const std::filesystem::path& file) {
    auto values = parse(build::defaultProperties());
    if (auto text = files::readIfPresent(file)) {
        // The file wins key by key, and defaults it does not name remain. A line such as "a=" also
        // wins, which switches a default off, since string() treats a blank value as missing.
        for (auto& [k, v] : parse(*text)) values[k] = v;
    }
    return AppProperties(std::move(values));
}

AppProperties AppProperties::installed() { return load(folders::executableFolder() / "cantavo.properties"); }

std::optional<std::string> AppProperties::string(std::string_view key) const {
    auto it = values_.find(std::string(key));
    if (it == values_.end()) return std::nullopt;
    const std::string& v = it->second;
    if (v.find_first_not_of(" \t") == std::string::npos) return std::nullopt;
    return v;
}

}  // namespace cantavo
