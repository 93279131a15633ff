/*
 * Turns a diarizer's segments into answers about who spoke when. heard replaces the segment list
 * and advances the sample clock; learn adds up settled speaking time, from which roles picks
 * interpreter and preacher, and voice judges a stretch by those roles. turns and isClean work on
 * the segments themselves, while record and language use a separate list of recent notes. The
 * static overloads compute on plain values and take no lock. lock_ is not recursive, so code
 * holding it must not call shares or currentRoles.
 */
#include "engines/SpeakerTimeline.h"

#include <algorithm>

#include "core/Text.h"
#include "platform/speech/SpeechRuntime.h"

namespace cantavo {
namespace {

constexpr double kSampleRate = 16000;
constexpr double kRoleSeconds = 10;        // spoken before a speaker can take a role
constexpr double kInterpreterEnglish = 5;  // in the interpreter's language before the role is given
constexpr double kDecideShare = 0.8;
constexpr double kShortTurn = 1.0;
// How far another speaker may reach into either end of a clean turn, and how far its end may pass
// the settled time.
constexpr double kCleanMargin = 0.2;
constexpr std::size_t kNotes = 6;

}  // namespace

SpeakerTimeline::SpeakerTimeline(Push push) : push_(std::move(push)) {}

SpeakerTimeline::Maker SpeakerTimeline::sessions(std::shared_ptr<DiarizerModel> diarizer) {
    // The maker keeps the diarizer alive, and each timeline's push function keeps its own session
    // alive.
    return [diarizer] {
        std::shared_ptr<DiarizerSession> session = diarizer->makeSession();
        return std::make_shared<SpeakerTimeline>([session](const std::vector<float>& samples) {
            std::vector<Segment> out;
            try {
                for (const auto& s : session->push(samples)) {
                    out.push_back(Segment{static_cast<double>(s.start), static_cast<double>(s.end), s.speaker});
                }
            } catch (const std::exception&) {
                // Judge operations must not fail, so the exception ends here; heard then stores
                // this empty list in place of the earlier one.
                return std::vector<Segment>{};
            }
            return out;
        });
    };
}

// The caller holds lock_. After 80,000 samples this is 5 - 1.04 = 3.96 s; it is negative until
// 1.04 s have been heard.
double SpeakerTimeline::settledLocked() const {
    return static_cast<double>(samples_) / kSampleRate - kUnsettledSeconds;
}

void SpeakerTimeline::heard(const std::vector<float>& samples) {
    // The push runs before the lock is taken, so readers need not wait for the diarizer. Clock and
    // segments then change together, which keeps the settled time in step with the list.
    auto segments = push_(samples);
    std::lock_guard guard(lock_);
    samples_ += static_cast<long long>(samples.size());
    segments_ = std::move(segments);
}

double SpeakerTimeline::position() const {
    std::lock_guard guard(lock_);
    return static_cast<double>(samples_) / kSampleRate;
}

// Adds up each speaker's overlap with the settled part of the stretch. For 2 to 6 s with 5 s
// settled, a segment 1-4 gives its speaker 2 s and a segment 3-7 gives its speaker 2 s; time
// spoken at once counts for both.
std::map<int, double> SpeakerTimeline::shares(double from, double to) const {
    std::lock_guard guard(lock_);
    std::map<int, double> out;
    const double limit = std::min(to, settledLocked());
    if (from >= limit) return out;
    for (const auto& s : segments_) {
        if (s.end > from && s.start < limit) out[s.speaker] += std::min(s.end, limit) - std::max(s.start, from);
    }
    return out;
}

std::optional<SpeakerTimeline::Roles> SpeakerTimeline::currentRoles() const {
    std::lock_guard guard(lock_);
    return roles(spoken_, english_);
}

bool SpeakerTimeline::isReady() const { return currentRoles().has_value(); }

void SpeakerTimeline::learn(double from, double to, const std::vector<float>&, bool interpreterLanguage) {
    // shares takes lock_ itself, so it must run before the guard below. Time not yet settled is
    // left out of the totals.
    auto spans = shares(from, to);
    std::lock_guard guard(lock_);
    for (const auto& [speaker, seconds] : spans) {
        spoken_[speaker] += seconds;
        if (interpreterLanguage) english_[speaker] += seconds;
    }
}

std::optional<SpeakerTimeline::Voice> SpeakerTimeline::voice(double from, double to, const std::vector<float>&) {
    auto known = currentRoles();
    if (!known) {
        std::lock_guard guard(lock_);
        ++counts_.notReady;
        return std::nullopt;
    }
    // The length is that of the whole stretch, unsettled tail included, so a very recent stretch
    // may stay undecided for lack of settled speech.
    auto result = decide(shares(from, to), to - from, *known);
    std::lock_guard guard(lock_);
    if (!result) ++counts_.unsure;
    else if (*result == Voice::preacher) ++counts_.preacher;
    else ++counts_.interpreter;
    return result;
}

std::optional<std::vector<SpeakerTimeline::Segment>> SpeakerTimeline::turns(double from, double to) const {
    std::vector<Segment> segments;
    double settled;
    {
        // Segments and settled time are copied under one lock so that they belong together; the
        // computation then runs without it.
        std::lock_guard guard(lock_);
        segments = segments_;
        settled = settledLocked();
    }
    return turns(std::move(segments), from, to, settled);
}

bool SpeakerTimeline::isClean(const Segment& turn) const {
    std::vector<Segment> segments;
    double settled;
    {
        std::lock_guard guard(lock_);
        segments = segments_;
        settled = settledLocked();
    }
    return isClean(turn, segments, settled);
}

std::optional<SpeakerTimeline::Voice> SpeakerTimeline::language(int speaker) const {
    std::lock_guard guard(lock_);
    auto it = recent_.find(speaker);
    // A speaker without notes gets an empty list, which is undecided.
    return language(it == recent_.end() ? std::vector<bool>{} : it->second);
}

void SpeakerTimeline::record(int speaker, bool korean) {
    std::lock_guard guard(lock_);
    auto& notes = recent_[speaker];
    notes.push_back(korean);
    // Drops the oldest note, so the verdict follows the speaker's latest six.
    if (notes.size() > kNotes) notes.erase(notes.begin());
}

std::string SpeakerTimeline::summary() const {
    std::lock_guard guard(lock_);
    std::string out = "speakers: ";
    bool first = true;
    for (const auto& [speaker, seconds] : spoken_) {
        auto english = english_.find(speaker);
        out += (first ? "" : ", ") + text::format("speaker %d %.0f s (%.0f s English)", speaker, seconds,
                                                  english == english_.end() ? 0.0 : english->second);
        first = false;
    }
    out += "; interpreter ";
    auto known = roles(spoken_, english_);
    out += known ? "speaker " + std::to_string(known->interpreter) : "not known";
    out += "; lines: " + std::to_string(counts_.preacher) + " preacher, " + std::to_string(counts_.interpreter) +
           " interpreter, " + std::to_string(counts_.unsure) + " unsure, " + std::to_string(counts_.notReady) +
           " before ready";
    return out;
}

// Compares the two speakers who spoke longest, each for at least 10 s; the one with the larger
// English share is the interpreter. With 60 s (3 s English) and 40 s (30 s English) the shares are
// 0.05 and 0.75, so the second is. Roles are recomputed from the totals at each call and may
// change as more is learned.
std::optional<SpeakerTimeline::Roles> SpeakerTimeline::roles(const std::map<int, double>& spoken,
                                                             const std::map<int, double>& english) {
    std::vector<std::pair<int, double>> candidates;
    for (const auto& [speaker, seconds] : spoken) {
        if (seconds >= kRoleSeconds) candidates.emplace_back(speaker, seconds);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (candidates.size() < 2) return std::nullopt;
    if (english.empty()) return std::nullopt;
    auto englishOf = [&](int speaker) {
        auto it = english.find(speaker);
        return it == english.end() ? 0.0 : it->second;
    };
    auto share = [&](const std::pair<int, double>& c) { return englishOf(c.first) / c.second; };
    const auto& a = candidates[0];
    const auto& b = candidates[1];
    const auto& interpreter = share(b) <= share(a) ? a : b;
    // Compares addresses: `interpreter` refers to one of the two candidates, so the preacher is
    // the other.
    const auto& preacher = &interpreter == &a ? b : a;
    auto englishSeconds = english.find(interpreter.first);
    if (englishSeconds == english.end() || englishSeconds->second < kInterpreterEnglish) return std::nullopt;
    // Equal shares tell the two apart no better than chance, so no role is given.
    if (!(share(interpreter) > share(preacher))) return std::nullopt;
    return Roles{interpreter.first, preacher.first};
}

std::optional<SpeakerTimeline::Voice> SpeakerTimeline::decide(const std::map<int, double>& shares, double length,
                                                              const Roles& roles) {
    double total = 0;
    for (const auto& [speaker, seconds] : shares) total += seconds;
    // A 1 s stretch needs 0.5 s of attributed speech, and one of 1.4 s or more needs 0.7 s. The
    // zero test matters for an empty stretch: 0 >= 0.8 * 0 would otherwise name the interpreter.
    if (total < std::min(0.5 * length, 0.7) || total <= 0) return std::nullopt;
    auto shareOf = [&](int speaker) {
        auto it = shares.find(speaker);
        return it == shares.end() ? 0.0 : it->second;
    };
    // The total includes speakers without a role, so their speech can also leave the stretch
    // undecided: of 2 s, one role must hold 1.6 s.
    if (shareOf(roles.interpreter) >= kDecideShare * total) return Voice::interpreter;
    if (shareOf(roles.preacher) >= kDecideShare * total) return Voice::preacher;
    return std::nullopt;
}

// Cuts a stretch into turns that cover it without gaps: clip and merge segments, fold turns under
// 1 s into a neighbour, then close the gaps. With 0 to 10 s all settled, speaker 1 at 0.5-4,
// speaker 2 at 4.2-4.8 and speaker 1 at 5-9 end as one turn of speaker 1 from 0 to 10.
std::optional<std::vector<SpeakerTimeline::Segment>> SpeakerTimeline::turns(std::vector<Segment> segments, double from,
                                                                            double to, double confirmedUntil) {
    std::stable_sort(segments.begin(), segments.end(),
                     [](const Segment& a, const Segment& b) { return a.start < b.start; });
    const double limit = std::min(confirmedUntil, to);
    std::vector<Segment> turns;
    for (const auto& s : segments) {
        if (!(s.end > from && s.start < limit)) continue;
        Segment clipped{std::max(s.start, from), std::min(s.end, limit), s.speaker};
        if (!turns.empty() && turns.back().speaker == clipped.speaker) {
            turns.back().end = std::max(turns.back().end, clipped.end);
            continue;
        }
        // Where speakers overlap, the later start wins: 0-5 and 4-8 become 0-4 and 4-8.
        if (!turns.empty() && turns.back().end > clipped.start) turns.back().end = clipped.start;
        turns.push_back(clipped);
    }
    // Two speakers starting together leave the first with no length after the trim above.
    std::erase_if(turns, [](const Segment& t) { return t.start >= t.end; });
    if (turns.empty()) return std::nullopt;

    auto length = [](const Segment& t) { return t.end - t.start; };
    while (true) {
        // The shortest turn goes first, the earlier one on a tie. Each pass removes at least one
        // turn, so the loop ends, and a lone turn stays however short it is.
        std::optional<std::size_t> shortest;
        for (std::size_t i = 0; i < turns.size(); ++i) {
            if (length(turns[i]) < kShortTurn && (!shortest || length(turns[i]) < length(turns[*shortest])))
                shortest = i;
        }
        if (!shortest || turns.size() < 2) break;
        const std::size_t i = *shortest;
        std::size_t neighbour;
        if (i == 0) neighbour = 1;
        else if (i == turns.size() - 1) neighbour = i - 1;
        else neighbour = length(turns[i + 1]) > length(turns[i - 1]) ? i + 1 : i - 1;
        turns[neighbour].start = std::min(turns[neighbour].start, turns[i].start);
        turns[neighbour].end = std::max(turns[neighbour].end, turns[i].end);
        turns.erase(turns.begin() + static_cast<std::ptrdiff_t>(i));
        // The fold can bring two turns of one speaker side by side, so they are joined before
        // lengths are measured again.
        std::vector<Segment> joined;
        for (const auto& t : turns) {
            if (!joined.empty() && joined.back().speaker == t.speaker) joined.back().end = t.end;
            else joined.push_back(t);
        }
        turns = std::move(joined);
    }
    for (std::size_t i = 0; i + 1 < turns.size(); ++i) {
        // Neighbours meet halfway across a pause: 0-4 and 5-9 meet at 4.5.
        const double middle = (turns[i].end + turns[i + 1].start) / 2;
        turns[i].end = middle;
        turns[i + 1].start = middle;
    }
    // The outer turns take the silence at the edges and any unsettled tail, so the result spans
    // exactly the stretch asked for.
    turns.front().start = from;
    turns.back().end = to;
    return turns;
}

bool SpeakerTimeline::isClean(const Segment& turn, const std::vector<Segment>& segments, double confirmedUntil) {
    if (turn.end > confirmedUntil + kCleanMargin) return false;
    if (segments.empty()) return true;
    // For a turn 2-5, another speaker at 4.9-6 is tolerated, since 4.9 is not before 4.8, but one
    // at 4.5-6 is not.
    return std::none_of(segments.begin(), segments.end(), [&](const Segment& s) {
        return s.speaker != turn.speaker && s.start < turn.end - kCleanMargin && s.end > turn.start + kCleanMargin;
    });
}

std::optional<SpeakerTimeline::Voice> SpeakerTimeline::language(const std::vector<bool>& notes) {
    // Three or four notes must all agree; of six, five are enough, as 5/6 is 0.83 while 4/6 is
    // only 0.67.
    if (notes.size() < 3) return std::nullopt;
    const double share =
        static_cast<double>(std::count(notes.begin(), notes.end(), true)) / static_cast<double>(notes.size());
    if (share >= kDecideShare) return Voice::interpreter;
    if (share <= 1 - kDecideShare) return Voice::preacher;
    return std::nullopt;
}

}  // namespace cantavo
