/*
 * Notices when the words heard belong to a library song or a song section that the plan does not
 * hold, and raises a suggestion for it, one at a time. Each replan() turns the plan and the
 * library into candidates, whose lines go into an index from gram to line. Each hear() looks one
 * window's grams up there, notes which candidates' lines it holds, and weighs those notes over the
 * last settings_.span seconds. Candidates are known by index in held_ and lineAt_, which lasts
 * until the next replan(), and by key in dismissed_ and pending_, which outlive it.
 */
#include "worship/following/WorshipUnplanned.h"

#include <algorithm>
#include <cmath>

#include <unicode/uchar.h>

#include "core/CodePoints.h"
#include "core/Text.h"
#include "worship/following/WorshipClock.h"
#include "worship/following/WorshipFollower.h"
#include "worship/songs/PastedSong.h"

namespace cantavo {

namespace {

// The fewest grams of a line of `size` a window must share for `share` of them, as the share is
// worked out in doubles; more than the line has when it has fewer than `least`.
int fewestShared(std::size_t size, int least, double share) {
    // With 7 grams and a share of 0.6, 4/7 is about 0.57 and 5/7 about 0.71, so the answer is 5. A
    // share of zero or less gives 0, which callers have to treat apart. An empty line never gets a
    // count of its own: 0/0 is not a number and fails the comparison, so it ends at size + 1.
    const double of = static_cast<double>(size);
    const int none = static_cast<int>(size) + 1;
    if (of < least) return none;
    for (int n = 0; n <= static_cast<int>(size); ++n) {
        if (n / of >= share) return n;
    }
    return none;
}

// A log probability that is not a number counts as too low.
bool sure(float logprob, float least) { return !std::isnan(logprob) && logprob >= least; }

}  // namespace

// A missing language gets a fixed value instead of a text hash, so a pair lacking one language can
// still be a key. Equal pairs hash alike; pairs that collide are still told apart by their
// equality.
std::size_t WorshipUnplanned::PairHash::operator()(const LyricPair& pair) const {
    const std::hash<std::string> h;
    const std::size_t k = pair.korean ? h(*pair.korean) : 0x9e37;
    const std::size_t e = pair.english ? h(*pair.english) : 0x7f4a;
    return k * 31 + e;
}

WorshipUnplanned::WorshipUnplanned(Settings settings, WorshipPlan plan, const std::vector<LibrarySong>& library,
                                   std::set<std::string> dismissed)
    : settings_(settings), dismissed_(std::move(dismissed)) {
    // library_, libraryKeys_ and librarySung_ are filled in step, so one index serves all three;
    // replan() relies on this.
    library_.reserve(library.size());
    for (const auto& song : library) {
        library_.push_back(LibraryEntry{song, PastedSong::song(song.title, song.lyrics, song.order)});
        libraryKeys_.push_back(titleKey(song.title));
        auto& sung = librarySung_.emplace_back();
        for (const auto& line : library_.back().parsed.lines()) sung.push_back(line.pair);
        for (const auto& section : library_.back().parsed.sections) {
            for (const auto& pair : section.pairs) {
                // A pair sung in several songs or sections is worked out once. These grams depend
                // on the text and the settings, not on the plan, so they are kept across replans.
                if (libraryGrams_.contains(pair)) continue;
                PairGrams grams{koreanGrams(pair.korean), englishGrams(pair.english)};
                grams.usable = static_cast<int>(grams.korean.size()) >= settings_.koreanLeast ||
                               static_cast<int>(grams.english.size()) >= settings_.englishLeast;
                libraryGrams_.emplace(pair, std::move(grams));
            }
        }
    }
    // Has to come last: it reads the library tables filled above.
    replan(std::move(plan));
}

// Windows and song lines both go through this function and englishGrams(), so their grams can be
// compared. Missing text gives an empty set, which then counts as a line with no grams.
GramSet WorshipUnplanned::koreanGrams(const std::optional<std::string>& text) {
    return text ? WorshipFollower::grams(WorshipFollower::hangul(*text), 2) : GramSet{};
}

GramSet WorshipUnplanned::englishGrams(const std::optional<std::string>& text) {
    return text ? WorshipFollower::triples(*text) : GramSet{};
}

// Keeps letters, marks and decimal digits of the lowercased title, so that "Amazing Grace!" and
// "amazing grace" both become "amazinggrace" and count as the same song. A title made of
// punctuation alone gives an empty key, and all such titles match each other.
std::string WorshipUnplanned::titleKey(std::string_view title) {
    const std::string lower = text::lowercased(title);
    std::string key;
    codepoints::forEach(lower, [&](UChar32 c, std::size_t start, std::size_t end) {
        const auto category = U_GET_GC_MASK(c);
        if (category & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) key.append(lower, start, end - start);
    });
    return key;
}

// Looks in the lasting library cache first, then in the plan's cache, which fills on demand and is
// emptied by replan(). The reference is to the cached entry itself, so that heldByPlan() can store
// its verdict there.
WorshipUnplanned::PairGrams& WorshipUnplanned::gramsOf(const LyricPair& pair) const {
    if (auto found = libraryGrams_.find(pair); found != libraryGrams_.end()) return found->second;
    if (auto found = planGrams_.find(pair); found != planGrams_.end()) return found->second;
    PairGrams grams{koreanGrams(pair.korean), englishGrams(pair.english)};
    // One language with enough grams is enough for the pair to be usable; the other may be short
    // or missing.
    grams.usable = static_cast<int>(grams.korean.size()) >= settings_.koreanLeast ||
                   static_cast<int>(grams.english.size()) >= settings_.englishLeast;
    return planGrams_.emplace(pair, std::move(grams)).first->second;
}

bool WorshipUnplanned::usable(const LyricPair& pair) const { return gramsOf(pair).usable; }

namespace {
// English triples of the letters a to z.
constexpr std::size_t kTriples = 26 * 26 * 26;
}  // namespace

void WorshipUnplanned::GramIndex::build(const std::vector<const GramSet*>& korean,
                                        const std::vector<const GramSet*>& english) {
    // The Korean pairs, sorted with their lines: each pair's lines in a run.
    std::vector<std::uint64_t> pairs;
    std::size_t count = 0;
    for (const GramSet* grams : korean) count += grams->size();
    pairs.reserve(count);
    for (std::size_t line = 0; line < korean.size(); ++line) {
        // The gram sits in the high 32 bits and the line in the low 32, so one plain sort groups
        // the entries by gram and orders the lines within each group.
        for (const auto g : *korean[line]) pairs.push_back((std::uint64_t{g} << 32) | line);
    }
    std::sort(pairs.begin(), pairs.end());
    koreanCodes_.clear();
    koreanOffsets_.clear();
    koreanLines_.clear();
    koreanLines_.reserve(pairs.size());
    for (const auto entry : pairs) {
        const auto code = static_cast<GramSet::Code>(entry >> 32);
        if (koreanCodes_.empty() || koreanCodes_.back() != code) {
            koreanCodes_.push_back(code);
            koreanOffsets_.push_back(static_cast<std::uint32_t>(koreanLines_.size()));
        }
        koreanLines_.push_back(static_cast<int>(entry & 0xFFFFFFFFu));
    }
    // The closing offset lets korean() find the end of the last run by reading slot + 1, as for
    // the others.
    koreanOffsets_.push_back(static_cast<std::uint32_t>(koreanLines_.size()));

    // Triples are few enough for a table with a slot for each, so no search is needed. Counts go
    // one slot up, at g + 1, so that the running sum below turns slot g into the start of its run
    // and slot g + 1 into its end.
    englishOffsets_.assign(kTriples + 1, 0);
    for (const GramSet* grams : english) {
        for (const auto g : *grams) {
            if (g < kTriples) ++englishOffsets_[g + 1];
        }
    }
    for (std::size_t i = 0; i < kTriples; ++i) englishOffsets_[i + 1] += englishOffsets_[i];
    englishLines_.assign(englishOffsets_.back(), 0);
    // A copy of the run starts serves as the write positions, since the offsets themselves must
    // stay as they are for lookups. The test on g has to match the one in the counting pass, or
    // the runs would not have the room they need.
    std::vector<std::uint32_t> filled(englishOffsets_.begin(), englishOffsets_.end() - 1);
    for (std::size_t line = 0; line < english.size(); ++line) {
        for (const auto g : *english[line]) {
            if (g < kTriples) englishLines_[filled[g]++] = static_cast<int>(line);
        }
    }
}

// The span looks into the index's own storage and holds until the next build(). A gram that no
// line has gives an empty span.
std::span<const int> WorshipUnplanned::GramIndex::korean(GramSet::Code code) const {
    const auto found = std::lower_bound(koreanCodes_.begin(), koreanCodes_.end(), code);
    if (found == koreanCodes_.end() || *found != code) return {};
    const auto slot = static_cast<std::size_t>(found - koreanCodes_.begin());
    return std::span<const int>(koreanLines_)
        .subspan(koreanOffsets_[slot], koreanOffsets_[slot + 1] - koreanOffsets_[slot]);
}

std::span<const int> WorshipUnplanned::GramIndex::english(GramSet::Code code) const {
    if (code >= kTriples || englishOffsets_.empty()) return {};
    return std::span<const int>(englishLines_)
        .subspan(englishOffsets_[code], englishOffsets_[code + 1] - englishOffsets_[code]);
}

// Tells whether a window holds enough of some plan line. The share is taken of the plan line's
// grams, not the window's, as a window may span several lines: with a lineShare of 0.6, a line of
// 10 Korean grams needs 6 of them heard. The two languages are counted apart and either one is
// enough.
bool WorshipUnplanned::holdsPlanLine(const GramSet& korean, const GramSet& english) const {
    const auto count = [&](std::span<const int> lines, int std::pair<int, int>::*language) {
        for (const int line : lines) {
            auto& hit = planHits_[static_cast<std::size_t>(line)];
            // A line is listed at its first hit, while both counts are still zero. This needs
            // planHits_ to be all zeros on entry.
            if (hit.first == 0 && hit.second == 0) planTouched_.push_back(line);
            ++(hit.*language);
        }
    };
    for (const auto g : korean) count(planIndex_.korean(g), &std::pair<int, int>::first);
    for (const auto g : english) count(planIndex_.english(g), &std::pair<int, int>::second);
    bool holds = false;
    for (const int line : planTouched_) {
        auto& hit = planHits_[static_cast<std::size_t>(line)];
        const auto& own = planLines_[static_cast<std::size_t>(line)];
        const double koreanOf = static_cast<double>(own.first.size());
        const double englishOf = static_cast<double>(own.second.size());
        if ((koreanOf >= settings_.koreanLeast && hit.first / koreanOf >= settings_.lineShare) ||
            (englishOf >= settings_.englishLeast && hit.second / englishOf >= settings_.lineShare)) {
            holds = true;
        }
        // Clearing just the touched lines restores the zeros without a pass over the whole plan.
        // For this reason the loop does not stop once a line is found to hold.
        hit = {0, 0};
    }
    planTouched_.clear();
    return holds;
}

// Here the share is of the given line's own grams found together in one plan line, the other way
// round from holdsPlanLine(). One call handles one language, so the first count of each planHits_
// pair serves for both Korean and English.
bool WorshipUnplanned::mostlyInPlanLine(const GramSet& grams, int least, bool korean,
                                        const std::function<bool()>& anyShared) const {
    const int needed = fewestShared(grams.size(), least, settings_.lineShare);
    // True when the line has too few grams to be judged or the share cannot be reached; this
    // language then gives no evidence.
    if (needed > static_cast<int>(grams.size())) return false;
    const auto linesWith = [&](GramSet::Code g) { return korean ? planIndex_.korean(g) : planIndex_.english(g); };
    // Any plan line sharing a gram of either language holds enough.
    if (needed == 0) return anyShared();
    // Without `needed` grams anywhere in the plan, no line can hold them.
    const auto inPlan =
        std::count_if(grams.begin(), grams.end(), [&](GramSet::Code g) { return !linesWith(g).empty(); });
    // A cheap way out before counting by line. With 8 grams and a share of 0.6, 5 are needed; if
    // just 4 occur anywhere in the plan, no single line can have 5.
    if (inPlan < needed) return false;
    for (const auto g : grams) {
        for (const int line : linesWith(g)) {
            auto& hit = planHits_[static_cast<std::size_t>(line)];
            if (hit.first++ == 0) planTouched_.push_back(line);
        }
    }
    bool holds = false;
    for (const int line : planTouched_) {
        auto& hit = planHits_[static_cast<std::size_t>(line)];
        if (hit.first >= needed) holds = true;
        hit = {0, 0};
    }
    planTouched_.clear();
    return holds;
}

// The verdict is stored with the number of the replan it was made in, because library pairs keep
// their cache entry while the plan changes. It reads planIndex_ and planHits_, so replan() must
// have set up both before the first call.
bool WorshipUnplanned::heldByPlan(const LyricPair& pair) const {
    PairGrams& grams = gramsOf(pair);
    if (grams.judgedIn != replans_) {
        const auto anyShared = [&] {
            return std::any_of(grams.korean.begin(), grams.korean.end(),
                               [&](GramSet::Code g) { return !planIndex_.korean(g).empty(); }) ||
                   std::any_of(grams.english.begin(), grams.english.end(),
                               [&](GramSet::Code g) { return !planIndex_.english(g).empty(); });
        };
        grams.held = mostlyInPlanLine(grams.korean, settings_.koreanLeast, true, anyShared) ||
                     mostlyInPlanLine(grams.english, settings_.englishLeast, false, anyShared);
        grams.judgedIn = replans_;
    }
    return grams.held;
}

// Builds a candidate from the lines that can tell it apart from the plan, or none when too few
// remain. Lines that are too short or already held by the plan are left out.
std::optional<WorshipUnplanned::Candidate> WorshipUnplanned::candidate(
    std::string key, std::string title, Kind kind, const std::vector<const std::vector<LyricPair>*>& groups,
    bool section, const std::vector<LyricPair>* order) const {
    // Positions count every line, including the ones left out below, so a line's number is its
    // place in the whole song or section. They follow `order` when it is given, else the groups as
    // written.
    std::vector<const LyricPair*> positions;
    if (order) {
        for (const auto& pair : *order) positions.push_back(&pair);
    } else {
        for (const auto* group : groups) {
            for (const auto& pair : *group) positions.push_back(&pair);
        }
    }
    std::vector<const LyricPair*> kept;
    std::vector<Line> lines;
    for (const auto* group : groups) {
        for (const auto& pair : *group) {
            const PairGrams& grams = gramsOf(pair);
            if (!grams.usable || heldByPlan(pair)) continue;
            // A repeated line counts once; otherwise a refrain alone could make up the number of
            // different lines needed.
            if (std::any_of(kept.begin(), kept.end(), [&](const LyricPair* k) { return *k == pair; })) continue;
            kept.push_back(&pair);
            const auto at =
                std::find_if(positions.begin(), positions.end(), [&](const LyricPair* p) { return *p == pair; });
            // The first place of the line is taken: in the order A B A C, A gets 0 and C gets 3. A
            // line that the order does not contain gets 0, the start.
            lines.push_back(Line{grams.korean, grams.english,
                                 at == positions.end() ? 0 : static_cast<int>(at - positions.begin())});
        }
    }
    const int count = static_cast<int>(lines.size());
    int need = 0;
    if (section) {
        // A short section may be asked for fewer lines than settings_.lines, down to sectionLeast,
        // while a whole song must have the full number. With lines at 3 and sectionLeast at 2, two
        // remaining lines make a section that needs both, but no song.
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
    // Makes all stored heldByPlan() verdicts stale at once. The plan's lines, index and hit counts
    // below must be rebuilt before the first candidate is made, since candidate() asks
    // heldByPlan().
    ++replans_;
    planGrams_.clear();
    planLines_.clear();
    for (const auto& song : plan_.songs) {
        for (const auto& line : song.lines()) {
            planLines_.emplace_back(koreanGrams(line.pair.korean), englishGrams(line.pair.english));
        }
    }
    {
        std::vector<const GramSet*> korean, english;
        for (const auto& [k, e] : planLines_) {
            korean.push_back(&k);
            english.push_back(&e);
        }
        planIndex_.build(korean, english);
    }
    planHits_.assign(planLines_.size(), {0, 0});
    planTouched_.clear();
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
            // The key is built from the title key and section name in the same form as for library
            // sections below, so a dismissal holds for the section whichever source it comes from.
            add(candidate("section:" + titleKey(song.title) + "|" + section.name, section.name + " of " + song.title,
                          SectionOf{static_cast<int>(i), section}, {&section.pairs}, true, nullptr));
        }
    }
    // Library songs, and the library's sections of planned songs.
    for (std::size_t e = 0; e < library_.size(); ++e) {
        const auto& entry = library_[e];
        const auto& parsed = entry.parsed;
        const std::string& key = libraryKeys_[e];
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
                    // For a section of a planned song, a single usable line held by the plan is
                    // enough to drop it. Whole songs are judged by share instead, further down.
                    if (heldByPlan(pair)) {
                        anyHeld = true;
                        break;
                    }
                }
                if (!anyUsable || anyHeld) continue;
                const bool named = std::any_of(p.sections.begin(), p.sections.end(),
                                               [&](const WorshipSection& own) { return own.name == s.name; });
                // The label marks a library section whose name the planned song also uses, so the
                // two can be told apart. It goes into the section itself; the key and title keep
                // the plain name.
                const std::string label = named ? s.name + " (library)" : s.name;
                std::string sectionKey = "section:" + titleKey(p.title) + "|" + s.name;
                // The plan's own sections were added first and win over a library section with the
                // same key, which keeps keys unique among these sections.
                if (std::any_of(made.begin(), made.end(), [&](const Candidate& c) { return c.key == sectionKey; })) {
                    continue;
                }
                add(candidate(std::move(sectionKey), s.name + " of " + p.title,
                              SectionOf{i, WorshipSection{label, s.pairs}}, {&s.pairs}, true, nullptr));
            }
            continue;
        }
        std::vector<const std::vector<LyricPair>*> written;
        std::size_t usableCount = 0;
        std::size_t heldCount = 0;
        for (const auto& s : parsed.sections) {
            written.push_back(&s.pairs);
            for (const auto& pair : s.pairs) {
                if (!usable(pair)) continue;
                ++usableCount;
                if (heldByPlan(pair)) ++heldCount;
            }
        }
        // A library song under another title is dropped when enough of its usable lines are in the
        // plan: 3 of 4 held is 0.75, which drops it at a planShare of 0.5. Repeated lines count
        // each time they are written.
        if (usableCount > 0 &&
            static_cast<double>(heldCount) / static_cast<double>(usableCount) >= settings_.planShare) {
            continue;
        }
        add(candidate("song:" + key, entry.song.title, entry.song, written, false, &librarySung_[e]));
    }
    candidates_ = std::move(made);
    lineAt_.clear();
    {
        std::vector<const GramSet*> korean, english;
        for (std::size_t c = 0; c < candidates_.size(); ++c) {
            const auto& lines = candidates_[c].lines;
            for (std::size_t l = 0; l < lines.size(); ++l) {
                // Must be filled in the same order as the two gram lists: the index returns a
                // running line number, and lineAt_ turns it back into candidate and line.
                lineAt_.emplace_back(static_cast<int>(c), static_cast<int>(l));
                korean.push_back(&lines[l].korean);
                english.push_back(&lines[l].english);
            }
        }
        index_.build(korean, english);
    }
    koreanNeed_.clear();
    englishNeed_.clear();
    for (const auto& [c, l] : lineAt_) {
        const Line& line = candidates_[static_cast<std::size_t>(c)].lines[static_cast<std::size_t>(l)];
        // Worked out once here so that hear() compares whole numbers. A line too short in a
        // language gets one more than its size, which its hits cannot reach.
        koreanNeed_.push_back(fewestShared(line.korean.size(), settings_.koreanLeast, settings_.lineShare));
        englishNeed_.push_back(fewestShared(line.english.size(), settings_.englishLeast, settings_.lineShare));
    }
    koreanHits_.assign(lineAt_.size(), 0);
    englishHits_.assign(lineAt_.size(), 0);
    // Its keys are indexes into the old candidates and would point at the wrong ones now. The
    // window times in usable_ and planHeld_ stay, so candidates start from nothing against a count
    // that includes earlier windows.
    held_.clear();
    // A pending suggestion survives a new plan as long as its key is still among the candidates.
    if (pending_ && std::none_of(candidates_.begin(), candidates_.end(),
                                 [&](const Candidate& c) { return c.key == pending_->key; })) {
        pending_.reset();
    }
}

// Entries exactly at `before` stay. A candidate's list may end up empty without leaving held_, so
// readers have to check for that.
void WorshipUnplanned::prune(double before) {
    const auto old = [&](double t) { return t < before; };
    std::erase_if(usable_, old);
    std::erase_if(planHeld_, old);
    for (auto& [c, entries] : held_) std::erase_if(entries, [&](const Entry& e) { return e.t < before; });
}

// The share of recent usable windows that held at least one of the candidate's lines: 3 of 4 gives
// 0.75.
double WorshipUnplanned::confidence(int candidate) const {
    if (usable_.empty()) return 0;
    const auto found = held_.find(candidate);
    const double entries = found == held_.end() ? 0.0 : static_cast<double>(found->second.size());
    return std::min(1.0, entries / static_cast<double>(usable_.size()));
}

// Takes in one window and returns an event when a suggestion is raised or expires. A window with
// no usable words adds no evidence but still runs the checks below, so a pending suggestion can
// expire during silence.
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
    // Pruning comes first, so that the counts compared below cover the same span in usable_,
    // planHeld_ and held_.
    prune(t - settings_.span);
    if (!k.empty() || !e.empty()) {
        usable_.push_back(t);
        if (holdsPlanLine(k, e)) planHeld_.push_back(t);
        for (const auto g : k) {
            for (const int number : index_.korean(g)) ++koreanHits_[static_cast<std::size_t>(number)];
        }
        for (const auto g : e) {
            for (const int number : index_.english(g)) ++englishHits_[static_cast<std::size_t>(number)];
        }
        // A pass over every line is cheaper than keeping a list of the lines touched.
        std::map<int, std::set<int>> matched;
        for (std::size_t number = 0; number < lineAt_.size(); ++number) {
            const int heardKorean = koreanHits_[number], heardEnglish = englishHits_[number];
            // The first test matters when a need is 0: without it, lines sharing nothing with the
            // window would match.
            if ((heardKorean > 0 || heardEnglish > 0) &&
                (heardKorean >= koreanNeed_[number] || heardEnglish >= englishNeed_[number])) {
                const auto [c, l] = lineAt_[number];
                matched[c].insert(l);
            }
        }
        // The counts must be zero again before the next window, or hits from separate windows
        // would add up.
        std::fill(koreanHits_.begin(), koreanHits_.end(), 0);
        std::fill(englishHits_.begin(), englishHits_.end(), 0);
        for (auto& [c, lines] : matched) held_[c].push_back(Entry{t, std::move(lines)});
    }
    // Gives the earliest place among the lines matched in one window: lines at 7 and 4 give 4.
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
    // While a suggestion is pending no other is raised. One matching line in this window is enough
    // to keep it alive, and its line and confidence then follow the singing.
    if (pending_) {
        const auto found = std::find_if(candidates_.begin(), candidates_.end(),
                                        [&](const Candidate& c) { return c.key == pending_->key; });
        if (found == candidates_.end()) return std::nullopt;
        const int c = static_cast<int>(found - candidates_.begin());
        const auto list = held_.find(c);
        // The newest entry carries this window's own time if the candidate matched just now, so
        // comparing the doubles exactly is sound.
        if (list != held_.end() && !list->second.empty() && list->second.back().t == t) {
            pending_->lastHeard = t;
            pending_->line = smallestFirst(c, list->second.back().lines);
            pending_->confidence = confidence(c);
            return std::nullopt;
        }
        // Expiry does not dismiss the key, so the same candidate can be raised again from a later
        // window.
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
        // A candidate must be heard in this very window to be raised, not just earlier in the
        // span.
        if (entries.empty() || entries.back().t != t) continue;
        std::map<int, int> times;
        for (const auto& entry : entries) {
            for (const int l : entry.lines) ++times[l];
        }
        const int heard = static_cast<int>(std::count_if(
            times.begin(), times.end(), [&](const auto& kv) { return kv.second >= settings_.windowsPerLine; }));
        if (heard < candidate.need) continue;
        // The candidate must have been heard in more windows than the plan's own lines were, so a
        // few shared phrases do not outweigh singing that follows the plan.
        if (entries.size() <= planHeld_.size()) continue;
        if (!best || heard > bestHeard || (heard == bestHeard && entries.size() > bestEntries)) {
            best = c;
            bestHeard = heard;
            bestEntries = entries.size();
        }
    }
    if (!best) return std::nullopt;
    const auto& chosen = candidates_[static_cast<std::size_t>(*best)];
    Suggestion suggestion{chosen.key,
                          chosen.title,
                          chosen.kind,
                          confidence(*best),
                          smallestFirst(*best, held_[*best].back().lines),
                          bestHeard,
                          t,
                          t};
    // The pending suggestion and the event are separate copies; later updates to pending_ do not
    // reach an event already returned.
    pending_ = suggestion;
    return Event{Event::Type::raised, suggestion};
}

// Dismissed keys are added to, not replaced, and still apply after a replan. A pending suggestion
// among them goes away without an expired event.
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

// Listed in the same order as candidateKeys(), so the two can be read side by side until the next
// replan().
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
    // Lines are stored from 0 and shown from 1.
    return "Worship " + clock + ": suggestion raised \u2014 " + s.title + " is not in the plan (" +
           (section ? "section not in the order" : "library song") + ", " + std::to_string(s.linesHeard) +
           " lines heard, " + std::to_string(percent) + "%), would start on line " + std::to_string(s.line + 1);
}

}  // namespace cantavo
