#include "worship/following/WorshipUnplanned.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <unicode/uchar.h>

#include "core/CodePoints.h"
#include "core/Text.h"
#include "worship/following/WorshipClock.h"
#include "worship/following/WorshipFollower.h"
#include "worship/songs/PastedSong.h"

namespace cantavo {

namespace {

struct PairHash {
    std::size_t operator()(const LyricPair& pair) const {
        const std::hash<std::string> h;
        const std::size_t k = pair.korean ? h(*pair.korean) : 0x9e37;
        const std::size_t e = pair.english ? h(*pair.english) : 0x7f4a;
        return k * 31 + e;
    }
};

// A log probability that is not a number counts as too low.
bool sure(float logprob, float least) { return !std::isnan(logprob) && logprob >= least; }

}  // namespace

WorshipUnplanned::WorshipUnplanned(Settings settings, WorshipPlan plan, const std::vector<LibrarySong>& library,
                                   std::set<std::string> dismissed)
    : settings_(settings), dismissed_(std::move(dismissed)) {
    library_.reserve(library.size());
    for (const auto& song : library) {
        library_.push_back(LibraryEntry{song, PastedSong::song(song.title, song.lyrics, song.order)});
    }
    replan(std::move(plan));
}

GramSet WorshipUnplanned::koreanGrams(const std::optional<std::string>& text) {
    return text ? WorshipFollower::grams(WorshipFollower::hangul(*text), 2) : GramSet{};
}

GramSet WorshipUnplanned::englishGrams(const std::optional<std::string>& text) {
    return text ? WorshipFollower::triples(*text) : GramSet{};
}

std::string WorshipUnplanned::titleKey(std::string_view title) {
    const std::string lower = text::lowercased(title);
    std::string key;
    codepoints::forEach(lower, [&](UChar32 c, std::size_t start, std::size_t end) {
        const auto category = U_GET_GC_MASK(c);
        if (category & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) key.append(lower, start, end - start);
    });
    return key;
}

bool WorshipUnplanned::usable(const LyricPair& pair) const {
    if (static_cast<int>(koreanGrams(pair.korean).size()) >= settings_.koreanLeast) return true;
    return static_cast<int>(englishGrams(pair.english).size()) >= settings_.englishLeast;
}

bool WorshipUnplanned::holdsPlanLine(const GramSet& korean, const GramSet& english,
                                     const std::optional<std::pair<GramSet, GramSet>>& whole) const {
    std::unordered_map<int, std::pair<int, int>> hits;
    for (const auto g : korean) {
        if (auto found = planIndex_.find(WorshipUnplanned::korean(g)); found != planIndex_.end()) {
            for (const int line : found->second) ++hits[line].first;
        }
    }
    for (const auto g : english) {
        if (auto found = planIndex_.find(WorshipUnplanned::english(g)); found != planIndex_.end()) {
            for (const int line : found->second) ++hits[line].second;
        }
    }
    for (const auto& [line, count] : hits) {
        const auto& own = planLines_[static_cast<std::size_t>(line)];
        const double koreanOf = static_cast<double>(whole ? whole->first.size() : own.first.size());
        const double englishOf = static_cast<double>(whole ? whole->second.size() : own.second.size());
        if (koreanOf >= settings_.koreanLeast && count.first / koreanOf >= settings_.lineShare) return true;
        if (englishOf >= settings_.englishLeast && count.second / englishOf >= settings_.lineShare) return true;
    }
    return false;
}

bool WorshipUnplanned::heldByPlan(const LyricPair& pair) const {
    auto k = koreanGrams(pair.korean);
    auto e = englishGrams(pair.english);
    return holdsPlanLine(k, e, std::pair{k, e});
}

std::optional<WorshipUnplanned::Candidate> WorshipUnplanned::candidate(
    std::string key, std::string title, Kind kind, const std::vector<std::vector<LyricPair>>& pairs, bool section,
    const std::optional<std::vector<LyricPair>>& order) const {
    std::vector<LyricPair> positions;
    if (order) {
        positions = *order;
    } else {
        for (const auto& group : pairs) positions.insert(positions.end(), group.begin(), group.end());
    }
    std::unordered_set<LyricPair, PairHash> kept;
    std::vector<Line> lines;
    for (const auto& group : pairs) {
        for (const auto& pair : group) {
            if (!usable(pair) || heldByPlan(pair) || kept.contains(pair)) continue;
            kept.insert(pair);
            const auto at = std::find(positions.begin(), positions.end(), pair);
            lines.push_back(Line{koreanGrams(pair.korean), englishGrams(pair.english),
                                 at == positions.end() ? 0 : static_cast<int>(at - positions.begin())});
        }
    }
    const int count = static_cast<int>(lines.size());
    int need = 0;
    if (section) {
        need = std::min(count, settings_.lines);
        if (need < settings_.sectionLeast) return std::nullopt;
    } else {
        need = settings_.lines;
        if (settings_.lines < 1 || count < settings_.lines) return std::nullopt;
    }
    return Candidate{std::move(key), std::move(title), std::move(kind), std::move(lines), need};
}

void WorshipUnplanned::replan(WorshipPlan plan) {
    plan_ = std::move(plan);
    planLines_.clear();
    for (const auto& song : plan_.songs) {
        for (const auto& line : song.lines()) {
            planLines_.emplace_back(koreanGrams(line.pair.korean), englishGrams(line.pair.english));
        }
    }
    planIndex_.clear();
    for (std::size_t j = 0; j < planLines_.size(); ++j) {
        for (const auto g : planLines_[j].first) planIndex_[korean(g)].push_back(static_cast<int>(j));
        for (const auto g : planLines_[j].second) planIndex_[english(g)].push_back(static_cast<int>(j));
    }
    std::vector<std::string> plannedKeys;
    for (const auto& song : plan_.songs) plannedKeys.push_back(titleKey(song.title));

    std::vector<Candidate> made;
    const auto add = [&](std::optional<Candidate> c) {
        if (c) made.push_back(std::move(*c));
    };
    // Sections the plan's own songs leave out of their order.
    for (std::size_t i = 0; i < plan_.songs.size(); ++i) {
        const auto& song = plan_.songs[i];
        for (const auto& section : song.sections) {
            if (!song.order.empty() &&
                std::find(song.order.begin(), song.order.end(), section.name) != song.order.end()) {
                continue;
            }
            add(candidate("section:" + titleKey(song.title) + "|" + section.name, section.name + " of " + song.title,
                          SectionOf{static_cast<int>(i), section}, {section.pairs}, true, std::nullopt));
        }
    }
    // Library songs, and the library's sections of planned songs.
    for (const auto& entry : library_) {
        const auto& parsed = entry.parsed;
        const std::string key = titleKey(entry.song.title);
        const auto planned = std::find(plannedKeys.begin(), plannedKeys.end(), key);
        if (planned != plannedKeys.end()) {
            const int i = static_cast<int>(planned - plannedKeys.begin());
            const auto& p = plan_.songs[static_cast<std::size_t>(i)];
            for (const auto& s : parsed.sections) {
                bool anyUsable = false;
                bool anyHeld = false;
                for (const auto& pair : s.pairs) {
                    if (!usable(pair)) continue;
                    anyUsable = true;
                    if (heldByPlan(pair)) {
                        anyHeld = true;
                        break;
                    }
                }
                if (!anyUsable || anyHeld) continue;
                const bool named = std::any_of(p.sections.begin(), p.sections.end(),
                                               [&](const WorshipSection& own) { return own.name == s.name; });
                const std::string label = named ? s.name + " (library)" : s.name;
                std::string sectionKey = "section:" + titleKey(p.title) + "|" + s.name;
                if (std::any_of(made.begin(), made.end(), [&](const Candidate& c) { return c.key == sectionKey; })) {
                    continue;
                }
                add(candidate(std::move(sectionKey), s.name + " of " + p.title,
                              SectionOf{i, WorshipSection{label, s.pairs}}, {s.pairs}, true, std::nullopt));
            }
            continue;
        }
        std::vector<std::vector<LyricPair>> written;
        std::size_t usableCount = 0;
        std::size_t heldCount = 0;
        for (const auto& s : parsed.sections) {
            written.push_back(s.pairs);
            for (const auto& pair : s.pairs) {
                if (!usable(pair)) continue;
                ++usableCount;
                if (heldByPlan(pair)) ++heldCount;
            }
        }
        if (usableCount > 0 &&
            static_cast<double>(heldCount) / static_cast<double>(usableCount) >= settings_.planShare) {
            continue;
        }
        std::vector<LyricPair> sung;
        for (const auto& line : parsed.lines()) sung.push_back(line.pair);
        add(candidate("song:" + key, entry.song.title, entry.song, written, false, sung));
    }
    candidates_ = std::move(made);
    index_.clear();
    for (std::size_t c = 0; c < candidates_.size(); ++c) {
        const auto& lines = candidates_[c].lines;
        for (std::size_t l = 0; l < lines.size(); ++l) {
            for (const auto g : lines[l].korean) index_[korean(g)].emplace_back(static_cast<int>(c), static_cast<int>(l));
            for (const auto g : lines[l].english) {
                index_[english(g)].emplace_back(static_cast<int>(c), static_cast<int>(l));
            }
        }
    }
    held_.clear();
    if (pending_ && std::none_of(candidates_.begin(), candidates_.end(),
                                 [&](const Candidate& c) { return c.key == pending_->key; })) {
        pending_.reset();
    }
}

void WorshipUnplanned::prune(double before) {
    const auto old = [&](double t) { return t < before; };
    std::erase_if(usable_, old);
    std::erase_if(planHeld_, old);
    for (auto& [c, entries] : held_) std::erase_if(entries, [&](const Entry& e) { return e.t < before; });
}

double WorshipUnplanned::confidence(int candidate) const {
    if (usable_.empty()) return 0;
    const auto found = held_.find(candidate);
    const double entries = found == held_.end() ? 0.0 : static_cast<double>(found->second.size());
    return std::min(1.0, entries / static_cast<double>(usable_.size()));
}

std::optional<WorshipUnplanned::Event> WorshipUnplanned::hear(const HeardWindow& window) {
    const double t = window.known;
    GramSet k;
    if (sure(window.koreanLogprob, settings_.minLogprob) && !WorshipFollower::looped(window.korean)) {
        k = koreanGrams(window.korean);
    }
    GramSet e;
    if (sure(window.englishLogprob, settings_.minLogprob) && !WorshipFollower::looped(window.english)) {
        e = englishGrams(window.english);
    }
    prune(t - settings_.span);
    if (!k.empty() || !e.empty()) {
        usable_.push_back(t);
        if (holdsPlanLine(k, e, std::nullopt)) planHeld_.push_back(t);
        std::map<std::pair<int, int>, std::pair<int, int>> hits;
        for (const auto g : k) {
            if (auto found = index_.find(korean(g)); found != index_.end()) {
                for (const auto& at : found->second) ++hits[at].first;
            }
        }
        for (const auto g : e) {
            if (auto found = index_.find(english(g)); found != index_.end()) {
                for (const auto& at : found->second) ++hits[at].second;
            }
        }
        std::map<int, std::set<int>> matched;
        for (const auto& [at, count] : hits) {
            const auto& line = candidates_[static_cast<std::size_t>(at.first)].lines[static_cast<std::size_t>(at.second)];
            const double koreanOf = static_cast<double>(line.korean.size());
            const double englishOf = static_cast<double>(line.english.size());
            if ((koreanOf >= settings_.koreanLeast && count.first / koreanOf >= settings_.lineShare) ||
                (englishOf >= settings_.englishLeast && count.second / englishOf >= settings_.lineShare)) {
                matched[at.first].insert(at.second);
            }
        }
        for (auto& [c, lines] : matched) held_[c].push_back(Entry{t, std::move(lines)});
    }
    const auto smallestFirst = [&](int c, const std::set<int>& lines) {
        int first = 0;
        bool any = false;
        for (const int l : lines) {
            const int f = candidates_[static_cast<std::size_t>(c)].lines[static_cast<std::size_t>(l)].first;
            if (!any || f < first) first = f;
            any = true;
        }
        return first;
    };
    if (pending_) {
        const auto found = std::find_if(candidates_.begin(), candidates_.end(),
                                        [&](const Candidate& c) { return c.key == pending_->key; });
        if (found == candidates_.end()) return std::nullopt;
        const int c = static_cast<int>(found - candidates_.begin());
        const auto list = held_.find(c);
        if (list != held_.end() && !list->second.empty() && list->second.back().t == t) {
            pending_->lastHeard = t;
            pending_->line = smallestFirst(c, list->second.back().lines);
            pending_->confidence = confidence(c);
            return std::nullopt;
        }
        if (t - pending_->lastHeard > settings_.expireAfter) {
            Event expired{Event::Type::expired, *pending_};
            pending_.reset();
            return expired;
        }
        return std::nullopt;
    }
    std::optional<int> best;
    int bestHeard = 0;
    std::size_t bestEntries = 0;
    for (const auto& [c, entries] : held_) {
        const auto& candidate = candidates_[static_cast<std::size_t>(c)];
        if (dismissed_.contains(candidate.key)) continue;
        if (entries.empty() || entries.back().t != t) continue;
        std::map<int, int> times;
        for (const auto& entry : entries) {
            for (const int l : entry.lines) ++times[l];
        }
        const int heard = static_cast<int>(
            std::count_if(times.begin(), times.end(), [&](const auto& kv) { return kv.second >= settings_.windowsPerLine; }));
        if (heard < candidate.need) continue;
        if (entries.size() <= planHeld_.size()) continue;
        if (!best || heard > bestHeard || (heard == bestHeard && entries.size() > bestEntries)) {
            best = c;
            bestHeard = heard;
            bestEntries = entries.size();
        }
    }
    if (!best) return std::nullopt;
    const auto& chosen = candidates_[static_cast<std::size_t>(*best)];
    Suggestion suggestion{chosen.key, chosen.title, chosen.kind, confidence(*best),
                          smallestFirst(*best, held_[*best].back().lines), bestHeard, t, t};
    pending_ = suggestion;
    return Event{Event::Type::raised, suggestion};
}

void WorshipUnplanned::dismissAlso(const std::set<std::string>& keys) {
    for (const auto& key : keys) {
        dismissed_.insert(key);
        if (pending_ && pending_->key == key) pending_.reset();
    }
}

std::vector<std::string> WorshipUnplanned::candidateKeys() const {
    std::vector<std::string> out;
    for (const auto& c : candidates_) out.push_back(c.key);
    return out;
}

std::vector<int> WorshipUnplanned::candidateNeeds() const {
    std::vector<int> out;
    for (const auto& c : candidates_) out.push_back(c.need);
    return out;
}

std::string WorshipUnplanned::logLine(const Event& event, const std::string& clock) {
    const auto& s = event.suggestion;
    if (event.type == Event::Type::expired) {
        return "Worship " + clock + ": suggestion expired \u2014 " + s.title + ", raised at " + worshipClockText(s.at) +
               ", none of its lines heard for 30 s";
    }
    const bool section = std::holds_alternative<SectionOf>(s.kind);
    const long long percent = std::llround(s.confidence * 100);
    return "Worship " + clock + ": suggestion raised \u2014 " + s.title + " is not in the plan (" +
           (section ? "section not in the order" : "library song") + ", " + std::to_string(s.linesHeard) +
           " lines heard, " + std::to_string(percent) + "%), would start on line " + std::to_string(s.line + 1);
}

}  // namespace cantavo
