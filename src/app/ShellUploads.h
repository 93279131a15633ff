#pragma once
// The application's upload queue, this computer's choices and the usage reporter as the shell uses
// them at launch. Each holds its service for as long as it lives.
#include <memory>

#include "app/ShellServices.h"

namespace cantavo {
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

}  // namespace cantavo::shell
