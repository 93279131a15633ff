/*
 * Turns the session content, the worship look and the projector settings into a feed state and a
 * relay picture, and passes each to its callback when it differs from the one last handed on.
 * Change signals go through changed(), which posts a refresh(); that calls build(), which also
 * notices when a session stops and starts the hold. The end of the hold refreshes once more, so
 * the held lines go away. Posted work and the hold timer reach the mirror through a weak alive_,
 * which expires with it.
 */
#include "feed/StreamFeedMirror.h"

#include "core/Check.h"
#include "core/Settings.h"
#include "display/CaptionFitting.h"
#include "display/ProjectorContentSource.h"
#include "display/ProjectorSettings.h"
#include "display/WorshipLyricsSource.h"

namespace cantavo {

StreamFeedMirror::StreamFeedMirror(MainExecutor& executor, ProjectorContentSource& content,
                                   WorshipLyricsSource& worship, Settings& defaults, Seconds hold, OnRelay onRelay,
                                   Publish publish)
    : executor_(executor),
      content_(content),
      worship_(worship),
      defaults_(defaults),
      publish_(std::move(publish)),
      onRelay_(std::move(onRelay)),
      hold_(hold),
      alive_(std::make_shared<Alive>(Alive{this})) {}

StreamFeedMirror::~StreamFeedMirror() {
    CANTAVO_ASSERT_ON(executor_);
    stop();
}

void StreamFeedMirror::start() {
    CANTAVO_ASSERT_ON(executor_);
    if (active_) return;
    active_ = true;
    watches_.push_back(content_.contentChanged.connect([this] { changed(); }));
    watches_.push_back(worship_.changed.connect([this] { changed(); }));
    // Settings observers run on the thread that made the change: hop to the main executor.
    std::weak_ptr<Alive> weak = alive_;
    for (const char* key : {projectorKeys::kLayout, projectorKeys::kText, projectorKeys::kBackground,
                            projectorKeys::kCaptionSize}) {
        watches_.push_back(defaults_.observe(key, [this, weak] {
            if (executor_.isCurrent()) {
                changed();
                return;
            }
            executor_.post([weak] {
                if (auto alive = weak.lock()) alive->mirror->changed();
            });
        }));
    }
    refresh();
}

void StreamFeedMirror::stop() {
    CANTAVO_ASSERT_ON(executor_);
    if (!active_) return;
    // A refresh already posted can still run after this; it finds active_ false and returns.
    active_ = false;
    cancelHold();
    holding_ = false;
    wasRunning_ = false;
    watches_.clear();
}

// Any number of changes before the posted refresh runs make one refresh.
void StreamFeedMirror::changed() {
    if (!active_ || armed_) return;
    armed_ = true;
    std::weak_ptr<Alive> weak = alive_;
    executor_.post([weak] {
        auto alive = weak.lock();
        if (!alive) return;
        // Cleared before refresh(), so a change raised while it runs posts another refresh instead
        // of being swallowed.
        alive->mirror->armed_ = false;
        alive->mirror->refresh();
    });
}

StreamFeedMirror::Built StreamFeedMirror::build() {
    const bool running = content_.isRunning();
    const std::vector<TranscriptSegment> segments = content_.segments();
    // Stays true once set, so the stopped notice is absent before the first session and present
    // whenever a later build finds nothing running.
    if (running || !segments.empty()) sessionSeen_ = true;

    if (running) {
        cancelHold();
        holding_ = false;
    } else if (wasRunning_) {
        // Only the step from running to stopped starts the hold. Builds while stopped find
        // wasRunning_ false and leave the timer alone, or every change would prolong the hold.
        // Calling build() uses up that step.
        startHold();
    }
    wasRunning_ = running;

    std::optional<std::vector<std::vector<std::string>>> lyrics;
    if (content_.worshipOn()) lyrics = content_.shownLyrics();
    std::vector<StreamFeedLineRef> refs = StreamFeedLines::finished(segments, running, lyrics);
    ProjectorStyle style = ProjectorStyle::current(defaults_, worship_);

    std::optional<std::string> stopped;
    if (sessionSeen_) stopped = StreamFeedLines::stoppedNotice(content_.targetLanguage());

    ProjectorFeedState state;
    state.running = running;
    // Lyrics take the place of captions, so the lines stay empty while they are shown, even in a
    // running session.
    if (!lyrics && (running || holding_)) {
        state.lines = captionLines(segments, std::nullopt);
        // The oldest lines go first: three lines over the limit drop the first three.
        if (state.lines.size() > ProjectorFeedState::kMaxLines)
            state.lines.erase(state.lines.begin(),
                              state.lines.end() - static_cast<std::ptrdiff_t>(ProjectorFeedState::kMaxLines));
    }
    if (running) {
        if (!lyrics) state.notice = content_.captionNotice();
    } else {
        state.notice = stopped;
    }
    state.lyrics = std::move(lyrics);
    state.style = style;
    state.verse = content_.bibleVerse();

    Built built{state, {}};
    built.picture.state = std::move(state);
    // The relay picture shares everything with the state but its lines: it carries the finished
    // ones, with text, ID and ordinal at the same index in three parallel lists.
    built.picture.state.lines.clear();
    for (auto& ref : refs) {
        built.picture.state.lines.push_back(ref.text);
        built.picture.lineIDs.push_back(ref.id);
        built.picture.lineOrdinals.push_back(ref.ordinal);
    }
    built.picture.language = content_.relayLanguage();
    return built;
}

void StreamFeedMirror::refresh() {
    CANTAVO_ASSERT_ON(executor_);
    if (!active_) return;
    Built built = build();
    if (!last_ || *last_ != built.state) {
        // Remembered before the callback runs, so a refresh() made from inside it does not publish
        // the same state again.
        last_ = built.state;
        if (publish_) publish_(built.state);
    }
    if (onRelay_ && (!lastPicture_ || *lastPicture_ != built.picture)) {
        lastPicture_ = built.picture;
        onRelay_(built.picture);
    }
}

void StreamFeedMirror::startHold() {
    cancelHold();
    holding_ = true;
    std::weak_ptr<Alive> weak = alive_;
    holdTimer_ = executor_.postAfter(hold_, [weak] {
        auto alive = weak.lock();
        if (!alive) return;
        StreamFeedMirror& mirror = *alive->mirror;
        mirror.holding_ = false;
        // The timer has fired, so its id is forgotten and a later cancelHold() has nothing to
        // cancel.
        mirror.holdTimer_.reset();
        mirror.refresh();
    });
}

void StreamFeedMirror::cancelHold() {
    if (holdTimer_) executor_.cancel(*holdTimer_);
    holdTimer_.reset();
}

}  // namespace cantavo
