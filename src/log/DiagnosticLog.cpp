/*
 * Sends each message to syslog first and then to the session log. The system log is opened on
 * first use, once per process, whichever instance writes first.
 */
#include "log/DiagnosticLog.h"

#include <mutex>
#include <string>
#include <syslog.h>

#include "core/BuildInfo.h"
#include "log/SessionLog.h"

namespace cantavo {
namespace {

void openSystemLog() {
    static std::once_flag once;
    // openlog may keep the pointer it is given rather than a copy, so the string has to be static
    // and outlive the call.
    static std::string ident(build::bundleIdentifier());
    std::call_once(once, [] { openlog(ident.c_str(), LOG_PID | LOG_NDELAY, LOG_USER); });
}

}  // namespace

DiagnosticLog::DiagnosticLog(std::string category) : DiagnosticLog(std::move(category), SessionLog::shared()) {}

DiagnosticLog::DiagnosticLog(std::string category, SessionLog& file) : category_(std::move(category)), file_(&file) {}

void DiagnosticLog::toSystemLog(int priority, std::string_view text) const {
    openSystemLog();
    // A string_view need not end in a null byte, so the length is passed along.
    syslog(priority, "[%s] %.*s", category_.c_str(), static_cast<int>(text.size()), text.data());
}

void DiagnosticLog::notice(std::string_view text) const {
    toSystemLog(LOG_NOTICE, text);
    file_->write(std::string(text), file_->now());
}

void DiagnosticLog::debug(std::string_view text) const {
    toSystemLog(LOG_DEBUG, text);
    file_->write(std::string(text), file_->now());
}

void DiagnosticLog::error(std::string_view text) const {
    toSystemLog(LOG_ERR, text);
    file_->write("ERROR: " + std::string(text), file_->now());
}

}  // namespace cantavo
