// Model hub answers to a file listing. The input: line 1 the repository id, line 2 the revision,
// line 3 a result digit (0: the hub answered; any other: the request failed), then the answer's
// header lines, a blank line and its body. Every page asked for gets the same answer.
#include <optional>
#include <string>

#include "FuzzTarget.h"
#include "platform/speech/ModelHub.h"
#include "platform/speech/ModelTransfer.h"

using namespace cantavo;

namespace {

std::string_view takeLine(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::bytesOf(data, size);
    const std::string repo(takeLine(rest));
    const std::string revision(takeLine(rest));
    const std::string_view result = takeLine(rest);
    HubPage page;
    while (!rest.empty()) {
        const std::string_view line = takeLine(rest);
        if (line.empty()) break;
        if (auto link = curl::headerValue(line, "link:")) page.link = std::string(*link);
    }
    page.body = std::string(rest);
    DownloadSettings settings;
    settings.hubAddress = "https://hub.test";
    try {
        auto files = ModelHub::listFiles(repo, revision, settings, nullptr, [&](const std::string&) {
            if (result != "0") throw HubError("The model hub answered 500.", 500, false);
            return page;
        });
        for (const auto& f : files) {
            if (f.path.empty() || f.path.front() == '/') fuzz::broken("an unsafe path was listed");
        }
    } catch (const Error&) {}
    return 0;
}
