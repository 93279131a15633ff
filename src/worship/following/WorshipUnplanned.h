#pragma once
// Notices that the congregation sings something the plan does not cover, a song of the group's
// library or a section of a planned song that its order leaves out, and offers it to the operator
// as one suggestion at a time. Candidate lines and plan lines are letter-gram sets indexed by gram
// once per replan, so that hearing a window costs only lookups of the grams heard; a line the plan
// already holds is never taken for an unplanned one. A plain value, without locks.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "worship/following/HeardWindow.h"
#include "worship/following/LetterGrams.h"
#include "worship/songs/LibrarySong.h"
#include "worship/songs/WorshipPlan.h"

namespace cantavo {

class WorshipUnplanned {
public:
    struct Settings {
        double lineShare = 0.6;   // share of a line's grams heard for a match; of a text for the plan to hold it
        int koreanLeast = 5;      // fewest Korean grams to judge in Korean
        int englishLeast = 8;     // fewest English grams to judge in English
        int windowsPerLine = 2;   // recent windows a line must be matched in to count as heard
        int lines = 4;            // lines a library song needs and must be heard in; most asked of a section
        int sectionLeast = 2;     // fewest lines a section must offer
        double span = 60;         // seconds of windows kept
        double expireAfter = 30;  // a raised suggestion lapses when unheard longer than this
        double planShare = 0.5;   // a library song mostly held by the plan is no candidate
        float minLogprob = -1.2f;
        bool operator==(const Settings&) const = default;
    };

    // What accepting a suggestion would add.
    struct SectionOf {
        int song = 0;  // index into the plan's songs
        WorshipSection section;
        bool operator==(const SectionOf&) const = default;
    };
    using Kind = std::variant<LibrarySong, SectionOf>;

    struct Suggestion {
        std::string key;    // "song:" + title key, or "section:" + title key + "|" + section name
        std::string title;  // shown to the operator
        Kind kind;
        double confidence = 0;  // share of the recent usable windows it accounts for
        int line = 0;           // where the singing would start
        int linesHeard = 0;
        double at = 0;  // audio seconds when raised
        double lastHeard = 0;
        bool operator==(const Suggestion&) const = default;
    };

    struct Event {
        enum class Type { raised, expired } type = Type::raised;
        Suggestion suggestion;
        bool operator==(const Event&) const = default;
    };

    struct LibraryEntry {
        LibrarySong song;
        WorshipSong parsed;
    };

    // The library songs parsed with the lyric reader; `replan` with the plan follows.
    WorshipUnplanned(Settings settings, WorshipPlan plan, const std::vector<LibrarySong>& library,
                     std::set<std::string> dismissed = {});

    // Makes the plan tables and the candidates for the plan, against the library.
    void replan(WorshipPlan plan);
    // One decoded window, in arrival order: the suggestion raised, the one that lapsed, or nothing.
    std::optional<Event> hear(const HeardWindow& window);
    // The operator dismissed these keys: never raised again; a pending one among them is dropped.
    void dismissAlso(const std::set<std::string>& keys);

    const std::optional<Suggestion>& pending() const { return pending_; }
    const Settings& settings() const { return settings_; }
    const WorshipPlan& plan() const { return plan_; }
    const std::set<std::string>& dismissed() const { return dismissed_; }
    // The keys of the candidates, in candidate-number order.
    std::vector<std::string> candidateKeys() const;
    // How many distinct lines each candidate must have heard, in candidate-number order.
    std::vector<int> candidateNeeds() const;

    // The session-log line of an event; the clock is the worship clock text of the window.
    static std::string logLine(const Event& event, const std::string& clock);
    // The title lower-cased, only its letters, combining marks and decimal digits kept.
    static std::string titleKey(std::string_view title);

private:
    struct Line {
        GramSet korean;
        GramSet english;
        int first = 0;  // where the line is first sung
    };
    struct Candidate {
        std::string key;
        std::string title;
        Kind kind;
        std::vector<Line> lines;
        int need = 0;
    };
    struct Entry {
        double t = 0;
        std::set<int> lines;
    };
    // A lyric pair's grams, made once; whether the plan holds it, judged once a replan.
    struct PairGrams {
        GramSet korean;
        GramSet english;
        bool usable = false;
        int judgedIn = -1;  // the replan that judged `held`
        bool held = false;
    };
    struct PairHash {
        std::size_t operator()(const LyricPair& pair) const;
    };
    using PairTable = std::unordered_map<LyricPair, PairGrams, PairHash>;

    // The numbers of the lines (plan lines, or candidate lines) holding each gram: the English
    // triples in a table by code, the Korean pairs found by code among the ones there are.
    class GramIndex {
    public:
        // Line n's grams are korean[n] and english[n].
        void build(const std::vector<const GramSet*>& korean, const std::vector<const GramSet*>& english);
        std::span<const int> korean(GramSet::Code code) const;
        std::span<const int> english(GramSet::Code code) const;

    private:
        std::vector<GramSet::Code> koreanCodes_;    // ascending
        std::vector<std::uint32_t> koreanOffsets_;  // code i: koreanLines_[offsets[i]] up to [offsets[i + 1]]
        std::vector<int> koreanLines_;
        std::vector<std::uint32_t> englishOffsets_;  // by code, as above
        std::vector<int> englishLines_;
    };

    static GramSet koreanGrams(const std::optional<std::string>& text);
    static GramSet englishGrams(const std::optional<std::string>& text);

    PairGrams& gramsOf(const LyricPair& pair) const;
    bool usable(const LyricPair& pair) const;

    // Whether the grams heard hold `lineShare` of some plan line's grams, in either language.
    bool holdsPlanLine(const GramSet& korean, const GramSet& english) const;
    // Whether some plan line holds `lineShare` of these grams of one language (none when fewer
    // than `least`); when that share is no gram at all, whether `anyShared`.
    bool mostlyInPlanLine(const GramSet& grams, int least, bool korean, const std::function<bool()>& anyShared) const;
    bool heldByPlan(const LyricPair& pair) const;
    std::optional<Candidate> candidate(std::string key, std::string title, Kind kind,
                                       const std::vector<const std::vector<LyricPair>*>& groups, bool section,
                                       const std::vector<LyricPair>* order) const;
    void prune(double before);
    double confidence(int candidate) const;

    Settings settings_;
    WorshipPlan plan_;
    std::vector<LibraryEntry> library_;
    // For each library song: its title key, and its pairs in sung order.
    std::vector<std::string> libraryKeys_;
    std::vector<std::vector<LyricPair>> librarySung_;
    // The library's pairs, and those only the plan has (made again at each replan).
    mutable PairTable libraryGrams_;
    mutable PairTable planGrams_;
    int replans_ = 0;
    std::vector<Candidate> candidates_;
    // Every candidate line by a number of its own, candidate by candidate, and the numbers of
    // the lines each gram is in.
    std::vector<std::pair<int, int>> lineAt_;
    GramIndex index_;
    // By line number: the Korean and the English grams a window shares with the line (back at
    // zero between windows), and how many of each make it a match (none: more than it has).
    std::vector<int> koreanHits_;
    std::vector<int> englishHits_;
    std::vector<int> koreanNeed_;
    std::vector<int> englishNeed_;
    // The same counts for the plan's lines, by plan line, and the lines counted in.
    mutable std::vector<std::pair<int, int>> planHits_;
    mutable std::vector<int> planTouched_;
    std::vector<std::pair<GramSet, GramSet>> planLines_;
    GramIndex planIndex_;
    std::map<int, std::vector<Entry>> held_;
    std::vector<double> usable_;
    std::vector<double> planHeld_;
    std::optional<Suggestion> pending_;
    std::set<std::string> dismissed_;
};

}  // namespace cantavo
