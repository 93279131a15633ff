// The payload of a queued "send for correction" job, as the upload queue hands it back from its
// file: a job may send only a zip file of the outbox. The input is the payload after the outbox's
// path and "/"; the outbox holds "a.zip", a link and a folder, and a zip lies beside the outbox.
// Nothing but "a.zip" is ever sent, and nothing outside the outbox is read or removed.
#include <string>

#include "FuzzTarget.h"
#include "core/Files.h"
#include "core/MainExecutor.h"
#include "core/Task.h"
#include "log/SessionLog.h"
#include "session/SessionForCorrection.h"

using namespace cantavo;
namespace fs = std::filesystem;

namespace {

// The service's end of an upload: only the outbox's zip may arrive.
struct Service {
    std::vector<std::string> sent;
    Task<void> upload(std::string name, std::string bytes) {
        if (name != "a.zip" || bytes != "zip")
            fuzz::broken("a job sent something other than the outbox's zip: " + name);
        sent.push_back(std::move(name));
        co_return;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path outbox = [] {
        const fs::path folder = fuzz::scratchFolder() / "Sessions to Send";
        fs::create_directories(folder / "folder.zip");
        fuzz::scratchFile("outside.zip", "outside");
        fs::create_symlink(fuzz::scratchFolder() / "outside.zip", folder / "link.zip");
        return folder;
    }();
    fuzz::scratchFile("Sessions to Send/a.zip", "zip");

    ManualExecutor executor;
    SessionLog log(fuzz::scratchFolder() / "Logs", [] { return Date(std::chrono::seconds(1'800'000'000)); });
    Service service;
    SessionForCorrection::Services services;
    services.executor = &executor;
    services.log = &log;
    services.outbox = outbox;
    services.captionsRunning = [] { return false; };
    services.hasDeviceToken = [] { return true; };
    services.uploadSession = [&](std::string name, std::string bytes) {
        return service.upload(std::move(name), std::move(bytes));
    };
    SessionForCorrection sender(std::move(services));

    auto handle = spawn(executor, sender.send(outbox.string() + "/" + std::string(fuzz::bytesOf(data, size))));
    executor.runUntilIdle();
    if (!handle.isDone()) fuzz::broken("a job did not finish");
    try {
        handle.result();
    } catch (const Error&) {}
    if (files::read(fuzz::scratchFolder() / "outside.zip") != "outside")
        fuzz::broken("a file outside the outbox changed");
    if (!fs::is_symlink(outbox / "link.zip") || !fs::is_directory(outbox / "folder.zip"))
        fuzz::broken("the outbox lost an entry");
    if (service.sent.empty() != fs::exists(outbox / "a.zip"))
        fuzz::broken("a sent zip was kept, or an unsent one removed");
    return 0;
}
