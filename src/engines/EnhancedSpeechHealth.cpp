/*
 * Turns the first buffer-exhaustion error passed to note into a stop that lasts as long as the
 * object, since nothing here clears the flag again. The flag and the handler share one lock, and
 * whichever thread sets the flag goes on to log the stop and run the handler.
 */
#include "engines/EnhancedSpeechHealth.h"

#include "engines/ErrorText.h"
#include "platform/speech/SpeechRuntime.h"

namespace cantavo {

EnhancedSpeechHealth::EnhancedSpeechHealth(DiagnosticLog log) : log_(std::move(log)) {}

EnhancedSpeechHealth& EnhancedSpeechHealth::shared() {
    static EnhancedSpeechHealth health{DiagnosticLog("engines")};
    return health;
}

bool EnhancedSpeechHealth::stopped() const {
    std::lock_guard guard(lock_);
    return stopped_;
}

void EnhancedSpeechHealth::setStoppedHandler(std::function<void()> handler) {
    std::lock_guard guard(lock_);
    stoppedHandler_ = std::move(handler);
}

bool EnhancedSpeechHealth::isExhaustion(const std::exception& error) {
    if (dynamic_cast<const RuntimeBufferExhausted*>(&error)) return true;
    if (dynamic_cast<const Stopped*>(&error)) return true;
    return errorText(error).find("IOSurface-backed pixel buffer") != std::string::npos;
}

void EnhancedSpeechHealth::note(const std::exception& error) {
    if (!isExhaustion(error)) return;
    if (dynamic_cast<const Stopped*>(&error)) return;
    {
        std::lock_guard guard(lock_);
        if (stopped_) return;
        stopped_ = true;
    }
    log_.error("Enhanced speech stopped for this launch: " + errorText(error) + " " +
               "(the app is out of IOSurfaces; another decode could abort it). Standard speech from now on");
    // The handler is copied under the lock and run after its release, because it may call stopped
    // or setStoppedHandler, which take the same non-recursive mutex. A handler set after this
    // point is not called for this stop.
    std::function<void()> handler;
    {
        std::lock_guard guard(lock_);
        handler = stoppedHandler_;
    }
    if (handler) handler();
}

}  // namespace cantavo
