#pragma once
#include <exception>
#include <functional>
#include <mutex>

#include "core/Error.h"
#include "log/DiagnosticLog.h"

namespace cantavo {

// The one switch that stops the enhanced speech engine for the rest of the launch at the first
// sign that the process ran out of the buffers its decodes need (another decode could then abort
// the whole application). The enhanced recognizer and the worship decoder report their decode
// errors here and refuse to decode once it has stopped.
class EnhancedSpeechHealth {
public:
    class Stopped : public Error {
    public:
        Stopped() : Error("The enhanced speech recognition engine stopped for this launch") {}
    };

    explicit EnhancedSpeechHealth(DiagnosticLog log);
    // The application's one instance, logging to the category "engines".
    static EnhancedSpeechHealth& shared();

    bool stopped() const;
    // Called once, outside the lock, on the thread that noted the stopping error.
    void setStoppedHandler(std::function<void()> handler);

    // Stops the engine when the error shows the exhaustion and it has not stopped yet: logs the
    // stop and calls the handler. Other errors, and Stopped itself, change nothing.
    void note(const std::exception& error);

    // True for the runtime's buffer-exhaustion error, for Stopped, and for any error whose
    // description names an "IOSurface-backed pixel buffer".
    static bool isExhaustion(const std::exception& error);

private:
    mutable std::mutex lock_;
    bool stopped_ = false;
    std::function<void()> stoppedHandler_;
    DiagnosticLog log_;
};

}  // namespace cantavo
