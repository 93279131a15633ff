// The step: from the windows of the last few seconds, whether the singers stay on the current line,
// go on to the next or are somewhere else (another line of the song, a section sung again,
// another song); then what the displays show: the sung line, a line ahead of it, or nothing
// during long silences and talk.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>

#include "worship/following/WorshipFollower.h"

namespace cantavo {

class WorshipFollower::Step {
public:
    Step(WorshipFollower& follower, double now) : f_(follower), s_(follower.settings_), time_(now) {}

    void run() {
        keepRecentWindows();
        hearRecentWindows();
        judgeNextLine();
        prepareLongWindows();
        findOrderNextLine();
        findJumpCandidates();
        f_.noteHolds(time_);
        confirmFirstLooks();
        preferNearest();
        judgeSectionAgain();
        decide();
        runAhead();
        judgeUnlisted();
        judgeSingingNow();
        judgeTalk();
        judgeResting();
    }

private:
    using Candidate = std::pair<Position, double>;
    using Windows = std::vector<std::pair<const HeardWindow*, const ReadWindow*>>;

    std::size_t at(int song, int line) const {
        return f_.lineOffsets_[static_cast<std::size_t>(song)] + static_cast<std::size_t>(line);
    }
    template <class Table>
    static decltype(auto) of(const Table& table, int song, int line) {
        return table[static_cast<std::size_t>(song)][static_cast<std::size_t>(line)];
    }
    const Head& head(int song, int line) const { return of(f_.heads_, song, line); }
    int pairNumber(int song, int line) const { return of(f_.pairNumbers_, song, line); }
    int headNumber(int song, int line) const { return of(f_.headNumbers_, song, line); }
    const std::vector<int>& lookAlikes(int song, int line) const { return of(f_.lookAlikes_, song, line); }
    int lineCount(int song) const { return static_cast<int>(f_.lineCount(song)); }

    // Helpers over what the recent windows let hear.

    double recall(const Head& h) const { return cover(h, heard_); }
    double headRecall(int song, int line) const { return headRecalls_[at(song, line)]; }

    // The head's cover in the newest n windows known after `after` (the time the current position
    // was set when none is given). The n windows are chosen before a language's decode is judged,
    // so a poor newest decode is not made up for by an older one.
    double now(const Head& h, int n, std::optional<double> after) const {
        const double from = after.value_or(f_.since_);
        std::vector<std::size_t> chosen;
        for (std::size_t w = 0; w < f_.windows_.size(); ++w) {
            const double known = f_.windows_[w].known;
            if (from < known && known <= time_) chosen.push_back(w);
        }
        if (chosen.size() > static_cast<std::size_t>(std::max(n, 0))) {
            chosen.erase(chosen.begin(), chosen.end() - std::max(n, 0));
        }
        const std::size_t letters = static_cast<std::size_t>(std::max<std::int64_t>(0, std::int64_t{s_.head} + 4));
        const std::size_t words = static_cast<std::size_t>(std::max(4, s_.head / 2 + 2));
        Letters korean;
        Letters english;
        for (std::size_t w : chosen) {
            const HeardWindow& window = f_.windows_[w];
            const ReadWindow& read = f_.readWindows_[w];
            if (f_.koreanCounts(window, read)) {
                korean += read.hangul.substr(read.hangul.size() - std::min(letters, read.hangul.size()));
            }
            if (f_.englishCounts(window, read)) {
                const std::size_t first = read.englishWords.size() - std::min(words, read.englishWords.size());
                for (std::size_t i = first; i < read.englishWords.size(); ++i) english += read.englishWords[i];
            }
        }
        return cover(h, Head(grams(korean, 2), grams(english, 3)));
    }

    // How many of the line's own words are heard whole.
    int ownHeard(int song, int line) const {
        int heardWords = 0;
        for (const Head& word : of(f_.distinctWords_, song, line)) heardWords += recall(word) >= 1 ? 1 : 0;
        return heardWords;
    }

    // Whether a line that begins like this one is heard about as well.
    bool alike(int song, int line) const {
        if (s_.lookAlike < 0) return false;
        const double own = headRecall(song, line);
        for (int other : lookAlikes(song, line)) {
            if (headRecall(song, other) >= own - s_.lookAlike) return true;
        }
        return false;
    }

    // Whether the line's own words tell it apart from the lines that begin like it.
    bool clear(int song, int line) const {
        const int heardWords = ownHeard(song, line);
        const int words = static_cast<int>(of(f_.distinctWords_, song, line).size());
        if (heardWords < (words > 0 ? std::min(words, s_.lookAlikeWords) : std::min(1, s_.lookAlikeWords))) {
            return false;
        }
        for (int other : lookAlikes(song, line)) {
            // A look-alike that is the line being sung does not compete.
            if (f_.position_ && pairNumber(song, other) == pairNumber(f_.position_->song, f_.position_->line)) {
                continue;
            }
            if (ownHeard(song, other) >= heardWords) return false;
        }
        return true;
    }

    void add(Position position, double score) {
        candidates_.emplace_back(position, score);
        if (!best_ ? score > 0 : score > best_->second) best_ = candidates_.back();
    }

    // The phases.

    void keepRecentWindows() {
        const double oldest = time_ - s_.span - 1;
        std::size_t kept = 0;
        for (std::size_t w = 0; w < f_.windows_.size(); ++w) {
            // A window with no time would never be recent: it goes with the old ones.
            const double known = f_.windows_[w].known;
            if (known < oldest || std::isnan(known)) continue;
            if (kept != w) {
                f_.windows_[kept] = std::move(f_.windows_[w]);
                f_.readWindows_[kept] = std::move(f_.readWindows_[w]);
            }
            ++kept;
        }
        f_.windows_.resize(kept);
        f_.readWindows_.resize(kept);
        for (std::size_t w = 0; w < f_.windows_.size(); ++w) {
            const double known = f_.windows_[w].known;
            if (time_ - s_.span <= known && known <= time_) recent_.emplace_back(&f_.windows_[w], &f_.readWindows_[w]);
        }
    }

    void hearRecentWindows() {
        heard_ = f_.heardRead(recent_, 0);
        headRecalls_.resize(f_.lineOffsets_.empty() ? 0 : f_.lineOffsets_.back() + f_.lines_.back().size());
        for (std::size_t s = 0; s < f_.heads_.size(); ++s) {
            for (std::size_t i = 0; i < f_.heads_[s].size(); ++i) {
                headRecalls_[f_.lineOffsets_[s] + i] = recall(f_.heads_[s][i]);
            }
        }
    }

    void judgeNextLine() {
        if (!f_.position_) return;
        const auto [s, i] = *f_.position_;
        l_ = headRecall(s, i);
        if (i + 1 >= lineCount(s)) return;
        g_ = headRecall(s, i + 1);
        const double age = time_ - f_.since_;
        if (headNumber(s, i + 1) == headNumber(s, i)) {
            // The line is sung again, or the next opens the same way: take it only once the current
            // line has had its time, but step past it to the first line that opens otherwise.
            if (g_ >= s_.next && age >= s_.repeatHold) {
                next_ = Candidate{{s, i + 1}, g_};
            } else {
                g_ = 0;
            }
            for (int j = i + 2; j < lineCount(s); ++j) {
                if (headNumber(s, j) == headNumber(s, i)) continue;
                const double r = headRecall(s, j);
                if (r >= s_.next && l_ <= r + s_.margin) {
                    next_ = Candidate{{s, j}, r};
                    g_ = r;
                }
                break;
            }
            return;
        }
        const Head& words = of(f_.lineWords_, s, i);
        const Head& nextHead = head(s, i + 1);
        bool c = l_ <= g_ + s_.margin;
        // When the next line opens with the current line's words, the rest of the current line must
        // have gone quiet.
        const bool opensInCurrent = cover(nextHead, words) >= s_.ownWords;
        if (opensInCurrent) {
            const Head rest(words.korean.without(nextHead.korean), words.english.without(nextHead.english));
            c = c && recall(rest) <= s_.ownQuiet;
        }
        const bool nextLooksAlike = contains(lookAlikes(s, i), i + 1);
        bool none = false;
        if (s_.lookAlikeNext && nextLooksAlike && alike(s, i + 1)) {
            if (!c) {
                none = true;
            } else {
                c = clear(s, i + 1);
            }
        }
        if (!none) {
            if (s_.lookAlikeNextWait && age < s_.repeatHold && (nextLooksAlike || opensInCurrent)) {
                const Head& nextWords = of(f_.lineWords_, s, i + 1);
                const Head own(nextWords.korean.without(words.korean), nextWords.english.without(words.english));
                const bool o = own.korean.empty() && own.english.empty() ? s_.lookAlikeNextOwn <= 0
                                                                         : recall(own) >= s_.lookAlikeNextOwn;
                if (o && g_ >= s_.next && c) next_ = Candidate{{s, i + 1}, g_};
            } else if (g_ >= s_.next && c) {
                next_ = Candidate{{s, i + 1}, g_};
            }
        }
        if (!next_) g_ = 0;
    }

    void prepareLongWindows() {
        for (auto look = f_.firstLooks_.begin(); look != f_.firstLooks_.end();) {
            const bool expired = time_ - look->second.at > s_.confirmWithin;
            const bool inCurrentSong = f_.position_ && look->first.song == f_.position_->song;
            look = expired || inCurrentSong ? f_.firstLooks_.erase(look) : std::next(look);
        }
        if (s_.shortWords >= 1 && f_.position_ && (!f_.resting_ || s_.confirmWhileBlank)) {
            longGrams_ = f_.heardRead(recent_, s_.shortWords);
        }
    }

    void findOrderNextLine() {
        if (!f_.position_ || s_.lookAlikeOrder < 1) return;
        const auto [s, i] = *f_.position_;
        if (i + 1 < lineCount(s) && !lookAlikes(s, i + 1).empty() && headRecall(s, i + 1) >= s_.lookAlikeOrderHeard) {
            orderNext_ = Position{s, i + 1};
        }
    }

    void findJumpCandidates() {
        const std::optional<Position> position = f_.position_;
        double newest = time_;
        if (!recent_.empty()) {
            newest = -std::numeric_limits<double>::infinity();
            for (const auto& [window, read] : recent_) newest = std::max(newest, window->known);
        }
        for (int j = 0; j < static_cast<int>(f_.lines_.size()); ++j) {
            const bool otherSong = !position || j != position->song;
            const double penalty = otherSong ? s_.songPenalty : 0.0;
            for (int k = 0; k < lineCount(j); ++k) {
                const bool sectionStart = of(f_.startsSection_, j, k);
                const double bar = sectionStart ? s_.jump : s_.jumpInside;
                // Every rule below only skips the line or lowers its score, so a line whose plain
                // score misses the bar needs no rule.
                if (headRecall(j, k) - penalty < bar) continue;
                if (const auto h = jumpScore(j, k, sectionStart)) {
                    if (longGrams_ && otherSong &&
                        cover(head(j, k), *longGrams_) - s_.songPenalty < bar) {
                        // Only the recent windows show it: noted, for a newer window to confirm.
                        f_.firstLooks_.try_emplace(Position{j, k}, FirstLook{time_, newest, *h, bar});
                        continue;
                    }
                    add({j, k}, *h);
                }
            }
        }
    }

    // The line's score as a jump target, or none when a rule rules it out or it misses its bar.
    std::optional<double> jumpScore(int j, int k, bool sectionStart) const {
        const std::optional<Position> position = f_.position_;
        const int s = position ? position->song : -1;
        const int i = position ? position->line : -1;
        // The current line and the next are the next-line judgement's.
        if (position && j == s && (k == i || k == i + 1)) return std::nullopt;
        // A line sung like the next-line candidate does not compete with it.
        if (next_ && pairNumber(j, k) == pairNumber(next_->first.song, next_->first.line)) return std::nullopt;
        bool ownWordsRules = true;
        if (position && s_.lookAlike >= 0 && j == s && contains(lookAlikes(s, k), i)) {
            // A line that begins like the current one is a target only once its own words are heard.
            if (!clear(s, k)) return std::nullopt;
            ownWordsRules = false;
        }
        if (ownWordsRules && position) {
            if (!sectionStart && headNumber(j, k) == headNumber(s, i)) return std::nullopt;
            if (cover(head(j, k), of(f_.lineWords_, s, i)) >= s_.ownWords) return std::nullopt;
        }
        if (f_.leftPair_ && time_ - f_.leftAt_ < s_.operatorLeft && of(f_.lines_, j, k).pair == *f_.leftPair_) {
            return std::nullopt;
        }
        if (s_.afterShared > 0 && (sectionStart || s_.afterSharedInside)) {
            const std::optional<Head>& after = of(f_.afterOpening_, j, k);
            if (after && recall(*after) < s_.afterShared) return std::nullopt;
        }
        if (alike(j, k) && !clear(j, k)) return std::nullopt;
        if (orderNext_ && j == s) {
            if (pairNumber(j, k) == pairNumber(orderNext_->song, orderNext_->line)) return std::nullopt;
            if (contains(lookAlikes(s, k), orderNext_->line)) {
                const int words = static_cast<int>(of(f_.distinctWords_, s, k).size());
                if (!(words > 0 && ownHeard(s, k) >= std::min(words, s_.lookAlikeOrder))) return std::nullopt;
            }
        }
        double h = headRecall(j, k);
        if (position && !sectionStart && i >= 1 && headNumber(j, k) == headNumber(s, i - 1)) {
            // It opens like the line before the current one: the newest window must still show it.
            if (f_.heldBack_) return std::nullopt;
            h = std::min(h, now(head(j, k), 1, std::nullopt));
        }
        if (!position || j != s) h -= s_.songPenalty;
        if (h < (sectionStart ? s_.jump : s_.jumpInside)) return std::nullopt;
        return h;
    }

    void confirmFirstLooks() {
        std::vector<std::optional<Head>> single(recent_.size());
        for (const auto& [position, look] : f_.firstLooks_) {
            const auto [j, k] = position;
            for (std::size_t w = 0; w < recent_.size(); ++w) {
                if (!(recent_[w].first->known > look.known)) continue;
                if (!single[w]) single[w] = f_.heardRead({recent_[w]}, 0);
                if (cover(head(j, k), *single[w]) - s_.songPenalty >= look.bar) {
                    add(position, look.r);
                    break;
                }
                if (k + 1 < lineCount(j) && cover(head(j, k + 1), *single[w]) >= s_.next) {
                    add({j, k + 1}, look.r);
                    break;
                }
            }
        }
    }

    void preferNearest() {
        if (s_.nearest < 0 || !best_ || !f_.position_) return;
        const int s = f_.position_->song;
        const int i = f_.position_->line;
        // Later in the song first, then earlier (or the line itself), then other songs.
        const auto key = [&](Position p) {
            if (p.song == s && p.line > i) return std::make_tuple(0, std::int64_t{p.line} - i);
            if (p.song == s) return std::make_tuple(1, std::int64_t{i} - p.line);
            return std::make_tuple(2, 1000 * std::abs(std::int64_t{p.song} - s) + p.line);
        };
        const double least = best_->second - s_.nearest;
        std::optional<Candidate> nearest;
        for (const Candidate& candidate : candidates_) {
            if (candidate.second < least) continue;
            if (!nearest || key(candidate.first) < key(nearest->first)) nearest = candidate;
        }
        best_ = nearest;
    }

    void judgeSectionAgain() {
        if (!s_.sectionAgain || !best_ || !f_.position_) return;
        const auto [s, i] = *f_.position_;
        if (best_->first.song != s) return;
        int start = -1;
        for (int line : f_.sectionStarts_[static_cast<std::size_t>(s)]) {
            if (line <= i) start = line;
        }
        if (best_->first.line == start && start < i) l_ = now(head(s, i), 1, time_ - s_.span);
    }

    void decide() {
        std::optional<Candidate> target;
        Reason reason;
        // 0.2 is a fixed distance, not the margin.
        if (best_ && l_ + 0.2 < best_->second && g_ < best_->second) {
            target = best_;
            reason = Reason::jump(best_->second);
        } else if (next_) {
            target = next_;
            reason = Reason::next(next_->second);
        }
        if (target && !(f_.position_ && time_ - f_.since_ < s_.minimumHold)) {
            const Position to = target->first;
            if (!f_.position_ || to.song != f_.position_->song) {
                if (const auto held = f_.holdLog_.find(to.song); held != f_.holdLog_.end()) {
                    f_.holdEvents_.emplace_back(Taken{to, time_ - held->second.at});
                    f_.holdLog_.erase(held);
                }
                f_.songSince_ = time_;
            }
            f_.position_ = to;
            f_.lastReason_ = reason;
            f_.since_ = time_;
            f_.heldBack_ = false;
            f_.ahead_ = false;
            f_.returned_ = false;
        }
        if (f_.position_ && (!f_.listeningSong_ || time_ - f_.songSince_ >= s_.languageHold)) {
            f_.listeningSong_ = f_.position_->song;
        }
    }

    void runAhead() {
        if (!f_.position_ || f_.heldBack_) return;
        const auto [s, i] = *f_.position_;
        const std::optional<Head>& ending = of(f_.tails_, s, i);
        if (f_.ahead_) {
            // The line's opening heard again after the display ran ahead brings it back, once.
            const double opening = now(head(s, i), 1, f_.aheadAt_);
            bool back = false;
            if (s_.lookAlikeNext && contains(lookAlikes(s, i), i + 1)) {
                back = now(head(s, i + 1), 1, f_.aheadAt_) >= opening - s_.lookAlike;
            }
            if (ending && opening >= s_.jump && !back) {
                f_.ahead_ = false;
                f_.returned_ = true;
            }
        } else if (!f_.returned_) {
            f_.ahead_ = ending ? now(*ending, 2, std::nullopt) >= s_.tail : !of(f_.longLines_, s, i);
            if (f_.ahead_) f_.aheadAt_ = time_;
        }
    }

    bool anyLineSung() const {
        return std::any_of(headRecalls_.begin(), headRecalls_.end(), [&](double r) { return r >= s_.singing; });
    }

    void judgeUnlisted() {
        if (heard_.korean.size() > 3 || heard_.english.size() >= 8) {
            if (anyLineSung()) {
                f_.unlistedSince_.reset();
                f_.unlisted_ = false;
            } else {
                if (!f_.unlistedSince_) f_.unlistedSince_ = time_;
                f_.unlisted_ = time_ - *f_.unlistedSince_ >= s_.unlistedAfter;
            }
        } else {
            f_.unlistedSince_.reset();
            f_.unlisted_ = false;
        }
    }

    void judgeSingingNow() {
        if (!f_.position_) {
            f_.singingNow_ = false;
            return;
        }
        const int s = f_.position_->song;
        f_.singingNow_ = false;
        for (int k = 0; k < lineCount(s); ++k) f_.singingNow_ = f_.singingNow_ || headRecall(s, k) >= s_.singing;
        if (f_.singingNow_) f_.lastSung_ = time_;
    }

    void judgeTalk() {
        if (s_.talkBlank <= 0) return;
        const bool anyLine = anyLineSung();
        for (const auto& [window, read] : recent_) {
            if (!(window->known > f_.stepped_) || !f_.talksRead(*window, *read)) continue;
            if (!f_.talkFrom_ || window->known - f_.talkLast_ > s_.talkGap) f_.talkFrom_ = window->known;
            f_.talkLast_ = window->known;
        }
        if (anyLine || time_ - f_.talkLast_ > s_.talkGap) f_.talkFrom_.reset();
        if (f_.singingNow_ || !f_.position_) {
            f_.restingOnTalk_ = false;
        } else if (f_.talkFrom_ && f_.talkLast_ - *f_.talkFrom_ >= s_.talkBlank && time_ - f_.lastSung_ >= s_.talkBlank) {
            f_.restingOnTalk_ = true;
        }
    }

    void judgeResting() {
        f_.stepped_ = time_;
        if (!f_.position_) {
            f_.resting_ = false;
        } else {
            f_.resting_ = time_ - f_.lastSung_ > s_.blankAfter || f_.restingOnTalk_;
        }
    }

    static bool contains(const std::vector<int>& list, int value) {
        return std::find(list.begin(), list.end(), value) != list.end();
    }

    WorshipFollower& f_;
    const Settings& s_;
    const double time_;

    Windows recent_;
    Head heard_;
    std::vector<double> headRecalls_;  // every line's head against heard_, in plan order
    double l_ = 0;                     // the current line's head heard
    double g_ = 0;                     // the next-line candidate's score
    std::optional<Candidate> next_;
    std::optional<Head> longGrams_;
    std::optional<Position> orderNext_;
    std::vector<Candidate> candidates_;
    std::optional<Candidate> best_;
};

std::optional<WorshipFollower::Position> WorshipFollower::step(double now) {
    Step(*this, now).run();
    return shown();
}

}  // namespace cantavo
