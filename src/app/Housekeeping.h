#pragma once
// The hourly housekeeping the shell starts at launch. This build has no pack updater, no update
// installer and shares no usage data, so the pass's pack check and installation do nothing and
// its ping goes nowhere; what it holds off during a session is the shell's to say.
#include <functional>
#include <memory>

#include "app/ShellServices.h"
#include "checks/HourlyCheck.h"

namespace cantavo {

class CurrentLanguagePack;
class ShellController;

class Housekeeping final : public shell::HourlyCheck {
public:
    Housekeeping(MainExecutor& executor, const ShellController& controller, CurrentLanguagePack& packs);
    ~Housekeeping() override;
    void start() override;

private:
    struct StandIns;
    std::unique_ptr<StandIns> services_;
    std::unique_ptr<cantavo::HourlyCheck> check_;
};

}  // namespace cantavo
