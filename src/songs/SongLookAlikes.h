#pragma once
// Lines of a song that begin alike and are sung one right after the other: the worship follower
// cannot tell them apart until it hears the words in which they differ, so the slide may change
// late there. Found with the follower's own look-alike rule and its default tuning, and told in two
// forms: a note for the operator in the Songs window and a session-log line for each planned song
// when worship starts.
//
// Everything here runs on the main executor.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/BoundThread.h"
#include "worship/following/WorshipFollower.h"
#include "worship/songs/WorshipPlan.h"

namespace cantavo::SongLookAlikes {

// One sung line's look-alikes as the follower finds them: the indexes of the song's other lines
// that begin like it, and how many words of its own it has beside them.
struct LineAlikes {
    std::vector<int> others{};
    int ownWords = 0;
    bool operator==(const LineAlikes&) const = default;
};

// What the notes ask of the worship follower.
class Follower {
public:
    virtual ~Follower() = default;
    // The look-alikes of every expanded line of the song (WorshipSong::lines(), same order), as a
    // follower built for a plan of this one song finds them.
    virtual std::vector<LineAlikes> lookAlikeLines(const WorshipSong& song) const = 0;
    // How much of the opening of `a`'s Korean text is found in the opening of `b`'s, 0 to 1 (the
    // follower's cover of the heads of pairs holding only the Korean texts).
    virtual double koreanOpeningCover(const LyricPair& a, const LyricPair& b) const = 0;
    // The least cover, both ways, of two openings that begin alike.
    virtual double lookAlikeOpening() const = 0;
};

// The worship follower's own look-alike rule with the given tuning (its defaults unless told
// otherwise): a follower is built for a plan of the one song at each question and dropped after it.
class FollowerRule : public Follower {
public:
    FollowerRule() = default;
    explicit FollowerRule(WorshipFollower::Settings settings) : settings_(settings) {}

    std::vector<LineAlikes> lookAlikeLines(const WorshipSong& song) const override;
    double koreanOpeningCover(const LyricPair& a, const LyricPair& b) const override;
    double lookAlikeOpening() const override { return settings_.lookAlikeOpening; }

private:
    WorshipFollower::Settings settings_{};
};

// The groups of lines that begin alike, as indexes of the song's expanded lines: each line stands
// for the first line sung with its texts; members ascending, groups by their first member.
std::vector<std::vector<int>> planned(const WorshipSong& song, const Follower& follower);
// The same groups, each line given as its slide.
std::vector<std::vector<LyricPair>> groups(const WorshipSong& song, const Follower& follower);
// What the note shows of one line of its group: its words in the language that tells it apart,
// cut after the words it shares with the others and a few more.
std::string shown(const LyricPair& pair, const std::vector<LyricPair>& group, const Follower& follower);
// "Lines that begin alike: “…”, “…”; “…”. The slide may change late here; watch these lines.";
// nothing without groups.
std::optional<std::string> note(const std::vector<std::vector<LyricPair>>& groups, const Follower& follower);
std::optional<std::string> noteFor(const WorshipSong& song, const Follower& follower);
// With the follower's default tuning, as the Songs window and its import ask.
std::optional<std::string> noteFor(const WorshipSong& song);
// "Worship song 2, <title>: lines that begin alike, the slide may change late: V1-1 V1-2; C-1 C-2",
// `number` counting the plan's songs from 1; nothing for a song without such lines.
std::optional<std::string> logLine(const WorshipSong& song, std::int64_t number, const Follower& follower);
// With the follower's default tuning, as the worship start asks for each planned song.
std::optional<std::string> logLine(const WorshipSong& song, std::int64_t number);

// The notes already made, by lyrics and order: the Songs window asks again at every redraw, and
// building a follower for a song is too slow for that. One lives as long as the application.
class Known {
public:
    // The memo starts again from empty when it holds more than this many notes as a new one comes.
    static constexpr std::size_t kLimit = 400;

    // With the follower's default tuning.
    Known();
    explicit Known(const Follower& follower) : follower_(follower) {}

    // The note of the song that the lyrics and the order text make.
    std::optional<std::string> note(std::string_view lyrics, std::string_view order);
    std::size_t size() const { return known_.size(); }

private:
    BoundThread thread_;
    const Follower& follower_;
    std::unordered_map<std::string, std::optional<std::string>> known_;
};

}  // namespace cantavo::SongLookAlikes
