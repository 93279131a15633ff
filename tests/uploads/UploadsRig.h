#pragma once
// What the upload tests share: a manual executor, a connectivity whose state the test sets, and
// senders that answer as scripted.
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/MainExecutor.h"
#include "core/Task.h"
#include "service/ConnectivityMonitor.h"
#include "uploads/Outbox.h"

namespace cantavo::testing {

// A failure of the network, as the connectivity judges it.
class NetworkDown : public Error {
public:
    NetworkDown() : Error("The Internet connection appears to be offline.") {}
};

class FakeConnectivity : public ConnectivityMonitor {
public:
    bool networkConnected() const override {
        ++looks;
        return connected;
    }
    bool requestsFailing() const override { return failing; }
    void addOnlineAction(std::function<void()> action) override { actions.push_back(std::move(action)); }
    bool reportFailure(const std::exception_ptr& error) override {
        try {
            std::rethrow_exception(error);
        } catch (const NetworkDown&) {
            failing = true;
            return true;
        } catch (...) {
            return false;
        }
    }
    void reportSuccess() override {
        ++successes;
        failing = false;
    }
    Connection observe(std::function<void()>) override { return {}; }

    // Back online: every action runs, in order.
    void comeOnline() {
        connected = true;
        failing = false;
        for (auto& action : actions) action();
    }

    bool connected = true;
    bool failing = false;
    mutable int looks = 0;  // how often a pass looked at the network
    int successes = 0;
    std::vector<std::function<void()>> actions;
};

// A sender that answers each send with the next answer of its script (then with the last one).
struct ScriptedSender {
    enum class Answer { ok, fail, notNow, network };
    std::deque<Answer> script{Answer::ok};
    std::vector<std::string> payloads;
    std::vector<Date> times;
    MainExecutor* executor = nullptr;
    Seconds takes{0};  // how long each send takes on the executor's clock

    Outbox::Sender sender(std::optional<std::string> sent = std::nullopt, bool quiet = false) {
        return {[this](std::string payload) { return send(this, std::move(payload)); }, std::move(sent), quiet};
    }

    static Task<void> send(ScriptedSender* self, std::string payload) {
        self->payloads.push_back(payload);
        self->times.push_back(self->executor->date());
        if (self->takes > Seconds(0)) co_await sleepFor(self->takes);
        const Answer answer = self->script.front();
        if (self->script.size() > 1) self->script.pop_front();
        switch (answer) {
            case Answer::ok: co_return;
            case Answer::fail: throw Error("The Cantavo server answered 500: busy");
            case Answer::notNow: throw Outbox::NotNow();
            case Answer::network: throw NetworkDown();
        }
    }
};

}  // namespace cantavo::testing
