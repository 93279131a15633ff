#pragma once
// The song follower: from the heard windows alone it decides which lyric line of which planned song
// is being sung and what the displays show. It is built once for a plan, then the worship
// controller appends every decoded window, steps it every half second with the audio time and
// tells it of the operator's own moves. It never aligns words: a line is a few sets of letter
// grams (its opening, its ending, its whole text), and a stretch of heard audio is the same kind of
// sets taken from the recogniser's text.
//
// A plain value on the main actor: the controller owns the one live copy and replaces it when the
// plan changes. Times are seconds of worship audio, never wall-clock time.
#include <compare>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "worship/following/HeardWindow.h"
#include "worship/following/LetterGrams.h"
#include "worship/songs/WorshipPlan.h"

namespace cantavo {

class WorshipFollower {
public:
    // A place in the plan: a song index and a line index in that song's expanded lines (so a
    // chorus sung twice has two positions), both from 0.
    struct Position {
        int song = 0;
        int line = 0;
        auto operator<=>(const Position&) const = default;
    };

    // Korean letter pairs and English letter triples of some text.
    struct Head {
        GramSet korean{};
        GramSet english{};

        Head() = default;
        Head(GramSet koreanGrams, GramSet englishGrams)
            : korean(std::move(koreanGrams)), english(std::move(englishGrams)) {}
        // A line's opening: the pairs of its first `letters` Hangul syllables, the triples of its
        // first max(2, letters / 2) English words.
        Head(const LyricPair& pair, int letters);
        // What follows the opening: the next `letters` syllables, the next max(2, letters / 2) words.
        static Head after(const LyricPair& pair, int letters);

        bool operator==(const Head&) const = default;
        auto operator<=>(const Head&) const = default;
    };

    // Why the position last changed.
    struct Reason {
        enum class Kind { next, jump, byOperator };
        Kind kind = Kind::next;
        double score = 0;  // the next line's cover, or the winning candidate's score; 0 for the operator

        static Reason next(double score) { return {Kind::next, score}; }
        static Reason jump(double score) { return {Kind::jump, score}; }
        static Reason byOperator() { return {Kind::byOperator, 0}; }
        bool operator==(const Reason&) const = default;
    };

    // A song heard outside the current song: held while only the recent windows show it, then
    // taken when the follower moves into it, or dropped.
    struct Held {
        Position position;  // the best line seen
        double r = 0;       // its score
        bool operator==(const Held&) const = default;
    };
    struct Taken {
        Position position;
        double after = 0;  // seconds since the song was first held
        bool operator==(const Taken&) const = default;
    };
    struct Dropped {
        int song = 0;
        double after = 0;
        bool byOperator = false;  // the operator placed a line; else the sightings ran out
        bool operator==(const Dropped&) const = default;
    };
    using HoldEvent = std::variant<Held, Taken, Dropped>;

    // A sighting of a line in another song that the long windows do not show yet.
    struct FirstLook {
        double at = 0;     // when it was noted
        double known = 0;  // the newest `known` among the recent windows then (`at` when there were none)
        double r = 0;      // the line's score then
        double bar = 0;    // the bar it had to pass
        bool operator==(const FirstLook&) const = default;
    };

    // A held song: when the hold began and the `known` of the sighting that began it.
    struct HoldStart {
        double at = 0;
        double known = 0;
        bool operator==(const HoldStart&) const = default;
    };

    // The lines of a song that begin like one of its lines, and how many own words tell it apart.
    struct LookAlikeLine {
        std::vector<int> others;
        int ownWords = 0;
        bool operator==(const LookAlikeLine&) const = default;
    };

    // The follower's tuning. The controller always uses the defaults; the song library's tool for
    // lines that begin alike builds its own.
    struct Settings {
        double next = 0.4;             // least cover of the next line's head for stepping to it
        double jump = 0.6;             // least score of a jump to a section start; brings the display back
        double span = 5.0;             // seconds of windows that count as recent
        int head = 8;                  // Hangul letters of a head and a tail (English: max(2, head / 2) words)
        int advance = 1;               // lines the display runs ahead of the sung line
        float minLogprob = -1.2f;      // least average log probability of a decode that counts
        double minimumHold = 2.0;      // seconds a line stays before any move of the follower's own
        double repeatHold = 6.0;       // seconds before stepping onto a next line that opens the same way
        double margin = 0.2;           // how far the current line's cover may exceed the next line's
        double blankAfter = 45.0;      // seconds without the song being sung before the follower rests
        double singing = 0.5;          // least cover of a head for its line to count as sung
        double jumpInside = 0.8;       // least score of a jump to a line inside a section
        int longLine = 14;             // more Hangul letters than this make a line long
        int longWords = 10;            // more English words than this make a line long
        double tail = 0.7;             // least cover of a long line's tail for running ahead
        double unlistedAfter = 10.0;   // seconds of singing matching no line before `unlisted`
        double talkBlank = 8.0;        // seconds of talk before the follower rests; 0 or less: no talk rule
        int talkLetters = 16;          // least Hangul letters of talk (English: max(2, talkLetters / 2) words)
        double talkGap = 6.0;          // a longer quiet ends a stretch of talk
        double ownWords = 0.6;         // share of a head inside the current line's words that makes it no jump
        double ownQuiet = 0.15;        // most cover the current line's other grams keep for such a next line
        double nearest = 0.05;         // candidates this near the best are decided by plan distance
        double songPenalty = 0.2;      // taken from every candidate in another song
        double operatorLeft = 0.0;     // seconds the pair the operator left is not jumped to
        double afterShared = 0.0;      // above 0: a shared opening also needs what follows it heard
        bool afterSharedInside = true;  // apply `afterShared` inside sections too
        double languageHold = 0.0;     // seconds in a song before `listeningSong` follows it
        bool sectionAgain = false;     // judge the current line on the newest window before its section again
        int shortWords = 3;            // longer windows must show candidates in other songs; below 1: off
        double confirmWithin = 3.0;    // seconds a first look waits for a newer window
        bool confirmWhileBlank = false;  // the long-window test also while resting
        double lookAlike = 0.2;          // a look-alike this near makes a line alike; negative: off
        double lookAlikeOpening = 0.5;   // least head cover both ways for two lines to be look-alikes
        int lookAlikeWords = 1;          // own words heard for a look-alike line to be clear
        bool lookAlikeNext = false;      // look-alike tests also for the next line and for coming back
        bool lookAlikeNextWait = true;   // a young current line's look-alike next line needs its own grams
        double lookAlikeNextOwn = 0.5;   // least cover of those own grams
        int lookAlikeOrder = 2;          // own words a look-alike of the next line needs to compete; below 1: off
        double lookAlikeOrderHeard = 0.3;  // least cover of the next line's head for that rule

        bool operator==(const Settings&) const = default;
    };

    // An empty plan, the default settings.
    WorshipFollower();
    explicit WorshipFollower(WorshipPlan plan);
    WorshipFollower(WorshipPlan plan, Settings settings);

    // Letters and grams.
    // The text's Hangul syllables, in order.
    static Letters hangul(std::string_view text);
    // The text lower-cased, then only its letters a to z, in order (neighbouring words run together).
    static Letters englishLetters(std::string_view text);
    // The English letter triples of a text.
    static GramSet triples(std::string_view text);
    // The runs of n consecutive letters of a letter list (Hangul syllables with n up to 2, letters
    // a to z with n up to 6); none when there are fewer than n letters.
    static GramSet grams(const Letters& letters, int n);
    // How much of `a` (the line or word looked for) is found in `b` (what was heard or compared
    // with): the larger share of the two languages, a language with no grams in `a` giving 0.
    static double cover(const Head& a, const Head& b);
    // Whether a decode is a repetition loop: 8 or more words, fewer than 40 % of them distinct.
    static bool looped(std::string_view text);
    // Whether a line is long: more than `longLine` syllables or more than `longWords` words.
    static bool isLong(const LyricPair& pair, const Settings& settings);
    // A long line's ending, unless it repeats its opening.
    static std::optional<Head> tail(const LyricPair& pair, const Settings& settings);

    // Heard windows. The controller appends every window it receives, in arrival order, before the
    // next step.
    void append(const HeardWindow& window);
    // The grams of the windows whose text counts: a decode sure enough, no loop, and more than
    // 2 × longer syllables (Korean) or more than `longer` words (English).
    Head heard(const std::vector<HeardWindow>& windows, int longer) const;
    // Whether the windows show some line of the plan being sung.
    bool matchesLine(const std::vector<HeardWindow>& windows) const;
    // Whether a window is talk: substantial text in a language that matches no line of the plan.
    bool talks(const HeardWindow& window) const;

    // Decides the line being sung and what to show at audio time `now`; returns shown().
    std::optional<Position> step(double now);

    // The operator put this line on screen: the follower takes it and holds still on it. A
    // position outside the plan is a caller's fault and changes nothing.
    void set(Position shown, double now);
    // A follower for this plan with one song inserted at `index`, following the same line with
    // the same timers and pending holds.
    WorshipFollower moved(const WorshipPlan& plan, int index) const;
    // Per line of the song: the lines that begin like it and how many own words it has.
    std::vector<LookAlikeLine> lookAlikeLines(int song) const;

    // The position to display: none when there is none or while resting; the line ahead while
    // running ahead, capped at the song's last line.
    std::optional<Position> shown() const;
    // The hold events since the last call.
    std::vector<HoldEvent> takeHoldEvents();

    // Whether a position names a line of the plan.
    bool isInPlan(Position position) const;

    // What was built for the plan.
    const WorshipPlan& plan() const { return plan_; }
    const Settings& settings() const { return settings_; }
    const std::vector<std::vector<WorshipLine>>& lines() const { return lines_; }
    const std::vector<std::vector<Head>>& heads() const { return heads_; }
    const std::vector<std::vector<std::optional<Head>>>& tails() const { return tails_; }
    const std::vector<std::vector<int>>& sectionStarts() const { return sectionStarts_; }
    const std::vector<std::vector<Head>>& lineWords() const { return lineWords_; }
    const std::vector<std::vector<std::optional<Head>>>& afterOpening() const { return afterOpening_; }
    const std::vector<std::vector<std::vector<int>>>& lookAlikes() const { return lookAlikes_; }
    const std::vector<std::vector<std::vector<Head>>>& distinctWords() const { return distinctWords_; }

    // What the follower has heard and decided.
    const std::vector<HeardWindow>& windows() const { return windows_; }
    const std::optional<LyricPair>& leftPair() const { return leftPair_; }
    double leftAt() const { return leftAt_; }
    std::optional<int> listeningSong() const { return listeningSong_; }
    double songSince() const { return songSince_; }
    const std::map<Position, FirstLook>& firstLooks() const { return firstLooks_; }
    const std::vector<HoldEvent>& holdEvents() const { return holdEvents_; }
    const std::map<int, HoldStart>& holdLog() const { return holdLog_; }
    std::optional<Position> position() const { return position_; }
    std::optional<Reason> lastReason() const { return lastReason_; }
    double since() const { return since_; }
    double lastSung() const { return lastSung_; }
    bool resting() const { return resting_; }
    bool singingNow() const { return singingNow_; }
    bool heldBack() const { return heldBack_; }
    bool ahead() const { return ahead_; }
    double aheadAt() const { return aheadAt_; }
    bool returned() const { return returned_; }
    std::optional<double> unlistedSince() const { return unlistedSince_; }
    bool unlisted() const { return unlisted_; }
    bool restingOnTalk() const { return restingOnTalk_; }
    std::optional<double> talkFrom() const { return talkFrom_; }
    double talkLast() const { return talkLast_; }
    double stepped() const { return stepped_; }

private:
    class Step;

    // A window's text as the follower reads it, worked out once when it arrives.
    struct ReadWindow {
        Letters hangul;
        bool koreanLooped = false;
        std::vector<Letters> englishWords;  // the letters of each word between single spaces
        std::size_t englishWhitespaceWords = 0;
        bool englishLooped = false;
    };
    static ReadWindow read(const HeardWindow& window);
    bool koreanCounts(const HeardWindow& window, const ReadWindow& read) const;
    bool englishCounts(const HeardWindow& window, const ReadWindow& read) const;
    Head heardRead(const std::vector<std::pair<const HeardWindow*, const ReadWindow*>>& windows, int longer) const;
    bool matchesHeard(const Head& heard) const;
    bool talksRead(const HeardWindow& window, const ReadWindow& read) const;
    void noteHolds(double now);

    void build();
    std::size_t lineCount(int song) const { return lines_[static_cast<std::size_t>(song)].size(); }

    static constexpr double kNever = -std::numeric_limits<double>::infinity();

    // Built for the plan.
    WorshipPlan plan_;
    Settings settings_;
    std::vector<std::vector<WorshipLine>> lines_;
    std::vector<std::vector<Head>> heads_;
    std::vector<std::vector<std::optional<Head>>> tails_;
    std::vector<std::vector<int>> sectionStarts_;
    std::vector<std::vector<Head>> lineWords_;
    std::vector<std::vector<std::optional<Head>>> afterOpening_;
    std::vector<std::vector<std::vector<int>>> lookAlikes_;
    std::vector<std::vector<std::vector<Head>>> distinctWords_;
    // Lines with equal pairs share a pair number, lines with equal heads a head number, so that the
    // step compares numbers; whether each line starts a section.
    std::vector<std::vector<int>> pairNumbers_;
    std::vector<std::vector<int>> headNumbers_;
    std::vector<std::vector<bool>> startsSection_;
    std::vector<std::vector<bool>> longLines_;
    // Where each song's lines begin in one list of all the plan's lines.
    std::vector<std::size_t> lineOffsets_;

    // State.
    std::optional<LyricPair> leftPair_;
    double leftAt_ = kNever;
    std::optional<int> listeningSong_;
    double songSince_ = 0;
    std::vector<HeardWindow> windows_;
    std::vector<ReadWindow> readWindows_;  // one per window
    std::map<Position, FirstLook> firstLooks_;
    std::vector<HoldEvent> holdEvents_;
    std::map<int, HoldStart> holdLog_;
    std::optional<Position> position_;
    std::optional<Reason> lastReason_;
    double since_ = 0;
    double lastSung_ = kNever;
    bool resting_ = false;
    bool singingNow_ = false;
    bool heldBack_ = false;
    bool ahead_ = false;
    double aheadAt_ = 0;
    bool returned_ = false;
    std::optional<double> unlistedSince_;
    bool unlisted_ = false;
    bool restingOnTalk_ = false;
    std::optional<double> talkFrom_;
    double talkLast_ = kNever;
    double stepped_ = kNever;
};

}  // namespace cantavo

template <>
struct std::hash<cantavo::WorshipFollower::Position> {
    std::size_t operator()(const cantavo::WorshipFollower::Position& p) const noexcept {
        return std::hash<long long>{}((static_cast<long long>(p.song) << 32) ^ static_cast<unsigned>(p.line));
    }
};
