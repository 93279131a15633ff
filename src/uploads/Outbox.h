#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/Error.h"
#include "core/Task.h"

namespace cantavo {

// The persistent upload queue: what a kind of job sends through it.
class Outbox {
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
};

}  // namespace cantavo
