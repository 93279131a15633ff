#pragma once
// After a real captioning session (three minutes or more) the operator is asked, at most once a
// week, whether to turn on sending session logs; the question stops for good after "Don't Ask
// Again", after the logs were turned on through it, or after the third "Not Now". Turning them on
// sends the files of the session that has just ended.
//
// Main executor only.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/MainExecutor.h"
#include "core/Signal.h"
#include "core/Time.h"

namespace cantavo {

class MacChoices;
class Settings;

class SendLogsReminder {
public:
    enum class Answer { turnOn, notNow, dontAskAgain };

    struct Environment {
        MainExecutor* executor = nullptr;
        Settings* defaults = nullptr;
        std::shared_ptr<MacChoices> choices;
        std::function<bool()> privacyAccepted;
        std::function<void(const std::vector<std::filesystem::path>& files)> sendLastSession;
        std::function<void(const std::string& line)> log;
    };

    static constexpr const char* kLastAskedKey = "sendLogsReminderLastAsked";
    static constexpr const char* kNotNowCountKey = "sendLogsReminderNotNowCount";
    static constexpr const char* kDoneKey = "sendLogsReminderDone";
    static constexpr double kShortestSession = 180;
    static constexpr double kWeek = 604'800;
    static constexpr int kTimesAsked = 3;

    explicit SendLogsReminder(Environment environment);

    bool isDue() const { return isDue_.get(); }
    Signal<bool>& isDueChanged() { return isDue_.changed; }
    // Due, and session logs are not on.
    bool shows() const;
    const std::vector<std::filesystem::path>& endedFiles() const { return endedFiles_; }

    void sessionStarted();
    // A session has finished ending and no new one runs; `lasted` in seconds.
    void sessionEnded(double lasted, bool quitting, const std::vector<std::filesystem::path>& files, Date now);
    void answered(Answer answer, Date now);

private:
    bool due(double lasted, bool quitting, Date now) const;
    void log(const std::string& line) const;

    Environment environment_;
    Property<bool> isDue_{false};
    std::vector<std::filesystem::path> endedFiles_;
};

}  // namespace cantavo
