#pragma once
#include <atomic>
#include <chrono>
#include <memory>

#include "core/MainExecutor.h"

class QTimer;

namespace cantavo {

// The main executor over the Qt event loop of the GUI thread: posted jobs and due timers run there,
// between the toolkit's own events. It is made on the GUI thread once the Qt application object
// exists, and ended before that object goes; its end cancels and joins the work it runs elsewhere.
class QtMainExecutor final : public MainExecutor {
public:
    QtMainExecutor();
    ~QtMainExecutor() override;

    // Ends the work it runs away from the main thread, before the objects that work uses go: runs
    // what that work posts back until none is left (at most `limit`), then cancels and joins what
    // still runs; what it posts from then on is dropped. Called on the GUI thread at the end.
    void endWorkElsewhere(std::chrono::milliseconds limit);

    Instant now() const override;
    Date date() const override;

protected:
    void wake() override;

private:
    class Receiver;
    // Runs what is ready and sets the toolkit's timer for the next delayed job.
    void turn();

    std::unique_ptr<Receiver> receiver_;  // lives on the GUI thread
    QTimer* timer_ = nullptr;             // owned by the receiver
    std::atomic<bool> woken_{false};      // a turn is already posted
};

}  // namespace cantavo
