/*
 * Turns the decoded contents of a pack file into compiled rules and notes, and applies them to
 * lines of text. The constructor walks the layers in order and hands each pattern to compile(), so
 * a finished pack holds no pattern with a syntax error; afterwards the methods only read it.
 * correctTerms() runs Rule::apply() over the general rules and then over the topics whose words
 * were heard, with one MatchBudget passed through them all. Rules and notes absorb their own match
 * failures and report a timeout through noteOnce(), whose set of logged kinds is shared by all
 * packs and threads.
 */
#include "language/LanguagePack.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <mutex>
#include <set>

#include "core/BuildInfo.h"
#include "core/Text.h"
#include "language/BuiltInPack.h"
#include "language/PackKeys.h"
#include "log/DiagnosticLog.h"

namespace cantavo {
namespace {

// Logged once per kind (a pattern's place), not once per line.
void noteOnce(const std::string& kind, const std::string& text) {
    static std::mutex mutex;
    static std::set<std::string> logged;
    {
        std::lock_guard lock(mutex);
        // insert() tests and records in one step under the lock, so of two threads with the same
        // kind just one goes on to log. The set lasts as long as the process: a later pack with
        // the same place is not logged again.
        if (!logged.insert(kind).second) return;
    }
    // The lock is released by now, so writing to the log does not hold up other threads.
    DiagnosticLog("language").notice(text);
}

void noteTimedOut(const std::string& place) {
    noteOnce(place, "Language pack pattern " + place + " took too long; the line was left as it was");
}

// Only a syntax error is translated into the pack's own failure, with the zero-based index the
// entry has in its section; other exceptions pass through. The pattern is shared and const, so
// copies of a rule use one compiled object.
std::shared_ptr<const Regex> compile(const std::string& pattern, const std::string& layer, const std::string& section,
                                     int index) {
    try {
        return std::make_shared<const Regex>(pattern, RegexOptions{false, Regex::kOutsideTimeLimit});
    } catch (const Regex::SyntaxError&) {
        throw LanguagePack::Failure::badPattern(layer, section, index);
    }
}

// Appends the entries of one section compiled as rules or notes (pattern, text, place).
template <class Compiled>
void appendCompiled(std::vector<Compiled>& out, const std::vector<LanguagePackFile::Entry>& entries,
                    const std::string& layer, const std::string& section) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        int index = static_cast<int>(i);
        // The place keeps the zero-based index while the message of Failure counts from one: the
        // third rule of a layer "base" is logged as "base rules 2" but reported as number 3 when
        // it does not compile.
        out.push_back({compile(entries[i].pattern, layer, section, index), entries[i].text,
                       layer + " " + section + " " + std::to_string(index)});
    }
}

// Keeps the order in which terms first appear and compares them byte for byte. Duplicates within
// one layer are dropped as well as those between layers.
void appendOnce(std::vector<std::string>& out, const std::vector<std::string>& terms) {
    for (const auto& term : terms) {
        if (std::find(out.begin(), out.end(), term) == out.end()) out.push_back(term);
    }
}

// The dotted pieces of a version as decimal integers (with an optional sign); a piece that is not a
// number counts as 0 and a number too large to hold counts as the largest of its sign.
std::vector<long long> versionPieces(std::string_view version) {
    std::vector<long long> pieces;
    std::size_t start = 0;
    while (start <= version.size()) {
        std::size_t end = version.find('.', start);
        if (end == std::string_view::npos) end = version.size();
        std::string_view piece = version.substr(start, end - start);
        // An empty piece is left out rather than counted as 0, so "1..2" gives 1, 2 and the empty
        // text gives no pieces.
        if (!piece.empty()) {
            const bool negative = piece.front() == '-';
            std::string_view digits = piece.front() == '+' || negative ? piece.substr(1) : piece;
            unsigned long long magnitude = 0;
            auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
            long long value = 0;
            // from_chars stops at the first character that is not a digit. In "3b" it reads 3 but
            // does not reach the end, so the piece counts as 0, as does a sign standing alone.
            const bool whole = !digits.empty() && ptr == digits.data() + digits.size();
            // Large magnitudes are caught before the casts below, which could not hold them.
            // 9223372036854775808 with a minus sign also lands here and gives the lowest long
            // long, which is its exact value.
            if (whole && (ec == std::errc::result_out_of_range || magnitude > std::numeric_limits<long long>::max())) {
                value = negative ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
            } else if (whole && ec == std::errc()) {
                value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
            }
            pieces.push_back(value);
        }
        // After the last piece this steps past size(), which ends the loop: for "1.2" start goes
        // 0, 2, 4.
        start = end + 1;
    }
    return pieces;
}

}  // namespace

// --- Rules and notes ---

std::string LanguagePack::Rule::apply(const std::string& text, MatchBudget* budget) const {
    // The result is returned only when the whole replacement succeeds, so a failure part of the
    // way never leaves a half-corrected line.
    try {
        return pattern->replaceAll(text, replacement, budget);
    } catch (const Regex::TimedOut&) {
        noteTimedOut(place);
    } catch (const Error&) {
        // A template naming a group the pattern lacks: the rule does nothing.
    }
    return text;
}

std::vector<std::string> LanguagePack::Topic::words() const {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= word.size()) {
        std::size_t end = word.find('|', start);
        if (end == std::string::npos) end = word.size();
        // Dropping empty pieces matters to correctTerms(): find() reports an empty word in every
        // line, so "a||b" would otherwise switch its topic on whenever there is a recent line.
        if (end > start) out.push_back(word.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool LanguagePack::Note::matches(std::string_view text, MatchBudget* budget) const {
    // Builds a Subject for this call alone; to test several notes on one text, make the Subject
    // once and use the other overload.
    return matches(Regex::Subject(text), budget);
}

bool LanguagePack::Note::matches(const Regex::Subject& text, MatchBudget* budget) const {
    try {
        return pattern->search(text, budget);
    } catch (const Regex::TimedOut&) {
        noteTimedOut(place);
    } catch (const Error&) {}
    return false;
}

// The base class is initialized before the members, so the message reads layer and section before
// they are moved from.
LanguagePack::Failure::Failure(std::string layer, std::string section, int index)
    : Error("The language pack's \"" + layer + "\" layer has a pattern that does not compile (" + section +
            ", number " + std::to_string(index + 1) + ")."),
      layer_(std::move(layer)),
      section_(std::move(section)),
      index_(index) {}

LanguagePack::Failure LanguagePack::Failure::badPattern(std::string layer, std::string section, int index) {
    return Failure(std::move(layer), std::move(section), index);
}

// --- One pack ---

LanguagePack::LanguagePack() = default;

LanguagePack::LanguagePack(const LanguagePackFile::Contents& contents, Source origin)
    : id(contents.id),
      version(contents.version),
      minAppVersion(contents.minAppVersion),
      note(contents.note),
      source(origin) {
    for (const auto& layer : contents.layers) {
        layers.push_back(layer.name);
        appendCompiled(rules, layer.rules, layer.name, "rules");
        for (std::size_t t = 0; t < layer.topics.size(); ++t) {
            const auto& topic = layer.topics[t];
            // The reference stays valid only until topicRules grows again, so the rules are filled
            // in before the next topic is added.
            Topic& compiled = topicRules.emplace_back(Topic{topic.word, topic.lookback, {}});
            appendCompiled(compiled.rules, topic.rules, layer.name, "topics." + std::to_string(t) + ".rules");
        }
        appendCompiled(hebrewNotes, layer.hebrewNotes, layer.name, "hebrewNotes");
        appendCompiled(sermonNotes, layer.sermonNotes, layer.name, "sermonNotes");
        appendCompiled(bibleNameNotes, layer.bibleNameNotes, layer.name, "bibleNameNotes");
        appendOnce(vocabulary, layer.vocabulary);
        appendOnce(excludedShortTerms, layer.excludedShortTerms);
        // A later layer's count or prompt stands over an earlier one's.
        for (const auto& [name, count] : layer.chapterCounts) chapterCounts[text::nfc(name)] = count;
        // A later prompt replaces the whole text of its key; the two are not joined.
        for (const auto& [key, text] : layer.prompts) prompts[key] = text;
    }
}

std::string LanguagePack::prompt(std::string_view key, const std::map<std::string, std::string>& values) const {
    auto it = prompts.find(std::string(key));
    if (it == prompts.end()) return {};
    const std::string& text = it->second;
    if (values.empty()) return text;
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t open = text.find('{', i);
        // With no complete "{...}" left, the remainder is copied by the append after the loop.
        if (open == std::string::npos) break;
        std::size_t close = text.find('}', open + 1);
        if (close == std::string::npos) break;
        std::size_t nested = text.find('{', open + 1);
        if (nested != std::string::npos && nested < close) {
            // "{{name}": the first brace is plain text.
            out.append(text, i, nested - i);
            // In "{{name}" the first pass copies one brace and moves to index 1, where the next
            // pass finds "{name}" and looks it up.
            i = nested;
            continue;
        }
        out.append(text, i, open - i);
        auto value = values.find(text.substr(open + 1, close - open - 1));
        if (value != values.end()) {
            // Scanning resumes after the closing brace in the template, so braces inside an
            // inserted value are never expanded.
            out += value->second;
        } else {
            out.append(text, open, close - open + 1);
        }
        i = close + 1;
    }
    out.append(text, i, std::string::npos);
    return out;
}

// The empty pack reads "none 0, built in, no layers".
std::string LanguagePack::summary() const {
    std::string line = id + " " + version + ", " + (source == Source::builtIn ? "built in" : "downloaded") + ", ";
    if (layers.empty()) {
        line += "no layers";
    } else {
        line += "layers ";
        for (std::size_t i = 0; i < layers.size(); ++i) line += (i ? ", " : "") + layers[i];
    }
    if (!note.empty()) line += "; " + note;
    return line;
}

std::string LanguagePack::label() const { return id + "@" + version; }

std::string LanguagePack::correctTerms(const std::string& text, const std::vector<std::string>& recent,
                                       MatchBudget* budget) const {
    MatchBudget own(kLineBudget);
    if (!budget) budget = &own;
    std::string out = text;
    auto applyAll = [&](const std::vector<Rule>& list) {
        for (const Rule& rule : list) {
            // Checked before each rule, so a budget already spent by the caller lets none run. The
            // return leaves only this lambda; later topics meet the same check at their first
            // rule.
            if (budget->spent()) {
                noteOnce("line budget",
                         "Language pack patterns used up the time of a line; the rules left were skipped on it");
                return;
            }
            out = rule.apply(out, budget);
        }
    };
    applyAll(rules);
    for (const Topic& topic : topicRules) {
        // Negative lookbacks must be skipped before the cast below, which would turn them into
        // huge counts.
        if (topic.lookback <= 0 || recent.empty()) continue;
        const std::vector<std::string> words = topic.words();
        const std::size_t count = std::min(recent.size(), static_cast<std::size_t>(topic.lookback));
        bool spoken = false;
        // The newest lines are expected at the end of recent: with five lines and a lookback of 2,
        // indexes 3 and 4 are searched.
        for (std::size_t i = recent.size() - count; i < recent.size() && !spoken; ++i) {
            for (const auto& w : words) {
                if (recent[i].find(w) != std::string::npos) {
                    spoken = true;
                    break;
                }
            }
        }
        if (!spoken) continue;
        applyAll(topic.rules);
    }
    return out;
}

std::size_t LanguagePack::topicLines() const {
    std::size_t lines = 0;
    for (const Topic& topic : topicRules)
        lines = std::max(lines, static_cast<std::size_t>(std::max(topic.lookback, 0)));
    return lines;
}

std::string LanguagePack::appVersion() {
    std::string_view version = build::shortVersion();
    return version.empty() ? "0" : std::string(version);
}

// Shorter versions are padded with zeros, so "1.2" and "1.2.0" are equal and neither is ordered
// before the other. Pieces compare as numbers: "1.9" comes before "1.10".
bool LanguagePack::isOrdered(std::string_view version, std::string_view before) {
    auto a = versionPieces(version);
    auto b = versionPieces(before);
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const long long x = i < a.size() ? a[i] : 0;
        const long long y = i < b.size() ? b[i] : 0;
        if (x != y) return x < y;
    }
    return false;
}

LanguagePack LanguagePack::openBuiltIn() {
    auto file = builtin::languagePackFile();
    LanguagePackFile::Bytes bytes(file.begin(), file.end());
    // No single key is passed, so open() looks up the file's keyId in its default key ring.
    return LanguagePack(LanguagePackFile::open(bytes, packkeys::publishingKey(), std::nullopt), Source::builtIn);
}

}  // namespace cantavo
