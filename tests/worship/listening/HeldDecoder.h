#pragma once
// A worship decoder for tests that answers from a table by language and, when asked to, holds
// each decode until the test lets it go, so that a test can push audio while a decode runs.
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "worship/listening/WorshipDecoding.h"

namespace cantavo::testing {

class HeldDecoder : public WorshipDecoding {
public:
    struct Call {
        std::string language;
        std::size_t samples = 0;
        float last = 0;  // the window's last sample
    };

    bool holds = false;
    std::map<std::string, WorshipDecode> answers;
    // Thrown by the next decodes, once each, in order.
    std::vector<std::exception_ptr> failures;
    // Called inside every decode (a fake clock moving on, say).
    std::function<void()> during;

    WorshipDecode decode(const std::vector<float>& samples, const std::string& language) override {
        std::unique_lock guard(lock_);
        calls_.push_back(Call{language, samples.size(), samples.empty() ? 0.0f : samples.back()});
        changed_.notify_all();
        changed_.wait(guard, [&] { return !holds || released_ > 0; });
        if (holds) --released_;
        if (during) during();
        if (!failures.empty()) {
            auto failure = failures.front();
            failures.erase(failures.begin());
            std::rethrow_exception(failure);
        }
        auto found = answers.find(language);
        return found == answers.end() ? WorshipDecode{} : found->second;
    }

    // Waits until `count` decodes have begun.
    void waitForCalls(std::size_t count) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return calls_.size() >= count; });
    }
    // Lets one held decode finish.
    void release() {
        std::lock_guard guard(lock_);
        ++released_;
        changed_.notify_all();
    }
    std::vector<Call> calls() {
        std::lock_guard guard(lock_);
        return calls_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
    int released_ = 0;
};

}  // namespace cantavo::testing
