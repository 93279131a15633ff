/*
 * Passes what a page writes to its console on to a callback, and makes the in-memory profile such
 * a page can run in.
 */
#include "audio/views/ConsolePage.h"

#include <QWebEngineProfile>

namespace cantavo {

// The profile is not owned by the page and must outlive it.
ConsolePage::ConsolePage(QWebEngineProfile* profile, OnMessage onMessage, QObject* parent)
    : QWebEnginePage(profile, parent), onMessage_(std::move(onMessage)) {}

QWebEngineProfile* ConsolePage::offTheRecordProfile(QObject* parent) {
    // A profile without a storage name keeps everything in memory.
    auto* profile = new QWebEngineProfile(parent);
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    return profile;
}

void ConsolePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                           const QString& source) {
    // The base class is not called, so messages do not also reach Qt's own log.
    if (onMessage_) onMessage_(message, source);
}

}  // namespace cantavo
