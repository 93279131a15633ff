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

namespace cantavo {

using nlohmann::json;

struct Settings::Impl {
    mutable std::mutex mutex;
    json values = json::object();
    std::filesystem::path file;
    std::map<std::string, Signal<>, std::less<>> observers;
    std::mutex observersMutex;

    const json* find(std::string_view key) const {
        auto it = values.find(std::string(key));
        return it == values.end() ? nullptr : &*it;
    }

    void saveLocked() {
        if (file.empty()) return;
        try {
            if (file.has_parent_path()) files::createPrivateFolder(file.parent_path());
            files::writeAtomically(file, writeJson(values, {.sortKeys = true, .pretty = true}) + "\n", true);
        } catch (const Error&) {
            // A store that cannot be saved keeps working in memory; the next change tries again.
        }
    }

    void change(std::string_view key, std::optional<json> value) {
        {
            std::lock_guard lock(mutex);
            std::string k(key);
            auto it = values.find(k);
            if (!value) {
                if (it == values.end()) return;
                values.erase(it);
            } else {
                if (it != values.end() && *it == *value) return;
                values[k] = std::move(*value);
            }
            saveLocked();
        }
        Signal<>* signal = nullptr;
        {
            std::lock_guard lock(observersMutex);
            auto it = observers.find(key);
            if (it != observers.end()) signal = &it->second;
        }
        if (signal) signal->emit();
    }
};

Settings::Settings(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Settings::~Settings() = default;

std::unique_ptr<Settings> Settings::inMemory() {
    return std::unique_ptr<Settings>(new Settings(std::make_unique<Impl>()));
}

std::unique_ptr<Settings> Settings::openFile(const std::filesystem::path& file) {
    auto impl = std::make_unique<Impl>();
    impl->file = file;
    if (auto text = files::readIfPresent(file)) {
        json parsed = readJson(*text);
        if (parsed.is_object()) {
            impl->values = std::move(parsed);
        } else {
            std::error_code ec;
            std::filesystem::rename(file, file.string() + ".unreadable", ec);
        }
    }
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
        if (d == 0 || d == 1) return d == 1;
    }
    return std::nullopt;
}

std::optional<std::int64_t> Settings::integer(std::string_view key) const {
    std::lock_guard lock(impl_->mutex);
    const json* v = impl_->find(key);
    if (!v) return std::nullopt;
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
        if (!item.is_string()) return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::optional<Date> Settings::date(std::string_view key) const {
    auto seconds = number(key);
    if (!seconds) return std::nullopt;
    return dates::dateFromReferenceSeconds(*seconds);
}

std::optional<std::string> Settings::jsonText(std::string_view key) const {
    std::lock_guard lock(impl_->mutex);
    const nlohmann::json* v = impl_->find(key);
    if (!v) return std::nullopt;
    return writeJson(*v);
}

void Settings::setBool(std::string_view key, bool value) { impl_->change(key, nlohmann::json(value)); }
void Settings::setInteger(std::string_view key, std::int64_t value) { impl_->change(key, nlohmann::json(value)); }
void Settings::setNumber(std::string_view key, double value) { impl_->change(key, nlohmann::json(value)); }
void Settings::setString(std::string_view key, std::string value) {
    impl_->change(key, nlohmann::json(std::move(value)));
}
void Settings::setBytes(std::string_view key, const Bytes& value) {
    impl_->change(key, nlohmann::json{{"base64", base64::encode(value)}});
}
void Settings::setStringList(std::string_view key, const std::vector<std::string>& value) {
    impl_->change(key, nlohmann::json(value));
}
void Settings::setDate(std::string_view key, Date value) {
    impl_->change(key, nlohmann::json(dates::secondsSinceReferenceDate(value)));
}
void Settings::setJsonText(std::string_view key, std::string_view text) {
    nlohmann::json parsed = readJson(text);
    if (parsed.is_discarded()) throw Error("The value for " + std::string(key) + " is not JSON.");
    impl_->change(key, std::move(parsed));
}
void Settings::remove(std::string_view key) { impl_->change(key, std::nullopt); }

Connection Settings::observe(std::string_view key, std::function<void()> observer) {
    std::lock_guard lock(impl_->observersMutex);
    auto it = impl_->observers.find(key);
    if (it == impl_->observers.end()) it = impl_->observers.try_emplace(std::string(key)).first;
    return it->second.connect(std::move(observer));
}

std::filesystem::path Settings::file() const { return impl_->file; }

// ---- AppProperties

std::map<std::string, std::string> AppProperties::parse(std::string_view text) {
    std::map<std::string, std::string> out;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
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
