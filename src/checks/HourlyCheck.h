#pragma once
// The application's hourly housekeeping: once an hour, when no captioning session runs, a language
// pack update check, a "ping" usage event, and the installation of a downloaded application update
// when this computer has been idle long enough. Time asleep counts towards the hour.
//
// Main executor only; one loop for the life of the application.
#include <functional>
#include <string>

#include "checks/HealthEvents.h"
#include "core/MainExecutor.h"
#include "core/PostBack.h"
#include "core/Task.h"

namespace cantavo {

class HourlyCheck {
public:
    // What a pass uses of the updaters and the usage reporter.
    class Services {
    public:
        virtual ~Services() = default;
        virtual bool sessionActive() = 0;
        // One language-pack update check; it logs and installs or defers by itself.
        virtual Task<void> checkPack() = 0;
        // The version of the active language pack, read under its lock.
        virtual std::string packVersion() = 0;
        virtual void send(PingEvent ping) = 0;
        // Installs a downloaded application update when no session ran for long enough.
        virtual void installIfIdle(Date now) = 0;
    };

    // `bootClock`: time counting sleep (default bootClockNow); `appVersion` and `build`: this
    // application's version and build number (an empty build is sent as "0").
    HourlyCheck(MainExecutor& executor, Services& services, std::string appVersion, std::string build,
                std::function<Seconds()> bootClock = {});
    ~HourlyCheck();
    HourlyCheck(const HourlyCheck&) = delete;
    HourlyCheck& operator=(const HourlyCheck&) = delete;

    // Starts the loop: a pass an hour after now, and each later one an hour after the last ended.
    // A second call does nothing.
    void start();
    // One pass.
    Task<void> tick();

private:
    void waitAnHour();
    void pass();

    MainExecutor& executor_;
    Services& services_;
    std::string appVersion_;
    std::string build_;
    std::function<Seconds()> bootClock_;
    bool started_ = false;
    TaskHandle<void> passing_;
    PostBack postBack_{executor_};
};

}  // namespace cantavo
