// Worship listening in the controller: the start, the heard windows, the half-second steps that run
// the follower on the worship clock and put its decision on screen, the statistics and level checks,
// and the stop.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/Check.h"
#include "core/MainExecutor.h"
#include "core/Text.h"
#include "worship/control/WorshipController.h"

namespace cantavo {
namespace {

// Runs one listening session from start() to stop(). Audio reaches the listener through feed_; its
// heard windows are posted to the main executor, where heard() gives them to the follower, the
// windows file and the unplanned-song detector. Separately, a loop calls step(), which reads the
// received audio as the clock and lets advance() move the follower, publish and record. Controller
// state is used on the main executor and the listener's calls run on its own queue, so values
// cross between them by copy. listeningID_ ties windows to their session.
const std::vector<std::string> kBothLanguages{"ko", "en"};

// A Double as the log writes it: the shortest text that reads back, ".0" after a whole number.
std::string decimal(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // 3 is written "3.0", while 2.5, 1e+30, inf and nan stay as they are.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// Cuts off the fraction, so 12.9 gives "12". Infinity and NaN give "0", because converting them to
// an integer is undefined.
std::string wholeSeconds(double seconds) {
    return std::isfinite(seconds) ? std::to_string(static_cast<long long>(seconds)) : std::string("0");
}

// The codes of "ko", "en" that either list holds, in that order.
std::vector<std::string> unionOf(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> out;
    // Walking the fixed list rather than a and b gives a stable order without duplicates: {"en"}
    // and {"ko"} give {"ko", "en"}.
    for (const auto& code : kBothLanguages) {
        if (std::find(a.begin(), a.end(), code) != a.end() || std::find(b.begin(), b.end(), code) != b.end()) {
            out.push_back(code);
        }
    }
    return out;
}

}  // namespace

// Does nothing if already on, or without a plan and a follower. State left by an earlier session
// is reset before the stepping loop is spawned at the end, so the first step finds a clock at 0
// and no old lines.
void WorshipController::start(std::shared_ptr<WorshipDecoding> decoder, std::optional<std::filesystem::path> folder,
                              std::string engine, bool levels) {
    CANTAVO_ASSERT_ON(executor_);
    if (isOn_ || !plan_ || !follower_) return;

    // Windows of an earlier listener, or arriving after the stop, are dropped on the main executor.
    const Uuid id = Uuid::make();
    listeningID_ = id;
    std::weak_ptr<WorshipController> weak = weak_from_this();
    MainExecutor* executor = &executor_;
    // Captures the executor and a weak pointer, not this, so a late window neither keeps the
    // controller alive nor reaches a destroyed one. The session is checked inside the posted task,
    // where isOn_ and listeningID_ may be read.
    auto heardHere = [weak, id, executor](const HeardWindow& window) {
        executor->post([weak, id, window] {
            auto self = weak.lock();
            if (self && self->isOn_ && self->listeningID_ == id) self->heard(window);
        });
    };
    listener_ =
        std::make_shared<WorshipListener>(std::move(decoder), kListenerStep, false, heardHere, services_.listener);

    level_.reset();
    gain_.reset();
    gainApplies_ = levels;
    loggedGainDb_ = gain_.snapshot().db;
    loggedLevelWarning_.reset();
    lyricsNotice_ = WorshipLyricsNotice();
    assign(fewLyrics_, false);

    assign(suggestion_, std::optional<WorshipUnplanned::Suggestion>());
    // Dropped before the rebuild, so a detector kept by an earlier session isn't the base of this
    // one.
    unplannedBase_.reset();
    rebuildUnplanned(*plan_, services_.library);

    feed_.listen(listener_);
    assign(isOn_, true);
    assign(operatorBlank_, false);
    assign(cueBlank_, std::optional<std::string>());

    started_ = executor_.date();
    linesShown_.clear();
    lastHeard_.reset();
    wasResting_ = false;
    // Measured on the worship clock, which restarts with each listener.
    lastStatsAt_ = 0;
    clock_ = 0;

    // The starting mode comes from startsManual_; manual_ is empty in both modes until a line is
    // chosen or handed over.
    assign(followsSinging_, !startsManual_);
    manual_.reset();
    shadowShown_.reset();
    lastScreen_.reset();

    folder_ = folder;
    const LogLine logLine = [this](const std::string& line) { log(line); };
    if (folder_) {
        windowsFile_ = openWindowsFile(*folder_, *plan_, logLine);
        movesFile_ = openMovesFile(*folder_, logLine);
    } else {
        // Closed explicitly, so a session without a folder doesn't write on into files from
        // before.
        windowsFile_.reset();
        movesFile_.reset();
    }

    assign(listening_, Listening::automatic);
    // May be empty. The listener is then given both languages, but the empty list is what step()
    // compares with, so the expansion is repeated at each hand-over and not stored.
    listeningIn_ = languagesOf(*plan_);
    spawn(executor_, setListenerLanguages(listener_, listeningIn_.empty() ? kBothLanguages : listeningIn_));

    const auto& settings = follower_->settings();
    std::string songs;
    for (const auto& song : plan_->songs) {
        songs += (songs.empty() ? "" : "; ") + song.title + ": " + std::to_string(song.lines().size()) + " lines";
    }
    std::string line = "Worship started: " + plan_->date + ", " + std::to_string(plan_->songs.size()) + " songs (" +
                       songs + "); layout " + std::string(cantavo::rawValue(layout_)) + "; windows 5 s every " +
                       decimal(kListenerStep) + " s in " +
                       languageNames(listeningIn_.empty() ? kBothLanguages : listeningIn_) +
                       (engine.empty() ? "" : ", " + engine) + "; show " + std::to_string(settings.advance) +
                       " ahead, next at " + decimal(settings.next) + ", jump at " + decimal(settings.jump) +
                       ", blank after " + wholeSeconds(settings.blankAfter) + " s";
    if (levels) line += "; level " + levelText();
    if (windowsFile_) line += "; windows kept in the session folder";
    if (!followsSinging_) line += "; Follow the singing off (--worship-manual)";
    log(line);
    for (std::size_t i = 0; i < plan_->songs.size(); ++i) {
        const auto& song = plan_->songs[i];
        log(songSummary(song, static_cast<int>(i) + 1));
        // An optional service; it may be unset, and it may have nothing to say about a song. Song
        // numbers in the log count from 1.
        if (services_.lookAlikeLine) {
            if (auto alike = services_.lookAlikeLine(song, static_cast<int>(i) + 1)) log(*alike);
        }
    }

    publish();
    record(WorshipMove::By::byOperator, "start", true);
    if (!followsSinging_) recordSwitch();
    // Spawned last, once the opening state has been published and recorded.
    stepping_ = spawn(executor_, steppingLoop(weak));
}

// Takes its arguments by value, since start() spawns it without waiting and references could
// outlive what they refer to. The languages are set on the listener's queue, where its other calls
// also run.
Task<void> WorshipController::setListenerLanguages(std::shared_ptr<WorshipListener> listener,
                                                   std::vector<std::string> languages) {
    auto set = [listener, languages] { listener->setLanguages(languages); };
    co_await onQueue(listener->queue(), set);
}

// Ends through checkCancellation() once stop() cancels the handle. The wait comes before each step
// and the step's own duration adds to it, but this doesn't skew the clock, which is taken from
// received audio.
Task<void> WorshipController::steppingLoop(std::weak_ptr<WorshipController> weak) {
    while (true) {
        co_await checkCancellation();
        co_await sleepFor(Seconds(kStepSeconds));
        // The controller is held only for the step, so the loop never keeps it alive.
        if (auto self = weak.lock()) co_await self->step();
    }
}

// One turn of the loop: advance the clock, adjust the languages listened for, then write
// statistics and level notes. The awaits let other work run on the main executor, so members may
// change between them.
Task<void> WorshipController::step() {
    if (!listener_ || !follower_) co_return;
    // A local owner keeps the listener alive across the awaits, even if stop() lets go of
    // listener_ meanwhile.
    auto listener = listener_;
    auto readReceived = [listener] { return listener->received(); };
    const int received = co_await onQueue(listener->queue(), readReceived);
    advance(received / kSampleRate);

    if (plan_ && follower_) {
        std::optional<int> song;
        // The shown line decides the song; while the follower shows none, its position does.
        if (auto shows = follower_->shown()) song = shows->song;
        else if (auto at = follower_->position()) song = at->song;
        const WorshipSong* current =
            song && *song >= 0 && *song < static_cast<int>(plan_->songs.size()) ? &plan_->songs[*song] : nullptr;
        // Without a current song, the languages of the whole plan are used.
        std::vector<std::string> langs = current ? current->decodeLanguages() : languagesOf(*plan_);
        // With the operator leading, the screen may be in another song than the follower. Both
        // songs' languages are kept, so a Korean song on one side and an English one on the other
        // give both.
        if (!followsSinging_ && manual_ && inPlan(manual_)) {
            langs = unionOf(langs, plan_->songs[static_cast<std::size_t>(manual_->song)].decodeLanguages());
        }
        const auto target = languages(listening_, langs);
        // Only a change is sent and logged, not the same list at each step.
        if (target != listeningIn_) {
            listeningIn_ = target;
            const std::string suffix = listening_ != Listening::automatic ? " (the operator's choice)"
                                       : current                          ? " (" + current->title + ")"
                                                                          : std::string();
            co_await setListenerLanguages(listener, target.empty() ? kBothLanguages : target);
            log(prefix() + "listening in " + languageNames(target) + suffix);
        }
    }

    if (clock_ - lastStatsAt_ >= kStatsEvery) {
        lastStatsAt_ = clock_;
        co_await logStats(listener, false);
    }

    const WorshipLevel level = level_.level();
    logLevelWarning(level);
    noteLyrics(level);
    logAutoGain();
}

// Moves the follower to time t and puts the outcome on screen. The state before the step is saved
// first, because the reason recorded at the end comes from comparing it with the state after.
void WorshipController::advance(double t) {
    CANTAVO_ASSERT_ON(executor_);
    if (!follower_) return;
    clock_ = t;
    const auto before = follower_->shown();
    const bool restingBefore = follower_->resting();
    const auto old = follower_->position();

    follower_->step(t);
    for (const auto& event : follower_->takeHoldEvents()) log(prefix() + holdLine(event));

    const auto now = follower_->position();
    const auto reason = follower_->lastReason();
    const bool resting = follower_->resting();
    const auto& settings = follower_->settings();

    bool clearedCue = false;
    // A cue blank needs two observations, usually in different steps: first no singing, which sets
    // cueQuiet_, then singing, which lifts the blank. With Follow the singing off, the cue stays
    // until the operator ends it.
    if (cueBlank_ && followsSinging_) {
        if (follower_->singingNow() && cueQuiet_) {
            const std::string cue = *cueBlank_;
            assign(cueBlank_, std::optional<std::string>());
            log(prefix() + "singing again after " + cue + " \u2192 shows " + describe(follower_->shown()));
            clearedCue = true;
        } else if (!follower_->singingNow()) {
            cueQuiet_ = true;
        }
    }

    const bool moved = now != old;
    if (moved && reason && reason->kind != WorshipFollower::Reason::Kind::byOperator) logMove(*reason);
    // Compared with the last logged state rather than the one at the start of this step, so a
    // change is logged once even if it happened between steps.
    if (resting != wasResting_) {
        wasResting_ = resting;
        std::string title;
        if (now && plan_ && now->song >= 0 && now->song < static_cast<int>(plan_->songs.size())) {
            title = plan_->songs[static_cast<std::size_t>(now->song)].title;
        }
        // With the operator leading, the follower's rest doesn't blank the screen, so the log says
        // what would have happened.
        const std::string would = followsSinging_ ? "" : "the app would be ";
        if (resting && follower_->restingOnTalk()) {
            log(prefix() + would + "blank, talk on no slide for " + wholeSeconds(settings.talkBlank) +
                " s, no line of " + title + " for " + wholeSeconds(clock_ - follower_->lastSung()) + " s");
        } else if (resting) {
            log(prefix() + would + "blank, no line of " + title + " heard for " + wholeSeconds(settings.blankAfter) +
                " s");
        } else {
            log(prefix() + "singing again (" + title + ")");
        }
    }

    std::string why;
    const auto shows = follower_->shown();
    if (moved && reason) {
        switch (reason->kind) {
            case WorshipFollower::Reason::Kind::next: why = text::format("next %.2f", reason->score); break;
            case WorshipFollower::Reason::Kind::jump: why = text::format("jump %.2f", reason->score); break;
            case WorshipFollower::Reason::Kind::byOperator: why = "operator"; break;
        }
    } else if (resting != restingBefore) {
        why = resting ? "rest" : "singing";
    } else if (clearedCue) {
        why = "after cue";
    } else if (before && (shows ? shows->line : 0) < before->line) {
        why = "back";
    } else {
        why = "ahead";
    }

    publish();
    // While following, the screen itself is recorded. Otherwise only the follower's would-be line
    // is written, as a shadow move, and only when it differs from the last one.
    if (followsSinging_) {
        record(WorshipMove::By::app, why, false);
    } else if (shows != shadowShown_) {
        shadowShown_ = shows;
        writeShadow(why);
    }
}

// Hands one window to those that use it. The follower has it appended first and is then asked
// whether this window alone matches a line; that answer is kept with its time for the lyrics
// notice.
void WorshipController::heard(const HeardWindow& window) {
    CANTAVO_ASSERT_ON(executor_);
    bool matched = false;
    if (follower_) {
        follower_->append(window);
        matched = follower_->matchesLine({window});
    }
    lyricsNotice_.windows.push_back({window.known, matched});
    lastHeard_ = window;
    if (windowsFile_) writeLine(windowsFile_, windowLine(window), "windows");
    hearUnplanned(window);
}

// Statistics are taken on the listener's queue and written back on the main executor. If the
// service is unset or gives no answer, the device is left out of what listeningLines() receives.
Task<void> WorshipController::logStats(std::shared_ptr<WorshipListener> listener, bool final) {
    std::optional<std::string> on;
    if (services_.loadedOnGPU) {
        if (auto gpu = services_.loadedOnGPU()) on = *gpu ? "GPU" : "Neural Engine";
    }
    auto take = [listener] { return listener->takeStats(); };
    const WorshipListener::Stats stats = co_await onQueue(listener->queue(), take);
    auto lines = listeningLines(stats, on, final, false);
    if (!lines.empty() && gainApplies_) lines.front() += "; level " + levelText();
    for (const auto& line : lines) log(line);
}

// Owns the listener, because stop() releases its own pointer right after spawning this. The
// listener is stopped even if the controller is gone; only the final statistics need the
// controller.
Task<void> WorshipController::finishListener(std::weak_ptr<WorshipController> weak,
                                             std::shared_ptr<WorshipListener> listener) {
    auto stopIt = [listener] { listener->stop(); };
    co_await onQueue(listener->queue(), stopIt);
    if (auto self = weak.lock()) co_await self->logStats(listener, true);
}

// Ends the session in an order that matters: the loop and the feed first, then the listener, then
// the last entries while the files are open, and finally the state.
void WorshipController::stop() {
    CANTAVO_ASSERT_ON(executor_);
    if (!isOn_) return;
    if (stepping_.valid()) stepping_.cancel();
    stepping_ = TaskHandle<void>();
    feed_.listen(nullptr);
    // Windows already posted to the main executor no longer match a session and are dropped.
    listeningID_.reset();
    if (listener_) spawn(executor_, finishListener(weak_from_this(), listener_));
    listener_.reset();
    // Written before movesFile_ is closed below, with the clock of the last step.
    write(WorshipMove{clock_, std::nullopt, std::nullopt, true, WorshipMove::By::byOperator, "stop"});

    assign(isOn_, false);
    assign(shown_, std::optional<Position>());
    assign(heard_, std::optional<Position>());
    assign(held_, false);
    assign(resting_, false);
    assign(cueBlank_, std::optional<std::string>());
    manual_.reset();
    assign(followsSinging_, true);
    assign(fewLyrics_, false);

    // Logged before it is cleared, so a suggestion left unanswered still leaves a trace.
    if (suggestion_) noteSuggestion("open at stop", *suggestion_);
    assign(suggestion_, std::optional<WorshipUnplanned::Suggestion>());
    dropUnplanned();

    windowsFile_.reset();
    movesFile_.reset();

    long long minutes = 0;
    if (started_) {
        // Whole minutes, rounded down: a session of 59 seconds is logged as 0 min.
        minutes = std::chrono::duration_cast<std::chrono::minutes>(executor_.date() - *started_).count();
    }
    log("Worship stopped after " + std::to_string(minutes) + " min, " + std::to_string(linesShown_.size()) +
        " distinct lines shown");
    // start() refuses to run without a follower, and a new one carries nothing over from this
    // session.
    follower_ = freshFollower();
}

}  // namespace cantavo
