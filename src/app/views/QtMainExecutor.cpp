#include "app/views/QtMainExecutor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace cantavo {
namespace {
const QEvent::Type kTurn = static_cast<QEvent::Type>(QEvent::registerEventType());
}

class QtMainExecutor::Receiver final : public QObject {
public:
    explicit Receiver(QtMainExecutor& owner) : owner_(owner) {}
    bool event(QEvent* e) override {
        if (e->type() != kTurn) return QObject::event(e);
        owner_.turn();
        return true;
    }

private:
    QtMainExecutor& owner_;
};

QtMainExecutor::QtMainExecutor() : receiver_(std::make_unique<Receiver>(*this)) {
    timer_ = new QTimer(receiver_.get());
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, receiver_.get(), [this] { turn(); });
}

QtMainExecutor::~QtMainExecutor() {
    shutDown();
    // Once no thread can wake it any more, the receiver goes with its pending events.
    std::lock_guard lock(mutex_);
    receiver_.reset();
}

Instant QtMainExecutor::now() const { return std::chrono::steady_clock::now(); }

Date QtMainExecutor::date() const { return std::chrono::system_clock::now(); }

// Called with the executor's lock held, from any thread: it only posts one turn to the GUI thread
// (postEvent is safe from any thread) unless one is already on its way.
void QtMainExecutor::wake() {
    if (!receiver_ || woken_.exchange(true)) return;
    QCoreApplication::postEvent(receiver_.get(), new QEvent(kTurn));
}

void QtMainExecutor::turn() {
    woken_.store(false);
    runReady();
    Instant next;
    if (!nextTimer(next)) {
        timer_->stop();
        return;
    }
    // Rounded up, so that the timer never fires before the job is due.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now());
    timer_->start(static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, 24 * 3600 * 1000)));
}

void QtMainExecutor::endWorkElsewhere(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        runReady();
        std::unique_lock lock(mutex_);
        if (outsideWork_ == 0 && ready_.empty()) break;
        if (std::chrono::steady_clock::now() >= deadline) break;
        waitForWork(lock, now() + std::chrono::milliseconds(100), true);
    }
    shutDown();
}

}  // namespace cantavo
