// What the operator does in worship mode: show a line, step, choose a cue, blank the screen, switch
// Follow the singing, add a slide or a library song, and the plan edits those use.
#include <algorithm>

#include "core/Check.h"
#include "core/MainExecutor.h"
#include "core/Text.h"
#include "worship/control/WorshipController.h"
#include "worship/songs/PastedSong.h"
#include "worship/songs/SongText.h"

namespace cantavo {
namespace {

// Turns an operator's choice into a position in the plan and puts it on screen. A chosen line goes
// through show(), which hands it to the follower or to manual_ depending on followsSinging_, lifts
// both kinds of blank, publishes and records. Plan edits never touch the plan in place: an
// adding() overload returns a changed copy or nothing, setPlan() takes it in, and then the plan is
// saved and the screen refreshed. Positions are zero-based song and line numbers, so they have to
// be checked or shifted whenever the plan changes.
int lineCount(const WorshipPlan& plan, int song) {
    // Indexes without a range check, so callers first make sure that song is a valid index into
    // the plan.
    return static_cast<int>(plan.songs[static_cast<std::size_t>(song)].lines().size());
}

// The lines of a typed text trimmed of spaces and tabs, empty ones dropped, joined by single spaces.
std::optional<std::string> clean(const std::string& typed) {
    // For example, "  a ", an empty line and "b" give "a b".
    std::string out;
    for (const auto& line : SongText::linesAtLineEnds(typed)) {
        const auto kept = text::trimmedBlanks(line);
        if (kept.empty()) continue;
        if (!out.empty()) out += " ";
        out += kept;
    }
    // Nothing left is reported as nullopt rather than "", which lets addSlide() refuse a slide
    // with neither language.
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace

// Just one of the two places is updated: with Follow the singing off, the follower keeps its own
// position and goes on deciding where it would be, while manual_ holds the operator's line.
void WorshipController::tellFollower(Position position) {
    if (followsSinging_) {
        if (follower_) follower_->set(position, clock_);
    } else {
        manual_ = position;
    }
}

void WorshipController::show(Position position, const std::string& why) {
    CANTAVO_ASSERT_ON(executor_);
    // A line the plan lacks (kept from before an edit) is dropped rather than indexed.
    if (plan_ && !inPlan(position)) return;
    tellFollower(position);
    // Both blanks go before publish(), since a line the operator asks for has to end a blank
    // screen as well as a cue that is waiting for singing.
    assign(operatorBlank_, false);
    assign(cueBlank_, std::optional<std::string>());
    publish();
    record(WorshipMove::By::byOperator, why, false);
}

// Steps by lines across song borders. With songs of 3 and 2 lines, +1 from {0, 2} gives 3, which
// is past song 0, so 3 is taken off and the result is {1, 0}; -1 from there gives -1, and adding
// song 0's 3 lines leads back to {0, 2}.
void WorshipController::move(int by) {
    if (!plan_ || plan_->songs.empty()) return;
    // The line on screen comes first; currentLine() serves when none is shown, and either one
    // counts only if the plan still has it.
    std::optional<Position> start = inPlan(shown_) ? shown_ : std::nullopt;
    if (!start) {
        auto line = currentLine();
        if (inPlan(line)) start = line;
    }
    Position from = start.value_or(Position{0, -1});
    int song = from.song;
    // Widened before adding, so a large step can't overflow int.
    long long e = static_cast<long long>(from.line) + by;
    const int last = static_cast<int>(plan_->songs.size()) - 1;
    // A song without lines takes nothing off and is passed over. Running past the last song leaves
    // the screen as it is.
    while (e >= lineCount(*plan_, song)) {
        if (song == last) return;
        e -= lineCount(*plan_, song);
        ++song;
    }
    while (e < 0 && song > 0) {
        --song;
        e += lineCount(*plan_, song);
    }
    // Still negative here means the step went before the first line of the plan; nothing moves.
    if (e < 0 || e >= lineCount(*plan_, song)) return;
    show(Position{song, static_cast<int>(e)}, by >= 1 ? "next" : "previous");
}

// Gives the next line in plan order, or nullopt after the last one. It doesn't need a valid
// position: a song number below zero starts the search at song 0.
std::optional<WorshipController::Position> WorshipController::lineAfter(Position position) const {
    if (!plan_) return std::nullopt;
    const int songs = static_cast<int>(plan_->songs.size());
    if (position.song >= 0 && position.song < songs && position.line + 1 < lineCount(*plan_, position.song)) {
        return Position{position.song, position.line + 1};
    }
    // Looks on past songs without lines, so the returned position can be indexed.
    for (int song = std::max(0, position.song + 1); song < songs; ++song) {
        if (lineCount(*plan_, song) > 0) return Position{song, 0};
    }
    return std::nullopt;
}

void WorshipController::choose(const WorshipSong::Cue& cue, int song) {
    if (!plan_ || song < 0 || song >= static_cast<int>(plan_->songs.size())) return;
    std::optional<Position> target;
    if (cue.before >= 0 && cue.before < lineCount(*plan_, song)) {
        target = Position{song, static_cast<int>(cue.before)};
    } else if (cue.before >= lineCount(*plan_, song) && song + 1 < static_cast<int>(plan_->songs.size()) &&
               lineCount(*plan_, song + 1) > 0) {
        target = Position{song + 1, 0};
    }
    if (target) tellFollower(*target);
    assign(operatorBlank_, false);
    assign(cueBlank_, std::optional<std::string>(cue.name));
    // advance() must first hear the singing pause before new singing lifts the cue, so singing
    // already under way when the cue is chosen doesn't end it at once.
    cueQuiet_ = false;
    publish();
    record(WorshipMove::By::byOperator, "cue", false);
    log(prefix() + "operator chose " + cue.name + " of " + plan_->songs[static_cast<std::size_t>(song)].title +
        " \u2192 blank until the singing starts, then " + describe(target));
}

// A cue blank is dealt with first: the toggle then means "show again" and leaves operatorBlank_
// alone. Without this, one press during a cue would lay a second blank over the first.
void WorshipController::toggleBlank() {
    if (cueBlank_) {
        assign(cueBlank_, std::optional<std::string>());
        publish();
        record(WorshipMove::By::byOperator, "show", false);
        logOperator("showed the lyrics again");
        return;
    }
    assign(operatorBlank_, !operatorBlank_);
    publish();
    record(WorshipMove::By::byOperator, operatorBlank_ ? "blank" : "show", false);
    logOperator(operatorBlank_ ? "blanked the screen" : "showed the lyrics again");
}

void WorshipController::setFollowsSinging(bool on) {
    CANTAVO_ASSERT_ON(executor_);
    if (on == followsSinging_) return;
    assign(followsSinging_, on);
    // While not listening, only the flag changes; there is no line to hand over.
    if (!isOn_) return;
    if (!on) {
        // The operator takes over from the line the follower shows, so switching off doesn't by
        // itself change the line.
        manual_ = follower_ ? follower_->shown() : std::nullopt;
    } else {
        // With no manual line to continue from, following begins anew; otherwise the follower is
        // moved to the operator's line, provided the plan still has it.
        if (!manual_) {
            follower_ = freshFollower();
        } else if (follower_ && inPlan(manual_)) {
            follower_->set(*manual_, clock_);
        }
        manual_.reset();
        // The pause is tracked only while following, so after switching on it has to be heard
        // again before a cue is lifted.
        cueQuiet_ = false;
    }
    publish();
    recordSwitch();
    log(prefix() + "operator turned Follow the singing " + (on ? "on" : "off") + " \u2192 shows " + describe(shown_) +
        (on ? "" : "; the app keeps listening and notes where it would go"));
}

// Keeps the session folder's copy equal to the edited plan. A failed write is only logged: the
// edit already stands in memory, and the service goes on.
void WorshipController::rewriteSessionPlan(const char* what) {
    if (!isOn_ || !folder_ || !plan_) return;
    try {
        files::writeAtomically(*folder_ / kPlanFile, plan_->json());
    } catch (const Error& error) {
        log(std::string("Worship: the plan with the new ") + what + " can't be kept in " +
            folder_->filename().string() + ": " + error.description());
    }
}

// Returns false, with the plan unchanged, when there is no plan, no text in either language, or no
// place to insert. One language is enough.
bool WorshipController::addSlide(const std::string& korean, const std::string& english) {
    CANTAVO_ASSERT_ON(executor_);
    const auto k = clean(korean);
    const auto e = clean(english);
    if (!plan_ || (!k && !e)) return false;
    std::optional<Position> anchor = shown_;
    // With nothing on screen, the slide goes after the place held by whoever leads: the follower's
    // position, or the operator's manual line.
    if (!anchor) anchor = followsSinging_ ? (follower_ ? follower_->position() : std::nullopt) : manual_;
    auto changed = adding(LyricPair{.korean = k, .english = e}, anchor, *plan_);
    if (!changed) return false;
    const Position added = changed->second;
    setPlan(changed->first);
    services_.savePlan(*plan_);
    rewriteSessionPlan("slide");
    // In this mode show() reaches only manual_, so the follower is moved here. Setting
    // shadowShown_ too keeps advance() from writing the same place as a fresh shadow move.
    if (!followsSinging_) {
        if (follower_) follower_->set(added, clock_);
        shadowShown_ = added;
        write(WorshipMove{clock_, added, slide(added), false, WorshipMove::By::shadow, "plan changed"});
    }
    lastScreen_.reset();
    // Comes after setPlan(), because show() drops a position that the current plan lacks.
    show(added, "added");
    logOperator("added a slide");
    return true;
}

// Inserts the song after the one in use, or at the end if no place is known. Lyrics that give no
// lines are refused before any state changes.
WorshipController::AddSongResult WorshipController::addSong(const LibrarySong& library, bool showNow,
                                                            const SavePlan& save) {
    CANTAVO_ASSERT_ON(executor_);
    if (!plan_) return AddSongResult::noPlan();
    const WorshipSong parsed = PastedSong::song(library.title, library.lyrics, library.order);
    if (parsed.lines().empty()) return AddSongResult::noLyrics();

    std::optional<int> anchor;
    if (inPlan(shown_)) anchor = shown_->song;
    else if (auto line = currentLine(); inPlan(line)) anchor = line->song;
    else if (follower_ && follower_->position()) anchor = follower_->position()->song;
    auto added = adding(parsed, anchor, *plan_);
    WorshipPlan changed = std::move(added.first);
    const int index = added.second;

    // Held across setPlan() and put back below with shifted song numbers, so the place reached
    // survives the edit.
    auto keptFollower = std::move(follower_);
    auto keptManual = manual_;
    auto keptShadow = shadowShown_;
    setPlan(changed);

    // The song went in before these lines' songs: their words stay, their song numbers move up.
    auto shifted = [index](std::optional<Position> p) {
        // With index 2, {1, 3} stays and {2, 0} becomes {3, 0}.
        if (p && p->song >= index) ++p->song;
        return p;
    };
    // Set elements can't be changed in place, so the shifted positions go into a new set.
    std::set<Position> lines;
    for (auto p : linesShown_) lines.insert(*shifted(p));
    linesShown_ = std::move(lines);
    manual_ = shifted(keptManual);
    shadowShown_ = shifted(keptShadow);
    follower_ = keptFollower ? std::optional(keptFollower->moved(*plan_, index)) : std::nullopt;

    if (!followsSinging_ && follower_ && follower_->shown()) {
        shadowShown_ = follower_->shown();
        write(WorshipMove{clock_, shadowShown_, slide(shadowShown_), false, WorshipMove::By::shadow, "plan changed"});
    }
    if (save) save(*plan_);
    rewriteSessionPlan("song");
    lastScreen_.reset();
    publish();
    record(WorshipMove::By::byOperator, "added song", true);
    if (showNow) show(Position{index, 0}, "added song");
    logOperator("added the song " + parsed.title + " as song " + std::to_string(index + 1) + " of " +
                std::to_string(plan_->songs.size()));
    return AddSongResult::added(index);
}

// The index is clamped: in a plan of 3 songs, after 1 gives 2, while after 7 or no anchor gives 3,
// the end.
std::pair<WorshipPlan, int> WorshipController::adding(const WorshipSong& song, std::optional<int> after,
                                                      const WorshipPlan& plan) {
    WorshipPlan changed = plan;
    const int count = static_cast<int>(changed.songs.size());
    const int index = after ? std::clamp(*after + 1, 0, count) : count;
    changed.songs.insert(changed.songs.begin() + index, song);
    return {std::move(changed), index};
}

// Inserts the pair into a section rather than a single line, so each repeat of that section gains
// it. Returns the new line's position, or nullopt if the anchor or its section can't be found;
// with no anchor it becomes the first line.
std::optional<std::pair<WorshipPlan, WorshipController::Position>> WorshipController::adding(
    const LyricPair& pair, std::optional<Position> after, const WorshipPlan& plan) {
    WorshipPlan changed = plan;
    if (!after) {
        if (changed.songs.empty()) return std::nullopt;
        auto& first = changed.songs.front();
        if (first.sections.empty()) {
            first.sections.push_back(WorshipSection{"Verse 1", {pair}});
            first.order = {"Verse 1"};
            return std::pair{std::move(changed), Position{0, 0}};
        }
        const std::string label = first.order.empty() ? first.sections.front().name : first.order.front();
        auto section = std::find_if(first.sections.begin(), first.sections.end(),
                                    [&](const WorshipSection& s) { return s.name == label; });
        if (section == first.sections.end()) return std::nullopt;
        section->pairs.insert(section->pairs.begin(), pair);
        return std::pair{std::move(changed), Position{0, 0}};
    }

    const auto [s, l] = *after;
    if (s < 0 || s >= static_cast<int>(changed.songs.size()) || l < 0) return std::nullopt;
    auto& song = changed.songs[static_cast<std::size_t>(s)];
    const auto places = song.places();
    if (l >= static_cast<int>(places.size())) return std::nullopt;
    const auto& place = places[static_cast<std::size_t>(l)];
    auto section = std::find_if(song.sections.begin(), song.sections.end(),
                                [&](const WorshipSection& x) { return x.name == place.section; });
    if (section == song.sections.end()) return std::nullopt;
    // Earlier rounds of the section each grow by one line, which pushes the new line further down.
    // With a 2-line section sung twice and l = 2, sameBefore is 2 and index 0, so repeats is 1 and
    // the new line is 2 + 1 + 1 = 4.
    long long sameBefore = 0;
    for (int i = 0; i < l; ++i) sameBefore += places[static_cast<std::size_t>(i)].section == place.section;
    // At least 1, as it divides below.
    const long long size = std::max<long long>(1, static_cast<long long>(section->pairs.size()));
    const long long repeats = std::max<long long>(0, sameBefore - place.index) / size;
    const auto at = std::min<std::size_t>(static_cast<std::size_t>(place.index) + 1, section->pairs.size());
    section->pairs.insert(section->pairs.begin() + static_cast<std::ptrdiff_t>(at), pair);
    if (song.cues) {
        for (auto& cue : *song.cues) {
            if (cue.before > l) ++cue.before;
        }
    }
    return std::pair{std::move(changed), Position{s, l + 1 + static_cast<int>(repeats)}};
}

// Appends the section to the end of the song's order and returns the zero-based line where it
// begins.
std::optional<std::pair<WorshipPlan, int>> WorshipController::adding(const WorshipSection& section, int song,
                                                                     const WorshipPlan& plan) {
    if (song < 0 || song >= static_cast<int>(plan.songs.size()) || section.pairs.empty()) return std::nullopt;
    WorshipPlan changed = plan;
    auto& target = changed.songs[static_cast<std::size_t>(song)];
    // Counted before the order grows: a song of 12 lines gives 12, the first line of the added
    // section.
    const int first = static_cast<int>(target.lines().size());
    auto same = std::find_if(target.sections.begin(), target.sections.end(),
                             [&](const WorshipSection& s) { return s.name == section.name; });
    if (same != target.sections.end()) {
        // The order refers to sections by name, so a different section under the same name can't
        // be added; an equal one is reused and only the order grows.
        if (!(*same == section)) return std::nullopt;
    } else {
        target.sections.push_back(section);
    }
    target.order.push_back(section.name);
    return std::pair{std::move(changed), first};
}

}  // namespace cantavo
