/*
 * Keeps the state that lyric displays draw in step with the plan, the follower and the operator's
 * choices. Fields are changed through assign, which notifies only when the value differs, while
 * setPlan notifies by itself. publish copies the follower's findings into those fields and works
 * out the line on screen; record reads that result and writes a move when the screen differs from
 * the last one, so publishing has to come first. Moves reach the session file through write, which
 * does nothing while listening is off.
 */
#include "worship/control/WorshipController.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/InputGain.h"
#include "core/Check.h"
#include "core/MainExecutor.h"
#include "core/SerialQueue.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "log/SessionLog.h"
#include "worship/songs/PastedSong.h"
#include "worship/songs/WorshipLibrary.h"
#include "worship/songs/WorshipPlanStore.h"

namespace cantavo {
namespace {

// These names are how saved values are found again: after a rename the old value is no longer read
// and the look falls back to its default.
constexpr const char* kLayoutKey = "worshipLayout";
constexpr const char* kStyleKey = "worshipStyle";
constexpr const char* kLyricSizeKey = "worshipLyricSize";
constexpr const char* kBannerKey = "worshipBannerColor";

// Lines feeds in heard text become spaces, so that a log line stays one line.
std::string oneLine(const std::string& text) {
    std::string out = text;
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

}  // namespace

std::string_view WorshipController::rawValue(Listening listening) {
    switch (listening) {
        case Listening::automatic: return "auto";
        case Listening::korean: return "korean";
        case Listening::english: return "english";
    }
    return "auto";
}

std::optional<WorshipController::Listening> WorshipController::listeningFromRaw(std::string_view raw) {
    // Compares against rawValue itself, so the two directions can't drift apart. A value added to
    // the enum must join this list too, or its text reads back as none.
    for (auto listening : {Listening::automatic, Listening::korean, Listening::english}) {
        if (rawValue(listening) == raw) return listening;
    }
    return std::nullopt;
}

std::string WorshipController::label(Listening listening) {
    switch (listening) {
        case Listening::automatic: return "Auto";
        case Listening::korean: return "Korean";
        case Listening::english: return "English";
    }
    return "Auto";
}

std::vector<std::string> WorshipController::languages(Listening listening, const std::vector<std::string>& song) {
    switch (listening) {
        case Listening::automatic: return song;
        case Listening::korean: return {"ko"};
        case Listening::english: return {"en"};
    }
    return song;
}

std::shared_ptr<WorshipController> WorshipController::make(MainExecutor& executor, Settings& defaults,
                                                           Services services) {
    // The constructor is private, out of reach of std::make_shared, hence the plain new.
    return std::shared_ptr<WorshipController>(new WorshipController(executor, defaults, std::move(services)));
}

std::shared_ptr<WorshipController> WorshipController::make(MainExecutor& executor, Settings& defaults) {
    return make(executor, defaults, Services());
}

// Fills the empty services first, so that later code can call the log, the library and the plan
// save without checking. lookAlikeLine and loadedOnGPU get no default here and may stay empty;
// calling an empty std::function throws, so test them before use.
WorshipController::WorshipController(MainExecutor& executor, Settings& defaults, Services services)
    : executor_(executor),
      defaults_(defaults),
      services_(std::move(services)),
      gain_(0, WorshipGain::savedAuto(defaults)),
      buildQueue_(std::make_unique<SerialQueue>(queueLabel("worship-suggestions"), ThreadPriority::utility)) {
    if (!services_.log) services_.log = &SessionLog::shared();
    if (!services_.library) services_.library = [] { return WorshipLibrary::load(); };
    if (!services_.savePlan) services_.savePlan = [](const WorshipPlan& plan) { WorshipPlanStore::save(plan); };
    if (!services_.listener.log) services_.listener.log = services_.log;

    // A missing or unknown value gives the single pair.
    layout_ = defaults_.string(kLayoutKey) == std::optional<std::string>("twoPairs") ? Layout::twoPairs : Layout::pair;
    if (auto raw = defaults_.string(kStyleKey)) style_ = fromRaw<LyricStyle>(*raw).value_or(Style::lower);
    const double size = defaults_.number(kLyricSizeKey, 0);
    // Zero is what an unsaved size reads as, so it means the default and not the minimum. NaN is
    // caught here because std::clamp would let it through.
    lyricSize_ = size == 0 || std::isnan(size) ? kDefaultLyricSize : std::clamp(size, kMinLyricSize, kMaxLyricSize);
    if (auto text = defaults_.string(kBannerKey))
        bannerColor_ = RGBAColor::fromStorage(*text).value_or(defaultBanner());
    autoLevel_ = WorshipGain::savedAuto(defaults_);
}

// Cancels the tasks, then takes the listener off the feed before stopping it and waiting for it.
// All this happens in the body, while the members are still alive.
WorshipController::~WorshipController() {
    if (stepping_.valid()) stepping_.cancel();
    if (unplannedBuild_.valid()) unplannedBuild_.cancel();
    feed_.listen(nullptr);
    if (listener_) listener_->stopAndWait();
}

// Both signals fire on every change, so a lyric display is also told of changes it doesn't draw.
void WorshipController::notify() {
    stateChanged();
    changed();
}

void WorshipController::log(const std::string& line) { services_.log->write(line, executor_.date()); }

std::string WorshipController::prefix() const { return "Worship " + clockText(clock_) + ": "; }

// ---- Settings and the plan

void WorshipController::setPlan(std::optional<WorshipPlan> plan) {
    CANTAVO_ASSERT_ON(executor_);
    if (plan == plan_) return;
    const std::optional<std::string> oldDate = plan_ ? std::optional(plan_->date) : std::nullopt;
    const std::optional<std::string> newDate = plan ? std::optional(plan->date) : std::nullopt;
    plan_ = std::move(plan);
    notify();
    follower_ = freshFollower();
    assign(shown_, std::optional<Position>());
    // A line kept from the old plan that the new one lacks is dropped, never indexed.
    if (manual_ && !inPlan(manual_)) manual_.reset();
    if (oldDate != newDate) dismissedSuggestions_.clear();
    if (plan_) {
        // A build still under way counts as well, since it was begun before this plan was set.
        if (unplanned_ || isBuildingUnplanned()) rebuildUnplanned(*plan_, nullptr);
    } else {
        dropUnplanned();
    }
}

std::optional<WorshipFollower> WorshipController::freshFollower() const {
    if (!plan_) return std::nullopt;
    return WorshipFollower(*plan_, WorshipFollower::Settings());
}

// Guards the indexing of songs and lines elsewhere. Negative numbers are refused before the casts,
// where -1 would turn into a huge index.
bool WorshipController::inPlan(const std::optional<Position>& position) const {
    if (!position || !plan_ || position->song < 0 || position->line < 0) return false;
    if (position->song >= static_cast<int>(plan_->songs.size())) return false;
    const auto song = static_cast<std::size_t>(position->song);
    // The follower, built for this plan, holds its expanded lines already.
    const std::size_t lines = follower_ && song < follower_->lines().size() ? follower_->lines()[song].size()
                                                                            : plan_->songs[song].lines().size();
    return static_cast<std::size_t>(position->line) < lines;
}

void WorshipController::setFocusSong(std::optional<int> song) { assign(focusSong_, song); }

void WorshipController::setListening(Listening listening) { assign(listening_, listening); }

void WorshipController::setLayout(Layout layout) {
    assign(layout_, layout);
    defaults_.setString(kLayoutKey, std::string(cantavo::rawValue(layout)));
}

void WorshipController::setStyle(Style style) {
    assign(style_, style);
    defaults_.setString(kStyleKey, std::string(cantavo::rawValue(style)));
}

void WorshipController::setLyricSize(double size) {
    assign(lyricSize_, size);
    defaults_.setNumber(kLyricSizeKey, size);
}

void WorshipController::setBannerColor(const RGBAColor& color) {
    assign(bannerColor_, color);
    defaults_.setString(kBannerKey, color.storage());
}

void WorshipController::setAutoLevel(bool on) {
    CANTAVO_ASSERT_ON(executor_);
    // An unchanged setting stops here, so it is neither saved nor logged again.
    if (!assign(autoLevel_, on)) return;
    defaults_.setBool(WorshipGain::kAutoKey, on);
    gain_.setAuto(on);
    // Read after the switch, so the logged level is the one the new mode starts from. It also
    // becomes the base from which logAutoGain measures its next change.
    const float g = gain_.snapshot().db;
    const std::string start = isOn_ ? prefix() : "Worship: ";
    log(start + "Auto level " + (on ? "on, from" : "off, level") + " " + InputGain::label(g));
    loggedGainDb_ = g;
}

// ---- Derived values

std::vector<std::vector<std::string>> WorshipController::shownPairs() const {
    if (!isOn_ || !shown_ || !plan_ || !inPlan(shown_)) return {};
    const auto& song = plan_->songs[static_cast<std::size_t>(shown_->song)];
    std::vector<LyricPairLines> lines;
    for (const auto& line : song.lines()) {
        lines.push_back({line.pair.korean, line.pair.english, line.pair.koreanLines, line.pair.englishLines});
    }
    // Only the shown song's lines are needed: the blocks never reach into the next song.
    std::vector<std::vector<LyricPairLines>> songs(static_cast<std::size_t>(shown_->song) + 1);
    // Empty lists stand before it so that the song keeps its plan index: for song 2 the vector
    // holds three lists, the first two empty.
    songs.back() = std::move(lines);
    return cantavo::shownPairs(true, LyricPosition{shown_->song, shown_->line}, songs, layout_);
}

// Takes no account of blanks; publish applies those. That lets record and keysSong still find the
// line hidden behind a blank.
std::optional<WorshipController::Position> WorshipController::currentLine() const {
    if (followsSinging_) return follower_ ? follower_->shown() : std::nullopt;
    return manual_;
}

// Falls back step by step: the line on screen, the line a blank hides, the line heard, then the
// first song. Slide keys thus keep counting in the same song while the screen is blank.
int WorshipController::keysSong() const {
    if (shown_) return shown_->song;
    if (auto line = currentLine()) return line->song;
    if (heard_) return heard_->song;
    return 0;
}

std::optional<std::filesystem::path> WorshipController::sessionPlanFile() const {
    if (!folder_) return std::nullopt;
    auto path = *folder_ / kPlanFile;
    std::error_code error;
    // With an error code the check doesn't throw: a folder that can't be read counts as having no
    // file.
    if (!std::filesystem::exists(path, error)) return std::nullopt;
    return path;
}

// Library songs are first parsed into the plan's song form so that both give lines the same way.
// Lines without English are skipped, and repeats stay: a song in both the plan and the library
// adds its lines twice.
std::vector<std::string> WorshipController::englishLyrics() const {
    std::vector<std::string> lines;
    auto add = [&](const WorshipSong& song) {
        for (const auto& line : song.lines()) {
            if (line.pair.english) lines.push_back(*line.pair.english);
        }
    };
    if (plan_) {
        for (const auto& song : plan_->songs) add(song);
    }
    for (const auto& song : services_.library()) add(PastedSong::song(song.title, song.lyrics, song.order));
    return lines;
}

// ---- Publishing and recording

void WorshipController::publish() {
    const bool follows = followsSinging_ && follower_.has_value();
    assign(heard_, follows ? follower_->position() : std::nullopt);
    assign(held_, follows && follower_->lastReason() &&
                      follower_->lastReason()->kind == WorshipFollower::Reason::Kind::byOperator);
    assign(resting_, follows && follower_->resting());
    bool nowUnlisted = false;
    if (follower_ && follower_->unlisted()) {
        // Set before the flag below, so that whoever is told of the flag finds the heard words in
        // place.
        assign(unlistedHeard_, heardPair(lastHeard_));
        nowUnlisted = true;
    }
    // Logs only as the state turns on, not on each publish while it lasts.
    if (assign(unlisted_, nowUnlisted) && nowUnlisted) {
        log(prefix() + "words on no slide for " +
            std::to_string(static_cast<long long>(follower_->settings().unlistedAfter)) + " s" + heardSuffix());
    }
    std::optional<Position> next;
    if (!operatorBlank_ && !cueBlank_) next = currentLine();
    // A line the plan lacks leaves the screen empty, so shown_ never holds a position that can't
    // be indexed when it is set.
    if (next && !inPlan(next)) next.reset();
    if (next) linesShown_.insert(*next);
    assign(shown_, next);
}

void WorshipController::record(WorshipMove::By by, const std::string& why, bool always) {
    const bool blank = !shown_.has_value();
    std::optional<Position> position = shown_;
    if (!position && (operatorBlank_ || cueBlank_)) position = currentLine();
    const Screen screen{position, blank};
    if (!always && lastScreen_ && *lastScreen_ == screen) return;
    lastScreen_ = screen;
    write(WorshipMove{clock_, position, slide(position), blank, by, why});
}

// Expects followsSinging_ to hold the new choice already. With following off, the shadow starts
// from the line the follower would show, so the file can set the app's choices beside the
// operator's; with it on, the shadow is cleared.
void WorshipController::recordSwitch() {
    record(WorshipMove::By::byOperator, followsSinging_ ? "follow on" : "follow off", true);
    shadowShown_ = !followsSinging_ && follower_ ? follower_->shown() : std::nullopt;
    if (!followsSinging_) writeShadow("start");
}

void WorshipController::writeShadow(const std::string& why) {
    write(WorshipMove{clock_, shadowShown_, slide(shadowShown_), !shadowShown_.has_value(), WorshipMove::By::shadow,
                      why});
}

void WorshipController::write(const WorshipMove& move) {
    if (!isOn_) return;
    writeLine(movesFile_, moveLine(move), "moves");
}

void WorshipController::writeLine(std::optional<files::FileHandle>& file, const std::optional<std::string>& line,
                                  const char* what) {
    if (!file || !line) return;
    if (file->writeAll(*line)) return;
    // A full disk or a removed folder: the service goes on without this file.
    const int error = errno;
    log(std::string("Worship: the ") + what + " can't be kept any longer in " +
        (folder_ ? folder_->filename().string() : std::string()) + ": " + std::strerror(error));
    // Later calls return at the check above, so the failure is logged once and not for every line.
    file.reset();
}

std::optional<int> WorshipController::slide(const std::optional<Position>& position) const {
    if (!position || !plan_ || position->song < 0 || position->song >= static_cast<int>(plan_->songs.size())) {
        return std::nullopt;
    }
    return slideNumber(position->line, plan_->songs[static_cast<std::size_t>(position->song)]);
}

std::string WorshipController::describe(const std::optional<Position>& position) const {
    if (!position || !plan_ || !inPlan(position)) return "nothing";
    const auto& song = plan_->songs[static_cast<std::size_t>(position->song)];
    const auto places = song.places();
    const auto& place = places[static_cast<std::size_t>(position->line)];
    return place.section + " " + std::to_string(place.index + 1) + " of " + song.title + " (line " +
           std::to_string(position->line + 1) + "/" + std::to_string(places.size()) + ")";
}

// Brings its own leading dash, so callers append it as it is; before any window is heard it adds
// nothing.
std::string WorshipController::heardSuffix() const {
    if (!lastHeard_) return "";
    return " \u2014 heard ko \u201c" + oneLine(lastHeard_->korean) + "\u201d en \u201c" + oneLine(lastHeard_->english) +
           "\u201d";
}

std::string WorshipController::holdLine(const WorshipFollower::HoldEvent& event) const {
    // Without a follower the default settings supply the wait.
    const double confirm = follower_ ? follower_->settings().confirmWithin : WorshipFollower::Settings().confirmWithin;
    const std::string wait = text::format("%.0f s", confirm);
    auto name = [&](int song) {
        if (plan_ && song >= 0 && song < static_cast<int>(plan_->songs.size())) {
            return plan_->songs[static_cast<std::size_t>(song)].title;
        }
        // A song outside the plan is named by its number from 1, so index 3 gives "song 4".
        return "song " + std::to_string(song + 1);
    };
    if (auto held = std::get_if<WorshipFollower::Held>(&event)) {
        // r is a fraction, so 0.62 prints as 62%. The temporary strings behind c_str() live until
        // the whole return expression is done, long enough for format to read them.
        return text::format("held: jump to %s at %.0f%% from short windows, waiting up to %s for a second window%s",
                            describe(held->position).c_str(), held->r * 100, wait.c_str(), heardSuffix().c_str());
    }
    if (auto taken = std::get_if<WorshipFollower::Taken>(&event)) {
        return text::format("held jump taken after %.1f s \u2192 %s", taken->after, describe(taken->position).c_str());
    }
    // Held and Taken have returned by now. Another kind of event would need its own branch above,
    // as std::get throws when the variant holds something else.
    const auto& dropped = std::get<WorshipFollower::Dropped>(event);
    if (dropped.byOperator) {
        return text::format("held jump dropped: the operator chose a line (%s waited %.1f s)",
                            name(dropped.song).c_str(), dropped.after);
    }
    return text::format("held jump dropped: no second window for %s in %s", name(dropped.song).c_str(), wait.c_str());
}

void WorshipController::logMove(const WorshipFollower::Reason& reason) {
    std::string why;
    switch (reason.kind) {
        case WorshipFollower::Reason::Kind::next:
            why = text::format("heard the next line, %.0f%%", reason.score * 100);
            break;
        case WorshipFollower::Reason::Kind::jump:
            why = text::format("heard a section's start, %.0f%%", reason.score * 100);
            break;
        case WorshipFollower::Reason::Kind::byOperator: why = "the operator"; break;
    }
    // Names the follower's line rather than shown_, so with following off the log still tells what
    // the app would have done.
    const auto shows = follower_ ? follower_->shown() : std::nullopt;
    log(prefix() + (followsSinging_ ? "shows" : "the app would show") + " " + describe(shows) + " (" + why + ")" +
        heardSuffix());
}

// Call it after the action has taken effect: the line is read from the current state, and an
// operator's blank reads as "nothing".
void WorshipController::logOperator(const std::string& text) {
    const std::optional<Position> p = operatorBlank_ ? std::nullopt : currentLine();
    log(prefix() + "operator " + text + " \u2192 shows " + describe(p));
}

void WorshipController::logLevelWarning(const WorshipLevel& level) {
    // Compares with the warning logged last, so that one is replaced only afterwards.
    for (const auto& line : WorshipLevel::logLines(loggedLevelWarning_, level)) log(prefix() + line);
    loggedLevelWarning_ = level.warning;
}

void WorshipController::noteLyrics(const WorshipLevel& level) {
    // Kept from before the update, since the log line depends on how the notice changed.
    const bool was = lyricsNotice_.on;
    lyricsNotice_.update(clock_, level.levelDb, level.warning);
    if (auto line = WorshipLyricsNotice::logLine(was, lyricsNotice_, level.levelDb)) log(prefix() + *line);
    assign(fewLyrics_, lyricsNotice_.on);
}

void WorshipController::logAutoGain() {
    const auto snapshot = gain_.snapshot();
    if (!gainApplies_ || !snapshot.autoOn) return;
    const float d = snapshot.db;
    // Measured from the last logged level, not the last reading, so a slow drift is still logged
    // once it adds up. With 0 dB logged, 2.5 dB stays quiet and 3 dB is written and becomes the
    // new base.
    if (std::fabs(d - loggedGainDb_) < kAutoGainLogDb) return;
    loggedGainDb_ = d;
    const auto heard = level_.level().levelDb;
    const std::string heardText =
        heard ? std::to_string(static_cast<long long>(std::lround(*heard))) + " dB" : std::string("no sound");
    log(prefix() + "auto level " + InputGain::label(d) + " (heard " + heardText + ")");
}

std::string WorshipController::levelText() {
    // One snapshot supplies both the level and the mode, so the text can't mix two moments.
    const auto snapshot = gain_.snapshot();
    return InputGain::label(snapshot.db) + (snapshot.autoOn ? " auto" : "");
}

}  // namespace cantavo
