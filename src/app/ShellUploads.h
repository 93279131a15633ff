#pragma once
// The application's upload queue, this computer's choices and the usage reporter as the shell uses
// them at launch. Each holds its service for as long as it lives.
#include <functional>
#include <memory>

#include "app/ShellServices.h"

namespace cantavo {
class LogUploader;
class MacChoices;
class Outbox;
class UsageReporter;
}  // namespace cantavo

namespace cantavo::shell {

std::unique_ptr<UploadQueue> uploadQueueOf(std::shared_ptr<Outbox> outbox);
std::unique_ptr<MacChoices> macChoicesOf(std::shared_ptr<cantavo::MacChoices> choices);
// Registers the reporter's sender in `outbox`.
std::unique_ptr<UsageReporter> usageReporterOf(std::shared_ptr<cantavo::UsageReporter> reporter,
                                               std::shared_ptr<Outbox> outbox);

// The session-log uploader at launch. `registerOutbox` registers its sender in the queue with the
// service client, which the application holds. Problem reports are not composed yet: reportProblem
// does nothing.
std::unique_ptr<LogUploader> logUploaderOf(std::shared_ptr<cantavo::LogUploader> uploader,
                                           std::function<void()> registerOutbox);

}  // namespace cantavo::shell
