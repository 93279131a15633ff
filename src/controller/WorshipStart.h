#pragma once
// How worship mode starts: the worship controller's start routine, written over what it needs of
// the worship controller (its listener, level, gain, notices, feed, follower, files and log), so
// that every worship controller starts in the same order and writes the same start lines.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Time.h"
#include "core/Uuid.h"

namespace cantavo {

class WorshipDecoding;
class WorshipGain;

namespace controller {

// The worship controller as its start routine sees it. Main executor only.
class WorshipHub {
public:
    struct Song {
        std::string title;
        int plannedLines = 0;                   // the lines its order yields
        std::string summary;                    // its summary line for the log
        std::optional<std::string> lookAlikes;  // its line about lines that begin alike, when it has some
    };
    struct Plan {
        std::string date;
        std::vector<Song> songs;
        bool twoPairs = false;               // the layout shows two lyric pairs
        std::vector<std::string> languages;  // the languages its songs need ("ko", "en")
    };
    // What the follower shows and when (the start line names them).
    struct Follower {
        int advance = 1;
        double next = 0.4;
        double jump = 0.6;
        double blankAfter = 45;
    };

    virtual ~WorshipHub() = default;

    virtual bool isOn() const = 0;
    virtual const Plan* plan() const = 0;
    // The follower's settings; none when no follower was built for the plan.
    virtual std::optional<Follower> follower() const = 0;
    // The listening run whose windows are handled.
    virtual Uuid listeningID() const = 0;
    virtual void setListeningID(Uuid id) = 0;
    // Builds the listener over the decoder; `current` tells, on the main executor, whether a window
    // it heard still belongs to the running listening.
    virtual void makeListener(std::shared_ptr<WorshipDecoding> decoder, double step, bool catchUp,
                              std::function<bool()> current) = 0;
    // The listener's step between windows, in seconds.
    virtual double listenerStep() const = 0;
    virtual void setListenerLanguages(std::vector<std::string> languages) = 0;
    virtual void resetLevel() = 0;
    virtual WorshipGain& gain() = 0;
    virtual void setGainApplies(bool applies) = 0;
    // The gain last logged, and no level warning logged yet.
    virtual void resetLoggedLevel(float db) = 0;
    // A fresh few-lyrics notice, not shown.
    virtual void resetLyricsNotice() = 0;
    // No suggestion, and the unplanned-song detector rebuilt for the plan and the library.
    virtual void resetSuggestions() = 0;
    // Points the audio feed at the listener.
    virtual void listenFeed() = 0;
    // Worship mode is on from `at`, nothing blank, nothing shown or heard yet.
    virtual void markOn(Date at) = 0;
    // The --worship-manual launch flag.
    virtual bool startsManual() const = 0;
    // Follow the singing on or off, no manual or shadow state, no moves, no last screen.
    virtual void resetFollowing(bool followsSinging) = 0;
    // Opens the windows and moves files in `folder` (none: keeps no files); whether the windows
    // file is open.
    virtual bool openFiles(const std::optional<std::filesystem::path>& folder) = 0;
    // Listening set to automatic, in these languages.
    virtual void setListening(std::vector<std::string> languages) = 0;
    // The follower's state published; the start recorded as the operator's move (and the switch
    // when the slides do not follow the singing).
    virtual void publishStart(bool followsSinging) = 0;
    // Starts the 0.5 s stepping loop.
    virtual void startStepping() = 0;
    virtual void log(const std::string& line) = 0;
    // Runs `work` on the main executor later.
    virtual void post(std::function<void()> work) = 0;
};

namespace WorshipStart {

// Starts worship mode on the hub: nothing when it is on already, has no plan or no follower.
// `folder`: where the worship files go (none: no files); `engine`: the engine's label for the log
// (empty: none); `levels`: the worship gain and level apply to this input.
void run(const std::shared_ptr<WorshipHub>& hub, std::shared_ptr<WorshipDecoding> decoder,
         const std::optional<std::filesystem::path>& folder, const std::string& engine, bool levels, Date now);

// The first line the session log gets of a start.
std::string startLine(const WorshipHub::Plan& plan, const WorshipHub::Follower& follower, double step,
                      const std::vector<std::string>& languages, const std::string& engine,
                      std::optional<std::string> level, bool windowsKept, bool followsSinging);

// "Korean" for "ko", "English" for any other code, joined by " and ", " only" after one.
std::string languageNames(const std::vector<std::string>& codes);

}  // namespace WorshipStart
}  // namespace controller
}  // namespace cantavo
