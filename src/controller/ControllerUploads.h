#pragma once
// The application's upload queue, this computer's choices and the privacy agreement as the session
// controller uses them: the queue behind `UploadQueue` (problem reports are not queued yet: they
// come with the report composer), the choices behind `SendChoices` and behind the answer of the
// log uploader's `sessionFiles`, the agreement behind `PrivacyAgreement`.
#include <memory>

#include "controller/ControllerServices.h"

namespace cantavo {
class LogUploader;
class MacChoices;
class SendLogsReminder;
class Outbox;
class PrivacyAgreement;
}  // namespace cantavo

namespace cantavo::controller {

std::shared_ptr<UploadQueue> uploadQueueOf(std::shared_ptr<Outbox> outbox);
std::shared_ptr<SendChoices> sendChoicesOf(std::shared_ptr<MacChoices> choices);
// `uploader` with its answer to whether session files may be sent taken from `choices`.
std::shared_ptr<LogUploader> askingChoices(std::shared_ptr<LogUploader> uploader, std::shared_ptr<MacChoices> choices);
// The session-log uploader: the session's hand-over, the sermon-preparation log and the playlist's
// pacing; whether session files may be sent is asked of `choices`.
std::shared_ptr<LogUploader> logUploaderOf(std::shared_ptr<::cantavo::LogUploader> uploader,
                                           std::shared_ptr<MacChoices> choices);
std::shared_ptr<SendLogsReminder> sendLogsReminderOf(std::shared_ptr<::cantavo::SendLogsReminder> reminder);
// The agreement must outlive what this gives.
std::shared_ptr<PrivacyAgreement> privacyAgreementOf(::cantavo::PrivacyAgreement& agreement);

}  // namespace cantavo::controller
