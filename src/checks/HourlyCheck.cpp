#include "checks/HourlyCheck.h"

#include "checks/SuspendCountingWait.h"
#include "core/Check.h"
#include "platform/system/BootClock.h"

namespace cantavo {
namespace {
constexpr Seconds kHour{3600};
}

HourlyCheck::HourlyCheck(MainExecutor& executor, Services& services, std::string appVersion, std::string build,
                         std::function<Seconds()> bootClock)
    : executor_(executor),
      services_(services),
      appVersion_(std::move(appVersion)),
      build_(build.empty() ? "0" : std::move(build)),
      bootClock_(bootClock ? std::move(bootClock) : std::function<Seconds()>(&bootClockNow)) {}

HourlyCheck::~HourlyCheck() {
    postBack_.cancel();
    if (passing_.valid()) passing_.cancel();
}

void HourlyCheck::start() {
    CANTAVO_ASSERT_ON(executor_);
    if (started_) return;
    started_ = true;
    waitAnHour();
}

void HourlyCheck::waitAnHour() {
    afterCountingSuspend(postBack_, kHour, bootClock_, [this] { pass(); });
}

// The next hour counts from the end of this pass.
void HourlyCheck::pass() {
    passing_ = spawn(executor_, tick());
    passing_.onDone([handle = postBack_.handle(), this] { handle.post([this] { waitAnHour(); }); });
}

Task<void> HourlyCheck::tick() {
    CANTAVO_ASSERT_ON(executor_);
    if (services_.sessionActive()) co_return;
    // The pack check comes first, so that the ping names a pack it just installed.
    co_await services_.checkPack();
    PingEvent ping;
    ping.time = executor_.date();
    ping.appVersion = appVersion_;
    ping.build = build_;
    ping.pack = services_.packVersion();
    services_.send(std::move(ping));
    // Last: an update restarts the application, after the ping went out.
    services_.installIfIdle(executor_.date());
}

}  // namespace cantavo
