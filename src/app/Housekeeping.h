#pragma once
// The hourly housekeeping the shell starts at launch. Its pack check is the language-pack
// updater's; this build has no update installer, so the pass's installation does nothing; its ping
// goes to the usage reporter, and what it holds off during a session is the shell's to say.
#include <functional>
#include <memory>

#include "app/ShellServices.h"
#include "checks/HourlyCheck.h"

namespace cantavo {

class CurrentLanguagePack;
class ShellController;

class Housekeeping final : public shell::HourlyCheck {
public:
    // `sendPing`: the hourly usage event's way out; `checkPack`: one check of the language-pack
    // updater, its outcome ignored.
    Housekeeping(MainExecutor& executor, const ShellController& controller, CurrentLanguagePack& packs,
                 std::function<void(PingEvent)> sendPing, std::function<Task<void>()> checkPack);
    ~Housekeeping() override;
    void start() override;

private:
    struct Wiring;
    std::unique_ptr<Wiring> services_;
    std::unique_ptr<cantavo::HourlyCheck> check_;
};

}  // namespace cantavo
