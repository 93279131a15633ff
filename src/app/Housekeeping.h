#pragma once
// The hourly housekeeping the shell starts at launch. This build has no pack updater and no update
// installer, so the pass's pack check and installation do nothing; its ping goes to the usage
// reporter, and what it holds off during a session is the shell's to say.
#include <functional>
#include <memory>

#include "app/ShellServices.h"
#include "checks/HourlyCheck.h"

namespace cantavo {

class CurrentLanguagePack;
class ShellController;

class Housekeeping final : public shell::HourlyCheck {
public:
    // `sendPing`: the hourly usage event's way out.
    Housekeeping(MainExecutor& executor, const ShellController& controller, CurrentLanguagePack& packs,
                 std::function<void(PingEvent)> sendPing);
    ~Housekeeping() override;
    void start() override;

private:
    struct StandIns;
    std::unique_ptr<StandIns> services_;
    std::unique_ptr<cantavo::HourlyCheck> check_;
};

}  // namespace cantavo
