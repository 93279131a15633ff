#pragma once
// The hub of worship mode: the service plan, the follower that decides which lyric line is being
// sung, the listener that hears the worship audio, the worship gain, level and lyrics notice, the
// unplanned-song detector, the session files, and the on-screen state every lyric display draws
// from. One controller lives from launch to quit; it runs on the main executor only (the feed, the
// meter and the gain guard their own state for the audio thread).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Files.h"
#include "core/Signal.h"
#include "core/Task.h"
#include "core/Time.h"
#include "core/Uuid.h"
#include "display/LyricBlocks.h"
#include "display/RGBAColor.h"
#include "display/WorshipLyricsSource.h"
#include "worship/control/WorshipFeed.h"
#include "worship/control/WorshipMove.h"
#include "worship/following/HeardWindow.h"
#include "worship/following/WorshipFollower.h"
#include "worship/following/WorshipUnplanned.h"
#include "worship/listening/WorshipGain.h"
#include "worship/listening/WorshipLevel.h"
#include "worship/listening/WorshipListener.h"
#include "worship/songs/LibrarySong.h"
#include "worship/songs/WorshipPlan.h"

namespace cantavo {

class MainExecutor;
class SerialQueue;
class SessionLog;
class Settings;

class WorshipController final : public WorshipLyricsSource, public std::enable_shared_from_this<WorshipController> {
public:
    using Position = WorshipFollower::Position;
    using Layout = LyricLayout;
    using Style = LyricStyle;
    using LibrarySource = std::function<std::vector<LibrarySong>()>;
    using SavePlan = std::function<void(const WorshipPlan&)>;

    // The operator's choice of the language to listen for.
    enum class Listening { automatic, korean, english };
    static std::string_view rawValue(Listening listening);
    static std::optional<Listening> listeningFromRaw(std::string_view raw);
    static std::string label(Listening listening);
    // The codes to decode for a song needing `song`: the song's own with automatic, else the one.
    static std::vector<std::string> languages(Listening listening, const std::vector<std::string>& song);

    // The result of adding a song (or accepting a suggestion).
    struct AddSongResult {
        enum class Kind { added, noPlan, noLyrics };
        Kind kind = Kind::noPlan;
        int index = 0;  // with `added`: where the song went
        static AddSongResult added(int index) { return {Kind::added, index}; }
        static AddSongResult noPlan() { return {Kind::noPlan, 0}; }
        static AddSongResult noLyrics() { return {Kind::noLyrics, 0}; }
        bool operator==(const AddSongResult&) const = default;
    };

    // What the controller reaches around it; the application's own where left empty.
    struct Services {
        SessionLog* log = nullptr;
        // The current group's library (the unplanned-song detector's source).
        LibrarySource library;
        // The group plan store's save.
        SavePlan savePlan;
        // A song's line about lines that begin alike, when it has some (song, 1-based number).
        std::function<std::optional<std::string>(const WorshipSong&, int)> lookAlikeLine;
        // Whether the speech model runs on the GPU; none when unknown.
        std::function<std::optional<bool>()> loadedOnGPU;
        // What the listener of each start measures by.
        WorshipListener::Services listener;
    };

    static constexpr double kSampleRate = 16'000;
    static constexpr double kStepSeconds = 0.5;
    static constexpr double kListenerStep = 1.0;
    static constexpr double kStatsEvery = 60;
    static constexpr float kAutoGainLogDb = 3;

    // Reads the saved look and the automatic level from `defaults`.
    static std::shared_ptr<WorshipController> make(MainExecutor& executor, Settings& defaults, Services services);
    static std::shared_ptr<WorshipController> make(MainExecutor& executor, Settings& defaults);
    ~WorshipController() override;
    WorshipController(const WorshipController&) = delete;
    WorshipController& operator=(const WorshipController&) = delete;

    // ---- Observable state (each signal only when the value changed)
    const std::optional<WorshipPlan>& plan() const { return plan_; }
    void setPlan(std::optional<WorshipPlan> plan);
    bool isOn() const override { return isOn_; }
    const std::optional<Position>& shown() const { return shown_; }
    bool operatorBlank() const { return operatorBlank_; }
    const std::optional<Position>& heard() const { return heard_; }
    bool held() const { return held_; }
    bool resting() const { return resting_; }
    const std::optional<int>& focusSong() const { return focusSong_; }
    void setFocusSong(std::optional<int> song);
    const std::optional<std::string>& cueBlank() const { return cueBlank_; }
    bool unlisted() const { return unlisted_; }
    const std::optional<LyricPair>& unlistedHeard() const { return unlistedHeard_; }
    Listening listening() const { return listening_; }
    void setListening(Listening listening);
    bool followsSinging() const { return followsSinging_; }
    bool autoLevel() const { return autoLevel_; }
    void setAutoLevel(bool on);
    bool fewLyrics() const { return fewLyrics_; }
    const std::optional<WorshipUnplanned::Suggestion>& suggestion() const { return suggestion_; }

    // The look, saved on every write.
    Style style() const override { return style_; }
    void setStyle(Style style);
    Layout layout() const override { return layout_; }
    void setLayout(Layout layout) override;
    double lyricSize() const override { return lyricSize_; }
    void setLyricSize(double size) override;
    RGBAColor bannerColor() const override { return bannerColor_; }
    void setBannerColor(const RGBAColor& color) override;

    // Any of the observable state above changed (`changed` of the lyrics source: the displays'
    // part of it).
    Signal<> stateChanged;

    // ---- Derived
    // One block per lyric pair of the slide on screen, Korean lines before English.
    std::vector<std::vector<std::string>> shownPairs() const override;
    // The song typed slide numbers count in.
    int keysSong() const;
    // <folder>/worship-plan.json while a folder is set and the file exists.
    std::optional<std::filesystem::path> sessionPlanFile() const;
    // The line the app would show: the follower's with Follow the singing on, else the manual one.
    std::optional<Position> currentLine() const;

    // The English lyric lines of the plan and of the group's library, for a decoder that listens
    // for them.
    std::vector<std::string> englishLyrics() const;

    // ---- Launch options
    void setStartsManual(bool manual) { startsManual_ = manual; }

    // ---- Listening
    // Starts listening over the decoder: nothing when on already, without a plan or a follower.
    void start(std::shared_ptr<WorshipDecoding> decoder, std::optional<std::filesystem::path> folder,
               std::string engine, bool levels);
    void stop();
    // One heard window of the running listening.
    void heard(const HeardWindow& window);
    // Runs the follower to the worship clock `t` and applies its decision.
    void advance(double t);
    WorshipFeed& feed() { return feed_; }
    WorshipLevelMeter& level() { return level_; }
    WorshipGain& gain() { return gain_; }
    double clock() const { return clock_; }
    const std::optional<WorshipFollower>& follower() const { return follower_; }
    // The listener of the running listening; none while off.
    const std::shared_ptr<WorshipListener>& listener() const { return listener_; }

    // ---- Operator actions
    void show(Position position, const std::string& why);
    void move(int by);
    std::optional<Position> lineAfter(Position position) const;
    void choose(const WorshipSong::Cue& cue, int song);
    void toggleBlank();
    void setFollowsSinging(bool on);
    bool addSlide(const std::string& korean, const std::string& english);
    AddSongResult addSong(const LibrarySong& song, bool showNow, const SavePlan& save);
    AddSongResult addSong(const LibrarySong& song, bool showNow) { return addSong(song, showNow, services_.savePlan); }
    void logOperator(const std::string& text);

    // ---- Suggestions
    void rebuildUnplanned(const WorshipPlan& plan, LibrarySource library);
    bool swapUnplanned(WorshipUnplanned detector, int generation);
    void dropUnplanned();
    AddSongResult acceptSuggestion(const SavePlan& save);
    AddSongResult acceptSuggestion() { return acceptSuggestion(services_.savePlan); }
    void dismissSuggestion();
    void noteSuggestion(const std::string& word, const WorshipUnplanned::Suggestion& suggestion,
                        std::optional<int> song = std::nullopt, std::optional<int> line = std::nullopt);
    const std::set<std::string>& dismissedSuggestions() const { return dismissedSuggestions_; }
    const std::optional<WorshipUnplanned>& unplanned() const { return unplanned_; }
    bool isBuildingUnplanned() const { return unplannedBuild_.valid() && !unplannedBuild_.isDone(); }
    // The settings a fresh detector gets.
    static WorshipUnplanned::Settings unplannedSettings();

    // ---- Texts of log lines
    std::string describe(const std::optional<Position>& position) const;
    std::string holdLine(const WorshipFollower::HoldEvent& event) const;

    // ---- Plan edits (pure)
    static std::pair<WorshipPlan, int> adding(const WorshipSong& song, std::optional<int> after,
                                              const WorshipPlan& plan);
    static std::optional<std::pair<WorshipPlan, Position>> adding(const LyricPair& pair, std::optional<Position> after,
                                                                  const WorshipPlan& plan);
    static std::optional<std::pair<WorshipPlan, int>> adding(const WorshipSection& section, int song,
                                                             const WorshipPlan& plan);

    // ---- Session files and text builders (pure, but for the two openers)
    static constexpr const char* kPlanFile = "worship-plan.json";
    static constexpr const char* kWindowsFile = "worship-windows.jsonl";
    static constexpr const char* kMovesFile = "worship-moves.jsonl";
    using LogLine = std::function<void(const std::string&)>;
    static std::optional<files::FileHandle> openWindowsFile(const std::filesystem::path& folder,
                                                            const WorshipPlan& plan, const LogLine& log);
    static std::optional<files::FileHandle> openMovesFile(const std::filesystem::path& folder, const LogLine& log);
    static std::optional<std::string> windowLine(const HeardWindow& window);
    static std::optional<std::string> moveLine(const WorshipMove& move);
    static std::string clockText(double seconds);
    static int slideNumber(int line, const WorshipSong& song);
    static std::optional<LyricPair> heardPair(const std::optional<HeardWindow>& window);
    static std::vector<std::string> languagesOf(const WorshipPlan& plan);
    static std::string languageNames(const std::vector<std::string>& codes);
    static std::string songSummary(const WorshipSong& song, int number);
    static std::vector<std::string> listeningLines(const WorshipListener::Stats& stats,
                                                   const std::optional<std::string>& on, bool final, bool reuse);

private:
    struct Screen {
        std::optional<Position> position;
        bool blank = false;
        bool operator==(const Screen&) const = default;
    };

    WorshipController(MainExecutor& executor, Settings& defaults, Services services);

    // Writes an observable field and tells observers when it changed.
    template <class T>
    bool assign(T& field, T value) {
        if (field == value) return false;
        field = std::move(value);
        notify();
        return true;
    }
    void notify();

    // Running.
    Task<void> step();
    Task<void> logStats(std::shared_ptr<WorshipListener> listener, bool final);
    static Task<void> steppingLoop(std::weak_ptr<WorshipController> weak);
    static Task<void> finishListener(std::weak_ptr<WorshipController> weak, std::shared_ptr<WorshipListener> listener);
    static Task<void> setListenerLanguages(std::shared_ptr<WorshipListener> listener,
                                           std::vector<std::string> languages);
    std::string levelText();

    // Publishing and recording.
    void publish();
    void record(WorshipMove::By by, const std::string& why, bool always);
    void recordSwitch();
    void write(const WorshipMove& move);
    void writeShadow(const std::string& why);
    std::optional<int> slide(const std::optional<Position>& position) const;
    void logMove(const WorshipFollower::Reason& reason);
    void logLevelWarning(const WorshipLevel& level);
    void noteLyrics(const WorshipLevel& level);
    void logAutoGain();
    std::string heardSuffix() const;
    std::string prefix() const;
    void log(const std::string& line);
    void writeLine(std::optional<files::FileHandle>& file, const std::optional<std::string>& line, const char* what);
    void rewriteSessionPlan(const char* what);
    bool inPlan(const std::optional<Position>& position) const;
    std::optional<WorshipFollower> freshFollower() const;
    void tellFollower(Position position);

    // Suggestions.
    static Task<void> buildUnplanned(std::weak_ptr<WorshipController> weak, SerialQueue* queue, int generation,
                                     WorshipPlan plan, std::optional<WorshipUnplanned> base, LibrarySource library,
                                     std::set<std::string> dismissed);
    void hearUnplanned(const HeardWindow& window);

    MainExecutor& executor_;
    Settings& defaults_;
    Services services_;

    std::optional<WorshipPlan> plan_;
    bool isOn_ = false;
    std::optional<Position> shown_;
    bool operatorBlank_ = false;
    std::optional<Position> heard_;
    bool held_ = false;
    bool resting_ = false;
    std::optional<int> focusSong_;
    std::optional<std::string> cueBlank_;
    bool cueQuiet_ = false;
    Layout layout_ = Layout::pair;
    Style style_ = Style::lower;
    double lyricSize_ = kDefaultLyricSize;
    RGBAColor bannerColor_ = defaultBanner();
    bool unlisted_ = false;
    std::optional<LyricPair> unlistedHeard_;
    Listening listening_ = Listening::automatic;
    bool followsSinging_ = true;
    bool startsManual_ = false;
    std::optional<Position> manual_;
    std::optional<Position> shadowShown_;
    std::optional<std::filesystem::path> folder_;
    std::optional<files::FileHandle> movesFile_;
    std::optional<Screen> lastScreen_;
    WorshipFeed feed_;
    WorshipLevelMeter level_;
    WorshipGain gain_;
    bool autoLevel_ = true;
    float loggedGainDb_ = 0;
    std::optional<WorshipLevel::Warning> loggedLevelWarning_;
    bool fewLyrics_ = false;
    WorshipLyricsNotice lyricsNotice_;
    std::optional<WorshipFollower> follower_;
    std::shared_ptr<WorshipListener> listener_;
    TaskHandle<void> stepping_;
    double clock_ = 0;
    std::set<Position> linesShown_;
    std::optional<Date> started_;
    std::optional<HeardWindow> lastHeard_;
    bool wasResting_ = false;
    double lastStatsAt_ = 0;
    bool gainApplies_ = false;
    std::vector<std::string> listeningIn_{"ko", "en"};
    std::optional<WorshipUnplanned> unplanned_;
    TaskHandle<void> unplannedBuild_;
    int unplannedGeneration_ = 0;
    std::optional<WorshipUnplanned> unplannedBase_;
    std::optional<WorshipUnplanned::Suggestion> suggestion_;
    std::set<std::string> dismissedSuggestions_;
    std::optional<files::FileHandle> windowsFile_;
    std::optional<Uuid> listeningID_;
    // Builds detectors at utility priority; made last, ended first.
    std::unique_ptr<SerialQueue> buildQueue_;
};

}  // namespace cantavo
