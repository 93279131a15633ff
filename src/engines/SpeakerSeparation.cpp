/*
 * Gives each run that wants one a speaker timeline, from a diarizer loaded on first use. beginRun
 * either makes the timeline with the stored maker or spawns loadJob, which stores the maker and
 * fills in the timeline later. Both work on one State behind its lock, and both make the timeline
 * with that lock released.
 */
#include "engines/SpeakerSeparation.h"

#include "engines/EngineLoader.h"
#include "engines/ErrorText.h"

namespace cantavo {
namespace {

Task<SpeakerTimeline::Maker> loadDiarizer(EngineLoader& loader) {
    auto diarizer = co_await loader.speakerSeparation([](const std::string&) {});
    co_return SpeakerTimeline::sessions(std::move(diarizer));
}

}  // namespace

SpeakerSeparation::SpeakerSeparation(MainExecutor& executor, Load load, DiagnosticLog log)
    : executor_(executor), load_(std::move(load)), log_(std::move(log)) {}

SpeakerSeparation::Load SpeakerSeparation::throughLoader(EngineLoader& loader) {
    // Holds the loader by reference, so the loader must outlive the returned function.
    return [&loader] { return loadDiarizer(loader); };
}

void SpeakerSeparation::beginRun(bool enabled) {
    SpeakerTimeline::Maker maker;
    {
        std::lock_guard guard(state_->lock);
        state_->wanted = enabled;
        state_->timeline = nullptr;
        if (!enabled) return;
        maker = state_->makeTimeline;
        if (!maker) {
            // The load under way reads `wanted` when it ends, so it serves this run too.
            if (state_->loading) return;
            state_->loading = true;
        }
    }
    if (maker) {
        std::shared_ptr<SpeakerTimeline> timeline;
        try {
            timeline = maker();
        } catch (const std::exception& e) {
            log_.error("Speaker separation unavailable, lines are told apart by language: " + errorText(e));
            return;
        }
        std::lock_guard guard(state_->lock);
        // Read again, because another beginRun may have cleared it while the lock was free.
        if (state_->wanted) state_->timeline = std::move(timeline);
        return;
    }
    // The job takes the shared state and copies, not `this`, so it needs no member of this object
    // later.
    spawn(executor_, loadJob(state_, load_, log_));
}

Task<void> SpeakerSeparation::loadJob(std::shared_ptr<State> state, Load load, DiagnosticLog log) {
    SpeakerTimeline::Maker maker;
    std::shared_ptr<SpeakerTimeline> timeline;
    std::string failure;
    try {
        maker = co_await load();
        timeline = maker();
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (!failure.empty()) {
        {
            std::lock_guard guard(state->lock);
            state->loading = false;
        }
        log.error("Speaker separation unavailable, lines are told apart by language: " + failure);
        co_return;
    }
    {
        std::lock_guard guard(state->lock);
        state->makeTimeline = std::move(maker);
        state->loading = false;
        // If the current run wants no timeline, only the maker is kept.
        if (state->wanted) state->timeline = std::move(timeline);
    }
    log.notice("Speaker separation ready: lines are split by voice");
}

std::shared_ptr<SpeakerTimeline> SpeakerSeparation::timeline() const {
    std::lock_guard guard(state_->lock);
    return state_->timeline;
}

}  // namespace cantavo
