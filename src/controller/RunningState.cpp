// What hangs on a session starting and stopping (keeping the computer awake, the updaters, the
// send-logs question, the crash watch), the state a crashed session resumes from, and taking over
// launch options and a crash resume, with the start that follows them.
#include <unistd.h>

#include <cmath>

#include "audio/MediaPlayer.h"
#include "audio/YouTubeURL.h"
#include "controller/CantavoViewModel.h"
#include "controller/WorshipListening.h"
#include "core/Check.h"
#include "core/Settings.h"
#include "display/OverlayState.h"
#include "display/ProjectorState.h"
#include "launch/StayAwake.h"
#include "log/SessionLog.h"
#include "uploads/PrivacyAgreement.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;

constexpr Seconds kRefreshInterval{5};
constexpr Seconds kAutostartInterval{0.5};
// With a check at once and then one every 0.5 s, 1,800 checks span 1,799 pauses, or 899.5 s. The
// "15 minutes" in the autostart messages is written out there, so a change here or to the interval
// needs those texts changed too.
constexpr int kAutostartChecks = 1'800;
// Spans 29.5 s by the same count; the 240 checks below span 119.5 s.
constexpr int kRunningChecks = 60;
constexpr int kWorshipOnChecks = 240;
constexpr const char* kPrivacyKey = ::cantavo::PrivacyAgreement::kKey;
constexpr const char* kStayAwakeReason = "Cantavo is captioning";

std::string_view inputName(InputMode mode) {
    switch (mode) {
        case InputMode::microphone: return "Audio Input";
        case InputMode::youtube: return "YouTube";
        case InputMode::mediaFile: return "Media File";
    }
    return "Audio Input";
}

// What the autostart waits for, and what it found when it stopped waiting.
enum class Wait { ready, engines, privacy, playlist };

// Checks at once and then every 0.5 s, at most `checks` times, until `check` holds; then tells
// `done` whether it did. Ends quietly when the controller is gone or `check` answers none (an
// autostart that was replaced).
struct Poll : std::enable_shared_from_this<Poll> {
    PostBack::Handle main;
    // Checks still allowed, the one about to run included.
    int left = 0;
    std::function<std::optional<bool>()> check;
    std::function<void(bool)> done;

    static void start(PostBack::Handle main, int checks, std::function<std::optional<bool>()> check,
                      std::function<void(bool)> done) {
        // The poll must belong to a shared_ptr before run() is called, because run() uses
        // shared_from_this(). After start() returns, only the posted callback keeps it alive, so a
        // poll that posts no further check is freed.
        auto poll = std::make_shared<Poll>();
        poll->main = std::move(main);
        poll->left = checks;
        poll->check = std::move(check);
        poll->done = std::move(done);
        poll->run();
    }
    void run() {
        const auto found = check();
        // None means nobody is left to tell, so `done` is not called at all; a caller can't count
        // on it for cleanup.
        if (!found) return;
        // A check that holds ends the poll without using up a try. With `left` at 1, a failing
        // check brings it to 0 and `done(false)` follows at once, with no last pause.
        if (*found || --left <= 0) {
            done(*found);
            return;
        }
        main.postAfter(kAutostartInterval, [self = shared_from_this()] { self->run(); });
    }
};

}  // namespace

// ---- Running state

void CantavoViewModel::runningChanged() {
    CANTAVO_ASSERT_ON(executor_);
    // The previous value is kept so that the blocks below act only on a change. A call that finds
    // the state unchanged still tells the updaters and refreshes the stay-awake state, but neither
    // arms nor disarms the crash watch.
    const bool was = runningWas_;
    const bool running = isRunning_.get();
    runningWas_ = running;
    for (const auto& updater : context_.services.updaters) updater->sessionActive(running);
    updateStayAwake();
    if (running && !was) {
        context_.services.reminder->sessionStarted();
        if (auto* overlay = context_.surroundings.overlay; overlay && overlay->showsTestText()) {
            overlay->setShowsTestText(false);
        }
        log(windowPlacement());
        armCrashResume();
    }
    if (!running && was) {
        // The refresh is cancelled before the watch is disarmed, so no pending timer is left to
        // update a watch that is off.
        endCrashRefresh();
        context_.services.crashWatch->disarm();
        crashNotice_.set(std::nullopt);
    }
}

// Items left in the playlist count as work too: between two items no session runs, and the
// computer must not fall asleep in that gap.
void CantavoViewModel::updateStayAwake() {
    if (auto& stayAwake = context_.surroundings.stayAwake) {
        stayAwake->set(isRunning_.get() || !playlist_.get().empty(), kStayAwakeReason);
    }
}

std::string CantavoViewModel::windowPlacement() const {
    const auto& placement = context_.surroundings.windowPlacement;
    return placement ? placement() : "Displays: projector and overlay closed";
}

// ---- Crash watch

void CantavoViewModel::armCrashResume() {
    // One item of a playlist of two or more is not resumed after a crash.
    if (playlistCount_.get() > 1) return;
    // The watch gets a full state at once, so a crash within the first 5 s has something to resume
    // from.
    context_.services.crashWatch->arm(crashResumeState());
    // An earlier timer is cancelled first. Scheduling over it would overwrite its handle, and two
    // refresh chains would then run with only the newer one cancellable.
    endCrashRefresh();
    scheduleCrashRefresh();
}

// Every 5 s while the session runs; the watch writes the file only when more than the time changed.
void CantavoViewModel::scheduleCrashRefresh() {
    // Held weakly, so a pending refresh does not keep the controller alive.
    std::weak_ptr<CantavoViewModel> weak = weak_from_this();
    crashResumeRefresh_ = postBack_.postAfter(kRefreshInterval, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // This timer has fired, so its handle is dropped before anything else; endCrashRefresh
        // then never cancels a timer that is already done.
        self->crashResumeRefresh_.reset();
        // Returning without scheduling again is what ends the chain when the session has stopped.
        if (!self->isRunning_.get()) return;
        self->context_.services.crashWatch->update(self->crashResumeState());
        self->scheduleCrashRefresh();
    });
}

void CantavoViewModel::endCrashRefresh() {
    if (crashResumeRefresh_) executor_.cancel(*crashResumeRefresh_);
    crashResumeRefresh_.reset();
}

// Takes a snapshot of what a restart needs, read from the live state each time. It is used both to
// arm the watch and for each refresh, so a field added here reaches both.
CrashResume::State CantavoViewModel::crashResumeState() const {
    CrashResume::State state;
    // A pid of 0 in the surroundings means none was supplied, and the process's own is used.
    state.pid = context_.surroundings.pid ? context_.surroundings.pid : static_cast<std::int32_t>(::getpid());
    state.started = sessionStart_.get();
    state.updated = now();
    const InputMode mode = inputMode_.get();
    state.input = std::string(rawValue(mode));
    state.from = std::string(rawValue(sourceLanguage_.get()));
    state.to = std::string(rawValue(targetLanguage_.get()));
    state.deviceUID = inputDeviceUID_.get();
    // The loaded file and video are recorded, not the chosen ones: the operator may have picked or
    // typed another that the session does not play yet.
    if (mode == InputMode::mediaFile && loadedMediaURL_.get()) state.mediaFile = loadedMediaURL_.get()->string();
    // The link is built with start 0; how far the video has played goes into `position` instead.
    if (mode == InputMode::youtube && loadedVideoID_.get())
        state.youtubeURL = YouTubeURL::watchURL(*loadedVideoID_.get(), 0);
    if (mode == InputMode::youtube) state.position = youtubePosition_;
    if (mode == InputMode::mediaFile && context_.mediaPlayer) {
        const double position = context_.mediaPlayer->position();
        // A position that is NaN or infinite is left out, so the state never carries a number that
        // can't be resumed from.
        if (std::isfinite(position)) state.position = position;
    }
    state.endText = endTimeText_.get();
    state.worshipOn = context_.worship->isOn();
    // Stays true unless Worship is on and its own setting says otherwise, so a session without
    // Worship never resumes with following switched off.
    state.followsSinging = true;
    if (state.worshipOn && context_.surroundings.worship) {
        const auto& worship = *context_.surroundings.worship;
        if (auto plan = worship.sessionPlanFile()) state.worshipPlan = plan->string();
        if (auto shown = worship.shown()) {
            state.worshipSong = shown->song;
            state.worshipLine = shown->line;
        }
        state.followsSinging = worship.followsSinging();
    }
    if (const auto* projector = context_.surroundings.projector) {
        state.windows.projector = projector->isOpen();
        state.windows.projectorCovering = projector->isFullScreen();
    }
    if (const auto* overlay = context_.surroundings.overlay) state.windows.overlay = overlay->isOpen();
    return state;
}

// ---- Crash resume

void CantavoViewModel::resumeAfterCrash(const CrashResume::Decision& decision, bool byWatchdog) {
    CANTAVO_ASSERT_ON(executor_);
    const std::string at = SessionLog::localTimestamp(decision.crashed);
    const std::string clock = CrashResume::clock(decision.crashed);
    // Only the resume kind gets past this switch. A stale crash is just logged, while too many
    // restarts also put up a notice, since the operator has to act on that one.
    switch (decision.kind) {
        case CrashResume::Decision::Kind::nothing: return;
        case CrashResume::Decision::Kind::stale:
            log("Crash resume: the last session crashed at " + at + ", more than 5 minutes ago; not resumed");
            return;
        case CrashResume::Decision::Kind::tooMany:
            crashNotice_.set(CrashResume::tooManyNotice(decision.count, decision.crashed));
            log("Crash resume: crashed at " + at + " after " + std::to_string(decision.count) +
                " automatic restarts in 10 minutes; not resumed, waiting for the operator");
            return;
        case CrashResume::Decision::Kind::resume: break;
    }
    if (!decision.state) return;
    const CrashResume::State& state = *decision.state;
    const auto& exists = context_.surroundings.fileExists;
    // The saved state is turned into ordinary launch options, so a resume takes the same path
    // through apply() and the autostart as a launch. No options means that the input can't be
    // started again.
    const auto options = CrashResume::launchOptions(state, exists);
    if (!options) {
        log("Crash resume: crashed at " + at + "; the session can't be started again (" + state.input +
            ": its file is gone or its choices don't read)");
        crashNotice_.set("Cantavo stopped unexpectedly at " + clock +
                         " and restarted, but its input can't be started again by itself (the file is gone). Choose "
                         "the input and press Start.");
        return;
    }
    log("Restarted after a crash at " + at + (byWatchdog ? "" : " (opened by hand)") + "; the session had run since " +
        CrashResume::clock(state.started) + "; resuming " +
        CrashResume::summary(state, options->worshipPlan.has_value()));
    // The notice and the clock are both set before apply(): if the autostart gives up, it replaces
    // this promise with the reason only when it finds the two of them.
    crashNotice_.set("Cantavo stopped unexpectedly at " + clock +
                     " and restarted by itself; captions start again once the engines are loaded.");
    crashClock_ = clock;
    // apply() does not touch the end time, so it is settled here: a file or video gets its saved
    // end back, while the microphone has none and any old text is cleared.
    if (options->input != InputMode::microphone) {
        endTimeText_.set(state.endText);
    } else {
        if (inputDeviceUID_.get() != state.deviceUID) setInputDeviceUID(state.deviceUID);
        endTimeText_.set("");
    }
    if (options->worshipPlan) {
        WorshipToResume resume;
        // A position needs Worship on and both numbers known. Otherwise only the follow setting is
        // carried over, and restoreWorship leaves the shown line as it is.
        if (state.worshipOn && state.worshipSong && state.worshipLine) {
            resume.position = controller::WorshipResume::Position{static_cast<int>(*state.worshipSong),
                                                                  static_cast<int>(*state.worshipLine)};
        }
        resume.follows = state.followsSinging;
        worshipToResume_ = resume;
    }
    // Like everything above, this is done before apply(), whose autostart can begin the session
    // within that very call when all is ready.
    if (state.windows.projector || state.windows.overlay) windowsToReopen_.set(state.windows);
    apply(*options);
}

// ---- Launch options

void CantavoViewModel::apply(const LaunchOptions& options) {
    CANTAVO_ASSERT_ON(executor_);
    // The input comes first, then the source language, then the target: whether a target is
    // offered is asked of the source now set, so the old source would give the wrong answer.
    setInputMode(options.input);
    if (options.source) setSourceLanguage(*options.source);
    if (options.target) {
        if (TranslationDirection::isSupported(sourceLanguage_.get(), *options.target)) {
            setTargetLanguage(*options.target);
        } else {
            // The pair is not supported, so the source is kept and the target gives way; the log
            // names both, since the operator's choice was changed.
            const TargetLanguage fallback = TranslationDirection::fallbackTarget(sourceLanguage_.get());
            setTargetLanguage(fallback);
            log("Saved To language " + std::string(displayName(*options.target)) + " is not offered now; using " +
                std::string(displayName(fallback)));
        }
    }
    // The first start time belongs to the item played now, the rest to the playlist. Three links
    // with starts 10:00, 5:00 and 7:00 set the start text to 10:00 and leave two items with 5:00
    // and 7:00, while the count is 3.
    const std::string firstStart = options.starts.empty() ? "" : options.starts.front();
    if (options.youtubeURL) setYoutubeURLString(*options.youtubeURL);
    if (options.file) {
        setMediaFileURL(*options.file);
        setStartTimeText(firstStart);
    }
    if (options.input == InputMode::youtube) setStartTimeText(firstStart);
    playlistWaitsForUploads_ = options.youtubeURLs.size() >= 2 || options.files.size() > 1;

    std::vector<std::string> starts;
    if (options.starts.size() > 1) starts.assign(options.starts.begin() + 1, options.starts.end());
    std::vector<std::string> labels;
    if (options.input == InputMode::youtube && options.youtubeURLs.size() > 1) {
        std::vector<PlaylistItem> items;
        // Starts at 1 because the first link is already the current input. The count below
        // includes it, which is why playlistProgress can take the items left from the count: 3 - 2
        // gives item 1 of 3.
        for (std::size_t i = 1; i < options.youtubeURLs.size(); ++i) items.push_back({options.youtubeURLs[i]});
        playlist_.set(std::move(items));
        playlistStarts_.set(starts);
        playlistCount_.set(static_cast<int>(options.youtubeURLs.size()));
    } else if (options.files.size() > 1) {
        std::vector<PlaylistItem> items;
        for (std::size_t i = 1; i < options.files.size(); ++i) {
            items.push_back(PlaylistItem::mediaFile(options.files[i]));
        }
        playlist_.set(std::move(items));
        playlistStarts_.set(starts);
        playlistCount_.set(static_cast<int>(options.files.size()));
    }

    std::string line = "Launch options: " + std::string(inputName(options.input)) + ", " +
                       std::string(displayName(sourceLanguage_.get())) + " \u2192 " +
                       std::string(displayName(targetLanguage_.get()));
    if (options.autostart) line += ", starting when the engines are ready";
    if (playlistCount_.get() >= 2) {
        if (options.input == InputMode::youtube) {
            for (const auto& link : options.youtubeURLs) {
                // A link with no video ID in it is listed as it was written, so the log still
                // shows which entry it was.
                auto id = YouTubeURL::videoID(link);
                labels.push_back(id ? "YouTube " + *id : link);
            }
        } else {
            for (const auto& file : options.files) labels.push_back(file.filename().string());
        }
        line += ", playlist of " + std::to_string(playlistCount_.get()) + ": ";
        for (std::size_t i = 0; i < labels.size(); ++i) line += (i ? ", " : "") + labels[i];
    }
    log(std::move(line));

    bool worshipPlanned = false;
    if (options.worshipPlan) {
        // Facts stay empty both when there is no worship surface and when the plan could not be
        // loaded; the two cases give the same message.
        std::optional<controller::WorshipResume::PlanFacts> facts;
        if (auto& worship = context_.surroundings.worship)
            facts = worship->loadPlan(*options.worshipPlan, options.worshipManual);
        if (facts) {
            log("Launch options: worship plan " + facts->date + ", " + std::to_string(facts->songs) + " songs" +
                (options.worshipManual ? ", Follow the singing off" : ""));
            worshipPlanned = context_.surroundings.worship->hasPlan();
        } else {
            setStatusMessage("Could not read the worship plan " + options.worshipPlan->filename().string());
        }
    }
    // Comes last because the first check runs inside this call: the languages, playlist and
    // worship plan must all be in place before a session can start.
    if (options.autostart) startAutostart(worshipPlanned);
}

// Gives the choices as they stand, not what a session has loaded. An empty link is left unset, and
// playlist, start times, worship plan and autostart keep their defaults.
LaunchOptions CantavoViewModel::currentChoices() const {
    LaunchOptions options;
    options.input = inputMode_.get();
    if (!youtubeURLString_.get().empty()) options.youtubeURL = youtubeURLString_.get();
    options.file = mediaFileURL_.get();
    options.source = sourceLanguage_.get();
    options.target = targetLanguage_.get();
    return options;
}

// Only the current policy version counts, so an agreement given to another version holds the
// autostart back until the new one is accepted. Without a privacy service the version is read from
// the saved settings.
bool CantavoViewModel::privacyAccepted() const {
    const auto& privacy = context_.services.privacy;
    const auto version = privacy ? privacy->acceptedVersion() : defaults_.string(kPrivacyKey);
    return version == std::string(PrivacyPolicy::version);
}

// ---- Autostart

void CantavoViewModel::startAutostart(bool withWorship) {
    // Raising the number retires every earlier autostart: its `current` then gives null, and its
    // polls end at their next check without a message.
    const std::uint64_t run = ++autostartRun_;
    std::weak_ptr<CantavoViewModel> weak = weak_from_this();
    PostBack::Handle main = postBack_.handle();
    // Each check first makes sure the controller lives and this autostart was not replaced.
    auto current = [weak, run]() -> std::shared_ptr<CantavoViewModel> {
        auto self = weak.lock();
        return self && self->autostartRun_ == run ? self : nullptr;
    };
    // Never a silent end: the reason goes to the log, and to the crash notice that promised a start.
    auto didNotStart = [](CantavoViewModel& self, const std::string& why) {
        // The crash notice is rewritten only if it is still up; otherwise the reason goes to the
        // status message.
        self.log("Autostart: captions not started; " + why);
        if (self.crashNotice_.get() && self.crashClock_) {
            self.crashNotice_.set("Cantavo stopped unexpectedly at " + *self.crashClock_ +
                                  " and restarted by itself, but captions did not start again: " + why +
                                  ". Press Start when ready.");
        } else {
            self.setStatusMessage("Captions did not start by themselves: " + why + ". Press Start when ready.");
        }
    };
    // Shared by the check and the final step, so that when time runs out the last check's reason
    // can be named.
    auto last = std::make_shared<Wait>(Wait::engines);
    auto check = [current, last]() -> std::optional<bool> {
        auto self = current();
        if (!self) return std::nullopt;
        if (self->loadState().kind == LoadState::Kind::failed) return true;  // ends the wait; nothing starts
        *last = Wait::ready;
        // Only the first unmet condition is kept. If the engines are still loading and the
        // agreement is missing too, the engines are reported.
        if (!self->engines().settled()) *last = Wait::engines;
        else if (!self->privacyAccepted()) *last = Wait::privacy;
        else if (self->youtubePlaylist_.get().kind == YouTubePlaylistState::Kind::reading) *last = Wait::playlist;
        return *last == Wait::ready;
    };
    auto worshipSteps = [main, current]() {
        // Worship goes on once the session runs (or after 60 checks), and is put back where it stood
        // once it is on.
        Poll::start(
            main, kRunningChecks,
            [current]() -> std::optional<bool> {
                auto self = current();
                if (!self) return std::nullopt;
                return self->isRunning_.get();
            },
            [main, current](bool) {
                // The result is ignored, so Worship is toggled whether or not the session was seen
                // running; only a replaced autostart or a controller that is gone prevents it.
                auto self = current();
                if (!self) return;
                self->toggleWorship();
                Poll::start(
                    main, kWorshipOnChecks,
                    [current]() -> std::optional<bool> {
                        auto alive = current();
                        if (!alive) return std::nullopt;
                        return alive->context_.worship->isOn();
                    },
                    [current](bool on) {
                        // If Worship is not on by the last check, nothing is restored and the
                        // saved position stays in worshipToResume_.
                        if (auto alive = current(); alive && on) alive->restoreWorship();
                    });
            });
    };
    Poll::start(main, kAutostartChecks, check, [current, last, didNotStart, withWorship, worshipSteps](bool ready) {
        auto self = current();
        if (!self) return;
        // Asked again here because the check answers true for failed engines as well, so `ready`
        // alone does not mean that a session can start.
        if (self->loadState().kind == LoadState::Kind::failed) {
            didNotStart(*self, "the engines could not be loaded (" + self->loadState().text + ")");
            return;
        }
        if (!ready) {
            switch (*last) {
                case Wait::engines: didNotStart(*self, "the engines did not finish loading within 15 minutes"); break;
                case Wait::privacy:
                    didNotStart(*self, "the privacy agreement was not accepted within 15 minutes");
                    break;
                case Wait::playlist: didNotStart(*self, "the playlist was still being read after 15 minutes"); break;
                // Can't occur together with `!ready`; it is listed so that the switch covers every
                // value.
                case Wait::ready: break;
            }
            return;
        }
        self->start(false);
        // start() returns nothing to test, so the running flag tells whether it worked, and the
        // status message it may have left is quoted as the reason.
        if (!self->isRunning_.get()) {
            const std::string status = self->statusMessage_.get();
            didNotStart(
                *self, status.empty() ? "the session could not start" : "the session could not start (" + status + ")");
            return;
        }
        if (withWorship) worshipSteps();
    });
}

void CantavoViewModel::restoreWorship() {
    if (!worshipToResume_ || !context_.worship->isOn()) return;
    // Copied and then cleared, so the position is restored once only and a later switch-on of
    // Worship does not jump back to it. While Worship is off, the line above returns first and the
    // saved state is kept.
    const WorshipToResume resume = *worshipToResume_;
    worshipToResume_.reset();
    auto& worship = context_.surroundings.worship;
    if (!worship) return;
    // The plan may have changed since the crash, so the position is shown only if the loaded plan
    // still holds it.
    if (resume.position && worship->hasPlan() && worship->holds(*resume.position)) {
        worship->show(*resume.position, "crash resume");
    }
    // Following is only ever switched off here; when it was on before the crash, the present
    // setting is left alone.
    if (!resume.follows) worship->setFollowsSinging(false);
    // Describes what is shown after the steps above, so the log names the actual line even when
    // the saved one was not restored.
    log("Crash resume: Worship on again at " + worship->describe(worship->shown()) +
        (resume.follows ? "" : ", Follow the singing off"));
}

}  // namespace cantavo
