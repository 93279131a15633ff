// The unplanned-song detector in the controller: built off the main executor at utility priority,
// kept in step with the plan, fed every heard window, and the operator's answer to its suggestion.
#include <algorithm>

#include "core/Check.h"
#include "core/MainExecutor.h"
#include "core/SerialQueue.h"
#include "core/Text.h"
#include "worship/control/WorshipController.h"
#include "worship/songs/PastedSong.h"

namespace cantavo {

// Keeps a detector for songs outside the plan and carries out the operator's answer to what it
// suggests. rebuildUnplanned() sends the work to the build queue, swapUnplanned() installs the
// result back on the main executor, and until then heard windows pass the detector by.
// unplannedGeneration_ marks the newest request, so a result that comes late is thrown away.
// Accepting a suggestion edits the plan and shows the suggested line; dismissing one stores its
// key, which later builds carry along.
WorshipUnplanned::Settings WorshipController::unplannedSettings() {
    WorshipUnplanned::Settings settings;
    settings.lineShare = 0.6;
    settings.koreanLeast = 5;
    settings.englishLeast = 8;
    settings.windowsPerLine = 2;
    settings.lines = 4;
    settings.sectionLeast = 2;
    settings.span = 60.0;
    settings.expireAfter = 30.0;
    settings.planShare = 0.5;
    settings.minLogprob = -1.2f;
    return settings;
}

// Starts a new build and makes any earlier one outdated by raising the generation.
void WorshipController::rebuildUnplanned(const WorshipPlan& plan, LibrarySource library) {
    CANTAVO_ASSERT_ON(executor_);
    const int generation = ++unplannedGeneration_;
    auto dismissed = dismissedSuggestions_;
    // The detector in use becomes the base. If a second rebuild comes before the first is done,
    // unplanned_ is empty and the earlier base is kept.
    if (unplanned_) unplannedBase_ = std::move(unplanned_);
    unplanned_.reset();
    if (unplannedBuild_.valid()) unplannedBuild_.cancel();
    // A given library means building from scratch. Without one, a copy of the base is adapted to
    // the new plan, and unplannedBase_ stays for the next rebuild.
    std::optional<WorshipUnplanned> base = library ? std::nullopt : unplannedBase_;
    unplannedBuild_ = spawn(executor_, buildUnplanned(weak_from_this(), buildQueue_.get(), generation, plan,
                                                      std::move(base), std::move(library), std::move(dismissed)));
}

// The build lambda holds copies of its inputs, so it runs off the main executor without reading
// controller state. The controller is only looked up again once the result is back.
Task<void> WorshipController::buildUnplanned(std::weak_ptr<WorshipController> weak, SerialQueue* queue, int generation,
                                             WorshipPlan plan, std::optional<WorshipUnplanned> base,
                                             LibrarySource library, std::set<std::string> dismissed) {
    auto build = [plan, base, library, dismissed]() {
        // Adapting the base avoids reading the library again.
        if (base) {
            WorshipUnplanned detector = *base;
            detector.replan(plan);
            return detector;
        }
        const std::vector<LibrarySong> songs = library ? library() : std::vector<LibrarySong>();
        return WorshipUnplanned(unplannedSettings(), plan, songs, dismissed);
    };
    WorshipUnplanned built = co_await onQueue(*queue, build);
    if (auto self = weak.lock()) self->swapUnplanned(std::move(built), generation);
}

// Installs a finished detector and returns true, or returns false and changes nothing if a newer
// build was requested or the plan is no longer the one it was built for.
bool WorshipController::swapUnplanned(WorshipUnplanned detector, int generation) {
    CANTAVO_ASSERT_ON(executor_);
    if (generation != unplannedGeneration_) return false;
    if (!plan_ || detector.plan() != *plan_) return false;
    // A key dismissed while the build ran stays dismissed.
    detector.dismissAlso(dismissedSuggestions_);
    unplanned_ = std::move(detector);
    // A copy stays behind as the base for the next change of plan.
    unplannedBase_ = unplanned_;
    unplannedBuild_ = TaskHandle<void>();
    const auto& pending = unplanned_->pending();
    // A suggestion on offer stays only if the new detector has one pending under the same key.
    if (suggestion_ && (!pending || pending->key != suggestion_->key)) {
        assign(suggestion_, std::optional<WorshipUnplanned::Suggestion>());
    }
    return true;
}

// Cancelling may come too late for a build that is already finishing; the raised generation makes
// swapUnplanned() refuse its result.
void WorshipController::dropUnplanned() {
    ++unplannedGeneration_;
    if (unplannedBuild_.valid()) unplannedBuild_.cancel();
    unplannedBuild_ = TaskHandle<void>();
    unplanned_.reset();
    unplannedBase_.reset();
}

// Without a detector the window is skipped, not queued. A raised event puts its suggestion on
// offer, and any other event takes the current one away.
void WorshipController::hearUnplanned(const HeardWindow& window) {
    if (!unplanned_) return;
    if (auto event = unplanned_->hear(window)) {
        log(WorshipUnplanned::logLine(*event, clockText(window.known)));
        if (event->type == WorshipUnplanned::Event::Type::raised) {
            assign(suggestion_, std::optional(event->suggestion));
        } else {
            assign(suggestion_, std::optional<WorshipUnplanned::Suggestion>());
        }
        return;
    }
    // Without an event, a pending suggestion that differs from the one on offer replaces it.
    if (const auto& pending = unplanned_->pending(); pending && pending != suggestion_) assign(suggestion_, pending);
}

// Adds the suggested section or song and shows the suggested line. If the addition fails, the
// suggestion stays on offer.
WorshipController::AddSongResult WorshipController::acceptSuggestion(const SavePlan& save) {
    CANTAVO_ASSERT_ON(executor_);
    if (!suggestion_ || !plan_) return AddSongResult::noPlan();
    // Copied, because suggestion_ is cleared before the final log entry uses it.
    const WorshipUnplanned::Suggestion accepted = *suggestion_;
    Position target;
    if (const auto* section = std::get_if<WorshipUnplanned::SectionOf>(&accepted.kind)) {
        auto changed = adding(section->section, section->song, *plan_);
        if (!changed) return AddSongResult::noLyrics();
        const int first = changed->second;
        auto kept = std::move(follower_);
        setPlan(changed->first);
        // The index is one past the last song: a section adds no song, so no song number has to
        // move up.
        follower_ = kept ? std::optional(kept->moved(*plan_, static_cast<int>(plan_->songs.size()))) : std::nullopt;
        if (save) save(*plan_);
        rewriteSessionPlan("section");
        lastScreen_.reset();
        const int pairs = static_cast<int>(section->section.pairs.size());
        logOperator("added the section " + section->section.name + " to " +
                    plan_->songs[static_cast<std::size_t>(section->song)].title + ", lines " +
                    std::to_string(first + 1) + "\u2013" + std::to_string(first + pairs));
        target = Position{section->song, first + std::min(pairs - 1, accepted.line)};
    } else {
        const auto& song = std::get<LibrarySong>(accepted.kind);
        // Not shown by addSong(), which would go to the song's first line; the suggested line is
        // shown below instead.
        const auto result = addSong(song, false, save);
        if (result.kind != AddSongResult::Kind::added) return result;
        const int lines = static_cast<int>(plan_->songs[static_cast<std::size_t>(result.index)].lines().size());
        target = Position{result.index, std::min(lines - 1, accepted.line)};
    }
    assign(suggestion_, std::optional<WorshipUnplanned::Suggestion>());
    show(target, "added suggestion");
    noteSuggestion("added", accepted, target.song, target.line);
    return AddSongResult::added(target.song);
}

// The key goes into the lasting set and into the current detector. If a build is running and there
// is no detector, swapUnplanned() applies the set to the new one.
void WorshipController::dismissSuggestion() {
    CANTAVO_ASSERT_ON(executor_);
    if (!suggestion_) return;
    const WorshipUnplanned::Suggestion dismissed = *suggestion_;
    dismissedSuggestions_.insert(dismissed.key);
    if (unplanned_) unplanned_->dismissAlso({dismissed.key});
    assign(suggestion_, std::optional<WorshipUnplanned::Suggestion>());
    noteSuggestion("dismissed", dismissed);
}

void WorshipController::noteSuggestion(const std::string& word, const WorshipUnplanned::Suggestion& suggestion,
                                       std::optional<int> song, std::optional<int> line) {
    // The age is never negative: raised at 100 with the clock at 130.4 reads "30 s", and a
    // suggestion dated after the clock reads "0 s".
    const std::string after = text::format("%.0f s after it was raised", std::max(0.0, clock_ - suggestion.at));
    if (word == "added") {
        const int songs = plan_ ? static_cast<int>(plan_->songs.size()) : 0;
        log(prefix() + "suggestion added \u2014 operator added " + suggestion.title + " (song " +
            std::to_string(song.value_or(0) + 1) + " of " + std::to_string(songs) + "), shown from line " +
            std::to_string(line.value_or(0) + 1) + ", " + after);
    } else if (word == "dismissed") {
        log(prefix() + "suggestion dismissed \u2014 " + suggestion.title + ", " + after +
            "; not suggested again this service");
    } else {
        log(prefix() + "suggestion " + word + " \u2014 " + suggestion.title + ", " + after);
    }
}

}  // namespace cantavo
