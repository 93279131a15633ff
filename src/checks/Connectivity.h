#pragma once
// Whether this computer is online, and actions to run each time it comes back online. Two signals
// make it: the way out to the network (a default route on a link that is up) and the
// application's own requests (network failures although a route exists). While requests fail, a
// public address is probed once a minute until it answers 204.
//
// Main executor only. Other threads read the online state from the snapshot it publishes.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/MainExecutor.h"
#include "core/PostBack.h"
#include "core/Signal.h"
#include "core/Task.h"

namespace cantavo {

class AppProperties;

class Connectivity {
public:
    // One probe: the HTTP status of the answer, none when no answer came.
    using Probe = std::function<Task<std::optional<long>>()>;
    // Starts watching the network's way out; calls `changed` on any thread with its answers; the
    // watch ends when the returned holder goes. Nothing: no watch could start.
    using Watch = std::function<std::shared_ptr<void>(std::function<void(bool connected)> changed)>;

    static constexpr const char* kProbeProperty = "CVConnectivityProbeURL";
    static constexpr const char* kDefaultProbeURL = "https://connectivitycheck.gstatic.com/generate_204";

    struct Setup {
        bool monitoring = true;
        bool connected = true;
        std::function<void(bool online)> snapshot;  // the online state for other threads
        Probe probe;                                // default: headProbe(kDefaultProbeURL)
        std::function<Seconds()> bootClock;         // default: bootClockNow
        Watch watch;                                // default: the rtnetlink watch
    };

    // The application's: the network watch, the probe of the address the properties name, and the
    // snapshot the model loader reads.
    static Setup standard(const AppProperties& properties);

    Connectivity(MainExecutor& executor, Setup setup);
    ~Connectivity();
    Connectivity(const Connectivity&) = delete;
    Connectivity& operator=(const Connectivity&) = delete;

    bool networkConnected() const { return networkConnected_; }
    bool requestsFailing() const { return requestsFailing_; }
    bool online() const { return networkConnected_ && !requestsFailing_; }
    bool probing() const { return probing_; }
    Signal<bool> networkConnectedChanged;
    Signal<bool> requestsFailingChanged;

    // Runs at every return to online, in the order added.
    void addOnlineAction(std::function<void()> action);

    // A request failed: whether it was for the network's sake.
    bool reportFailure(const std::exception& error);
    bool reportFailure(const std::exception_ptr& error);
    void reportSuccess();
    // The watch's answer.
    void networkChanged(bool connected);

    // A network failure (no route, no name, no connection, a dropped or stalled transfer, a failed
    // TLS handshake, a download refused while offline), as opposed to an answer of the server.
    static bool isNetworkError(const std::exception& error);
    static bool isNetworkError(const std::exception_ptr& error);

    // The probe address: the property, else the default.
    static std::string probeURL(const AppProperties& properties);
    // A HEAD request with a 5 s limit, run off the executor.
    static Task<std::optional<long>> headProbe(std::string url);

private:
    void update(bool wasOnline);
    void startProbing();
    void stopProbing();
    void probeAfterAMinute();
    void probeAnswered(std::optional<long> status);
    void setNetworkConnected(bool value);
    void setRequestsFailing(bool value);

    MainExecutor& executor_;
    bool networkConnected_;
    bool requestsFailing_ = false;
    std::vector<std::function<void()>> onlineActions_;
    std::function<void(bool)> snapshot_;
    Probe probe_;
    std::function<Seconds()> bootClock_;
    bool probing_ = false;
    int probeRound_ = 0;  // a wait or probe of an earlier loop finds another round and ends
    TaskHandle<std::optional<long>> request_;
    PostBack postBack_{executor_};
    std::shared_ptr<void> monitor_;  // last: its thread ends first
};

}  // namespace cantavo
