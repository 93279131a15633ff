#pragma once
// What the controller reads of the computer and the application around it while sessions run:
// keeping the computer awake, the display windows, this computer's conditions and memory, the
// graphics headroom, and the worship plans a crash resume puts back. Every member may be left
// empty: the controller then uses this computer's own readings, or does without.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "checks/MacConditions.h"
#include "checks/MemoryMonitor.h"
#include "core/Time.h"

namespace cantavo {

class MemoryPressureWatch;
class OverlayState;
class ProjectorState;
class StayAwake;

namespace controller {

// What a crash resume needs of worship mode: its plan, where it stands, and the steps that put it
// back. Main executor only.
class WorshipResume {
public:
    // A lyric line: its song and its line in the song, counted from 0.
    struct Position {
        int song = 0;
        int line = 0;
        bool operator==(const Position&) const = default;
    };
    // What the log says of a plan that was read.
    struct PlanFacts {
        std::string date;
        int songs = 0;
    };

    virtual ~WorshipResume() = default;
    // The plan file of the session, when worship mode has one.
    virtual std::optional<std::filesystem::path> sessionPlanFile() const = 0;
    virtual std::optional<Position> shown() const = 0;
    virtual bool followsSinging() const = 0;
    // Reads the plan file and makes it worship mode's plan; none when it does not read.
    virtual std::optional<PlanFacts> loadPlan(const std::filesystem::path& file, bool startsManual) = 0;
    virtual bool hasPlan() const = 0;
    // The plan has that song, and the song that line.
    virtual bool holds(const Position& position) const = 0;
    virtual void show(const Position& position, const std::string& why) = 0;
    virtual void setFollowsSinging(bool follows) = 0;
    // "song 2, line 5", as the worship log names a position.
    virtual std::string describe(const std::optional<Position>& position) const = 0;
};

struct Surroundings {
    // Held while a session runs or a playlist waits; none: nothing is held.
    std::shared_ptr<StayAwake> stayAwake;
    // The display windows' records; none: those windows are closed.
    ProjectorState* projector = nullptr;
    OverlayState* overlay = nullptr;
    // The session log's line on the displays and where the projector and overlay windows are; none:
    // "Displays: projector and overlay closed".
    std::function<std::string()> windowPlacement;
    // None: plans cannot be read in this build.
    std::shared_ptr<WorshipResume> worship;
    // None: this computer's own readings.
    std::function<MacConditions()> conditions;
    std::function<MemoryMonitor::Sample(Date)> memorySample;
    std::function<std::unique_ptr<MemoryPressureWatch>()> pressureWatch;
    // Free graphics surfaces up to 3,000; none: the system's probe.
    std::function<std::optional<int>()> surfaceProbe;
    // This process; 0: the real one.
    std::int32_t pid = 0;
    // None: the file system is asked.
    std::function<bool(const std::filesystem::path&)> fileExists;
};

}  // namespace controller
}  // namespace cantavo
