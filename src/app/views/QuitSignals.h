#pragma once
#include <QObject>

#include <csignal>
#include <functional>

class QSocketNotifier;

namespace cantavo {

// SIGTERM and SIGINT as quit requests: the signal handler only writes a byte to a pipe, whose read
// end the event loop watches, so the request is handled on the GUI thread like the Quit command.
// One at a time; its end puts the former handlers back.
class QuitSignals final : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(std::function<void()> requested, QObject* parent = nullptr);
    ~QuitSignals() override;

private:
    void readPending();

    std::function<void()> requested_;
    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    struct sigaction formerTerm_ {};
    struct sigaction formerInt_ {};
};

}  // namespace cantavo
