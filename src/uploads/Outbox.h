#pragma once
// The persistent upload queue. Every upload that must survive a failed request, a lost network or a
// quit goes through it: a producer hands it a kind and an opaque payload, the queue writes the job
// to its own file at once ("<ID>.json" in the queue folder, 0600, the folder 0700: payloads hold
// report texts and file paths), sends it through the sender registered for the kind while this
// computer is online, retries a failed job after 60 s, 300 s, 1,800 s and then every 21,600 s, and
// after the tenth counted failure moves its file into "Failed" and says so.
//
// Main executor only. One pass runs at a time: a pass suspends only while a sender works, and a
// run() meanwhile asks for exactly one more pass. Senders, the online action and the retry wait
// hold the queue weakly.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"
#include "core/MainExecutor.h"
#include "core/PostBack.h"
#include "core/Signal.h"
#include "core/Task.h"
#include "core/Time.h"
#include "core/Uuid.h"

namespace cantavo {

class ConnectivityMonitor;

class Outbox : public std::enable_shared_from_this<Outbox> {
public:
    // Thrown by a sender to keep its job waiting without counting a failed attempt.
    class NotNow : public Error {
    public:
        NotNow() : Error("Not now.") {}
    };

    // How the jobs of one kind are sent, on the main executor. A send that returns removes the job;
    // NotNow keeps it; any other error counts a failed attempt and the job is retried later.
    struct Sender {
        std::function<Task<void>(std::string payload)> send;
        std::optional<std::string> sent;  // the status line after a job of the kind was sent
        bool quiet = false;               // waiting jobs of the kind are not counted in the waiting text
    };
    using Senders = std::map<std::string, Sender>;

    struct Job {
        Uuid id;
        std::string kind;
        Date created;
        std::int64_t attempts = 0;        // counted failures
        std::optional<Date> nextAttempt;  // none: due at once
        std::string payload;              // the producer's bytes
        bool operator==(const Job&) const = default;
    };

    // What became of a job that left the queue in this run.
    enum class Outcome { sent, failed };

    struct Environment {
        MainExecutor* executor = nullptr;
        std::filesystem::path folder;
        ConnectivityMonitor* connectivity = nullptr;  // outlives the queue
        std::function<Date()> now;                    // default: the executor's date
        std::function<void(const std::string& line)> log;
        // Time that counts while the computer sleeps, for the retry wait (default bootClockNow).
        std::function<Seconds()> bootClock;
    };

    static constexpr const char* kFailedFolder = "Failed";
    static constexpr std::int64_t kTries = 10;

    // Loads the jobs the folder holds and passes again whenever the connectivity comes back online.
    // It does not start a pass: the application starts the first once its senders are registered.
    static std::shared_ptr<Outbox> make(Environment environment);
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Writes the job's file, queues it and starts a pass.
    Job add(std::string kind, std::string payload);
    // One pass over the jobs that are due, in order.
    Task<void> run();

    const std::vector<Job>& jobs() const { return jobs_; }
    const std::optional<std::string>& lastMessage() const { return lastMessage_; }
    bool lastMessageIsFailure() const { return lastMessageIsFailure_; }
    // The main window's "OK" under the message.
    void setLastMessage(std::optional<std::string> message, bool isFailure);
    Senders& senders() { return senders_; }
    const std::filesystem::path& folder() const { return folder_; }

    // What became of a job that was sent or moved aside in this run; none while it waits, or for a
    // job this run never had.
    std::optional<Outcome> outcome(const Uuid& id) const;

    // The main window's orange line: none when nothing counted waits.
    std::optional<std::string> waitingText(bool online, bool sessionRunning) const;
    static std::optional<std::string> waitingText(std::size_t count, bool online, bool waitingForStop);

    // The wait before the next try after `attempts` counted failures (below 10).
    static Seconds retryDelay(std::int64_t attempts);

    // The jobs of the folder's "<ID>.json" files, earliest first; files that do not read as jobs
    // (or name another job than their own) stay where they are, untouched.
    static std::vector<Job> load(const std::filesystem::path& folder);
    // A job file's text and its reader. The reader takes outside bytes: none for anything but an
    // object with a UUID "id", a text "kind", a number "created", an integer "attempts", an optional
    // number "nextAttempt" and a Base64 "payload".
    static std::string jobText(const Job& job);
    static std::optional<Job> readJob(std::string_view text);

    // After jobs, the message or the flag changed.
    Signal<> changed;

private:
    explicit Outbox(Environment environment);
    std::filesystem::path fileOf(const Uuid& id) const;
    void save(const Job& job) const;
    void remove(const Uuid& id);
    void retryLater(Job job);
    void scheduleRetry();
    Date now() const;

    Environment environment_;
    std::filesystem::path folder_;
    std::vector<Job> jobs_;
    std::optional<std::string> lastMessage_;
    bool lastMessageIsFailure_ = false;
    Senders senders_;
    bool running_ = false;
    bool runAgain_ = false;
    std::map<Uuid, Outcome> outcomes_;
    // The pending retry wait; replacing it drops the earlier one.
    std::unique_ptr<PostBack> retryTimer_;
};

}  // namespace cantavo
