// What the cleanup reads of a hostile Logs folder and settings: a log file's name (its first 15
// characters as a date) and the stored dates of uploads, as one input of the name, a NUL, and the
// "uploadedLogs" value. Dates that are read are real dates of the calendar, and the decision over
// them never throws.
#include <chrono>

#include "FuzzTarget.h"
#include "core/Dates.h"
#include "core/Error.h"
#include "core/Settings.h"
#include "settings/FileCleanup.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::bytesOf(data, size);
    const std::string_view name = fuzz::takeField(rest);
    const Date now(std::chrono::seconds(1'800'000'000));
    std::vector<FileCleanup::File> logs;
    if (auto date = dates::parseFileStamp(name.substr(0, 15))) {
        if (dates::fileStamp(*date).size() != 15) fuzz::broken("a date read from a name does not write as one");
        logs.push_back({std::string(name), *date, 0});
    }
    auto defaults = Settings::inMemory();
    try {
        defaults->setJsonText("uploadedLogs", rest);
    } catch (const Error&) {
        // Not JSON: the store keeps nothing, as it would keep nothing it cannot read.
    }
    const auto uploaded = FileCleanup::uploadedLogs(*defaults);
    FileCleanup::logsToDelete(logs, uploaded, {}, now);
    FileCleanup::noteUploaded("fuzz.log", now, *defaults);
    if (FileCleanup::uploadedLogs(*defaults).count("fuzz.log") != 1) fuzz::broken("a noted upload is not kept");
    return 0;
}
