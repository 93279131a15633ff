/*
 * Connects the hourly check to the shell through an adapter that answers its questions and carries
 * out its requests. The constructor builds the adapter, then the check over it, and start() sets
 * the check going. Controller and pack are held by reference, so both must outlive this object.
 */
#include "app/Housekeeping.h"

#include "app/ShellController.h"
#include "core/BuildInfo.h"
#include "language/CurrentLanguagePack.h"
#include "language/LanguagePack.h"

namespace cantavo {

// The hourly check over the shell: the session controller, the pack in use, the usage reporter and the
// pack updater. Installing an application update waits for the application updater.
struct Housekeeping::Wiring final : cantavo::HourlyCheck::Services {
    const ShellController& controller;
    CurrentLanguagePack& packs;
    std::function<void(PingEvent)> sendPing;
    std::function<Task<void>()> packCheck;
    Wiring(const ShellController& c, CurrentLanguagePack& p, std::function<void(PingEvent)> s,
             std::function<Task<void>()> check)
        : controller(c), packs(p), sendPing(std::move(s)), packCheck(std::move(check)) {}

    bool sessionActive() override { return controller.isRunning(); }
    Task<void> checkPack() override {
        // Without a check function the task simply completes.
        if (packCheck) co_await packCheck();
    }
    std::string packVersion() override { return packs.current()->version; }
    void send(PingEvent ping) override {
        if (sendPing) sendPing(std::move(ping));
    }
    void installIfIdle(Date) override {}
};

// `services_` is declared before `check_`, so it exists when it is dereferenced here and is
// destroyed after the check.
Housekeeping::Housekeeping(MainExecutor& executor, const ShellController& controller, CurrentLanguagePack& packs,
                           std::function<void(PingEvent)> sendPing, std::function<Task<void>()> checkPack)
    : services_(std::make_unique<Wiring>(controller, packs, std::move(sendPing), std::move(checkPack))),
      check_(std::make_unique<cantavo::HourlyCheck>(executor, *services_, LanguagePack::appVersion(),
                                                    std::string(build::buildNumber()))) {}

// Defined here because unique_ptr needs the complete Wiring type to delete it.
Housekeeping::~Housekeeping() = default;

void Housekeeping::start() { check_->start(); }

}  // namespace cantavo
