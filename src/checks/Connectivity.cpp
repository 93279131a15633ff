/*
 * Decides whether the application counts as online, from the state of the network and from how its
 * requests fare. Network changes, reported failures and reported successes all set their flag
 * first and then go through update(), which writes the snapshot and runs the online actions on a
 * return. A network failure also starts a loop of probes, which ends when one is answered with 204
 * or when the application is online again by another way. The state belongs to the executor's
 * thread, and callbacks come back to it through postBack_.
 */
#include "checks/Connectivity.h"

#include "checks/SuspendCountingWait.h"
#include "core/Check.h"
#include "core/Settings.h"
#include "engines/EngineLoader.h"
#include "engines/OnlineSnapshot.h"
#include "platform/net/HttpGet.h"
#include "platform/net/NetworkWatch.h"
#include "platform/speech/ModelHub.h"
#include "platform/system/BootClock.h"

namespace cantavo {
namespace {

// The wait before every probe, the first included.
constexpr Seconds kProbeInterval{60};
constexpr Seconds kProbeTimeout{5};
// The one status that counts as a working connection.
constexpr long kNoContent = 204;

std::shared_ptr<void> startNetworkWatch(std::function<void(bool)> changed) {
    return net::NetworkWatch::start(std::move(changed));
}

Task<std::optional<long>> probeDefault() { return Connectivity::headProbe(Connectivity::kDefaultProbeURL); }

}  // namespace

// Leaves the clock and the watch unset, so the constructor fills in the real ones.
Connectivity::Setup Connectivity::standard(const AppProperties& properties) {
    Setup setup;
    setup.snapshot = &OnlineSnapshot::write;
    setup.probe = [url = probeURL(properties)] { return headProbe(url); };
    return setup;
}

Connectivity::Connectivity(MainExecutor& executor, Setup setup)
    : executor_(executor),
      networkConnected_(setup.connected),
      snapshot_(std::move(setup.snapshot)),
      probe_(setup.probe ? std::move(setup.probe) : Probe(&probeDefault)),
      bootClock_(setup.bootClock ? std::move(setup.bootClock) : std::function<Seconds()>(&bootClockNow)) {
    // Written before the watch starts, so a first snapshot exists before any change comes in.
    if (snapshot_) snapshot_(networkConnected_);
    if (!setup.monitoring) return;
    auto handle = postBack_.handle();
    // Posted through the handle, so networkChanged runs later on the executor and not inside the
    // watch's callback.
    auto changed = [handle, this](bool connected) { handle.post([this, connected] { networkChanged(connected); }); };
    monitor_ = setup.watch ? setup.watch(changed) : startNetworkWatch(changed);
}

// The watch goes first, so it reports nothing more; then the posted calls, which capture this, are
// cancelled, and last a probe still running.
Connectivity::~Connectivity() {
    monitor_.reset();
    postBack_.cancel();
    if (request_.valid()) request_.cancel();
}

void Connectivity::addOnlineAction(std::function<void()> action) {
    CANTAVO_ASSERT_ON(executor_);
    onlineActions_.push_back(std::move(action));
}

void Connectivity::networkChanged(bool connected) {
    CANTAVO_ASSERT_ON(executor_);
    // Taken before the flags change, as update() needs the old state to recognise a return.
    const bool wasOnline = online();
    setNetworkConnected(connected);
    // Failures seen on the former network say nothing about the new one.
    setRequestsFailing(false);
    update(wasOnline);
}

bool Connectivity::reportFailure(const std::exception& error) {
    CANTAVO_ASSERT_ON(executor_);
    // Other errors, such as a fault in the answer itself, leave the state alone, and the caller
    // learns so from false.
    if (!isNetworkError(error)) return false;
    const bool wasOnline = online();
    setRequestsFailing(true);
    update(wasOnline);
    startProbing();
    return true;
}

// Unwraps the pointer by rethrowing it. Null, or something that is not a std::exception, gives
// false.
bool Connectivity::reportFailure(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return reportFailure(e);
    } catch (...) {}
    return false;
}

void Connectivity::reportSuccess() {
    CANTAVO_ASSERT_ON(executor_);
    if (!requestsFailing_) return;
    setRequestsFailing(false);
    // Requests were failing until now, so the state before counts as offline, and the actions run
    // if online() now holds.
    update(false);
}

void Connectivity::update(bool wasOnline) {
    const bool nowOnline = online();
    if (snapshot_) snapshot_(nowOnline);
    if (!nowOnline) return;
    stopProbing();
    // Only the step from offline to online runs the actions; the snapshot above is written on
    // every call.
    if (wasOnline) return;
    // The list as it stands: an action added by another runs from the next return on.
    const auto actions = onlineActions_;
    for (const auto& action : actions) action();
}

void Connectivity::startProbing() {
    // Further failures while the loop runs do not start a second one or put off the next probe.
    if (probing_) return;
    probing_ = true;
    ++probeRound_;
    probeAfterAMinute();
}

void Connectivity::stopProbing() {
    if (!probing_) return;
    probing_ = false;
    // Makes the steps still waiting stale, since they carry the former number.
    ++probeRound_;
    if (request_.valid()) request_.cancel();
    request_ = {};
}

void Connectivity::probeAfterAMinute() {
    // Each step remembers its round. If a loop starts as round 1 and is stopped, the number
    // becomes 2, and a wait that ends later with 1 does nothing.
    const int round = probeRound_;
    afterCountingSuspend(postBack_, kProbeInterval, bootClock_, [this, round] {
        if (round != probeRound_) return;
        request_ = spawn(executor_, probe_());
        request_.onDone([handle = postBack_.handle(), this, round] {
            handle.post([this, round] {
                // Checked again, as the loop may have stopped between the end of the request and
                // this posted call; request_ would then no longer be this round's.
                if (round != probeRound_) return;
                std::optional<long> status;
                try {
                    status = request_.result();
                } catch (const std::exception&) {
                    // A probe that could not be made counts as no answer.
                }
                probeAnswered(status);
            });
        });
    });
}

void Connectivity::probeAnswered(std::optional<long> status) {
    request_ = {};
    // An empty status compares unequal too, so no answer and a wrong one, such as 200 from a login
    // page, both lead to another wait.
    if (status != kNoContent) {
        probeAfterAMinute();
        return;
    }
    // The loop ends before the success it reports, which would otherwise stop it.
    probing_ = false;
    ++probeRound_;
    reportSuccess();
}

void Connectivity::setNetworkConnected(bool value) {
    // The signal is emitted for real changes only.
    if (networkConnected_ == value) return;
    networkConnected_ = value;
    networkConnectedChanged.emit(value);
}

void Connectivity::setRequestsFailing(bool value) {
    if (requestsFailing_ == value) return;
    requestsFailing_ = value;
    requestsFailingChanged.emit(value);
}

bool Connectivity::isNetworkError(const std::exception& error) {
    // A cast of a pointer gives null for another type, so each kind is tried in turn, and the
    // first that fits decides.
    if (auto* e = dynamic_cast<const net::NetError*>(&error)) return e->isNetworkFailure();
    if (auto* e = dynamic_cast<const HubError*>(&error)) return e->isNetworkFailure();
    return dynamic_cast<const EngineLoader::Offline*>(&error) != nullptr;
}

bool Connectivity::isNetworkError(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isNetworkError(e);
    } catch (...) {}
    return false;
}

std::string Connectivity::probeURL(const AppProperties& properties) {
    return properties.string(kProbeProperty).value_or(kDefaultProbeURL);
}

Task<std::optional<long>> Connectivity::headProbe(std::string url) {
    // Holds its own copy of the address, so it does not depend on this coroutine's frame.
    auto request = [url]() -> std::optional<long> {
        try {
            return net::httpHead(url, kProbeTimeout);
        } catch (const net::NetError&) {
            // No answer is an expected result here; other exceptions pass on to whoever reads the
            // task's result.
            return std::nullopt;
        }
    };
    co_return co_await background(request);
}

}  // namespace cantavo
