#pragma once
// Keeps the projector picture of the stream feed current: watches the session controller, the
// worship look and the four projector settings, rebuilds the picture once per burst of changes
// and hands on each state (and relay picture) that differs from the last. After a session stops
// its last lines stay up for the hold (180 s) under the stopped notice. Main executor only.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/MainExecutor.h"
#include "core/Signal.h"
#include "feed/ProjectorFeedState.h"

namespace cantavo {

class ProjectorContentSource;
class Settings;
class WorshipLyricsSource;

class StreamFeedMirror {
public:
    static constexpr double kHoldSeconds = 180;

    using Publish = std::function<void(const ProjectorFeedState&)>;
    using OnRelay = std::function<void(const StreamFeedRelayPicture&)>;

    struct Built {
        ProjectorFeedState state;
        StreamFeedRelayPicture picture;
    };

    StreamFeedMirror(MainExecutor& executor, ProjectorContentSource& content, WorshipLyricsSource& worship,
                     Settings& defaults, Seconds hold, OnRelay onRelay, Publish publish);
    ~StreamFeedMirror();
    StreamFeedMirror(const StreamFeedMirror&) = delete;
    StreamFeedMirror& operator=(const StreamFeedMirror&) = delete;

    // Starts watching and publishes the first state at once. Later calls while active do nothing.
    void start();
    // Stops watching and cancels the hold; a stopped mirror is not started again.
    void stop();
    // Rebuilds and hands on what changed.
    void refresh();
    // The pure part of a refresh, with the hold's bookkeeping.
    Built build();

    bool isActive() const { return active_; }
    bool isHolding() const { return holding_; }

private:
    struct Alive {
        StreamFeedMirror* mirror;
    };
    void changed();
    void startHold();
    void cancelHold();

    MainExecutor& executor_;
    ProjectorContentSource& content_;
    WorshipLyricsSource& worship_;
    Settings& defaults_;
    Publish publish_;
    OnRelay onRelay_;
    Seconds hold_;
    bool wasRunning_ = false;
    bool holding_ = false;
    std::optional<MainExecutor::TimerId> holdTimer_;
    bool active_ = false;
    bool armed_ = false;  // a refresh is posted
    std::optional<ProjectorFeedState> last_;
    std::optional<StreamFeedRelayPicture> lastPicture_;
    bool sessionSeen_ = false;
    std::vector<Connection> watches_;
    std::shared_ptr<Alive> alive_;
};

}  // namespace cantavo
