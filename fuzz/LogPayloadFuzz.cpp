// What the log sender reads of a queued "log" job and of the crash-report folder: the payload (a
// named upload's JSON or a path), then a NUL and a file name found among the crash reports. The
// payload always gives a file and a name, a named upload reads back as itself, and a crash report
// is listed exactly when its name is one of this application's.
#include <filesystem>
#include <string>

#include "FuzzTarget.h"
#include "core/Text.h"
#include "uploads/LogUploader.h"

using namespace cantavo;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::bytesOf(data, size);
    const std::string_view payload = fuzz::takeField(rest);
    const fs::path logs = fuzz::scratchFolder() / "Logs";
    const auto upload = LogUploader::upload(payload, logs);
    if (!payload.empty() && payload.front() == '{') {
        if (auto named = LogUploader::NamedUpload::fromJson(payload)) {
            if (upload.name != named->name) fuzz::broken("a named upload is sent under another name");
            if (text::isValidUtf8(named->path.string()) && text::isValidUtf8(named->name) &&
                LogUploader::NamedUpload::fromJson(named->json()) != named)
                fuzz::broken("a named upload does not read back as itself");
        }
    } else if (upload.name != upload.url.filename().string()) {
        fuzz::broken("a path is sent under another name than its own");
    }
    LogUploader::isSmallSessionFile(payload);

    const std::string name(rest);
    // A file name holds neither "/" nor NUL, and at most 255 bytes.
    if (name.empty() || name.size() > 255 || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return 0;
    const fs::path reports = fuzz::scratchFolder() / "CrashReports";
    std::error_code error;
    fs::remove_all(reports, error);
    fuzz::scratchFile("CrashReports/" + name, "{}");
    const auto found = LogUploader::crashReports(Date::min(), reports);
    const bool ours = name.starts_with("Cantavo-") && fs::path(name).extension() == ".ips";
    if (found.size() != (ours ? 1u : 0u)) fuzz::broken("a crash report is listed by another rule than its name");
    return 0;
}
