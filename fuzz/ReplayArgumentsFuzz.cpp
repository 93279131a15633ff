// The replay command line as an operator (or a script) types it, and the sermon prep file it names.
// The input's NUL-separated pieces are the arguments; the whole input is also read as a prep file.
// Parsing either declines, answers checked options or refuses with a message: nothing else.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "audio/MediaFile.h"
#include "replay/ReplayOptions.h"
#include "replay/ReplayPrep.h"

using namespace cantavo;

namespace {

void check(const std::vector<std::string>& arguments) {
    std::optional<ReplayOptions> options;
    try {
        options = ReplayOptions::parse(arguments);
    } catch (const ReplayOptions::ParseError& error) {
        if (error.message().empty()) fuzz::broken("a refusal without a message");
        return;
    }
    if (!options) {
        if (std::find(arguments.begin(), arguments.end(), "--replay") != arguments.end())
            fuzz::broken("--replay was declined");
        return;
    }
    if (options->files.empty()) fuzz::broken("options without a recording");
    for (const auto& file : options->files) {
        if (!MediaFile::isSupported(file)) fuzz::broken("a recording of another type: " + file.string());
    }
    if (!std::isfinite(options->inputGainDb) || std::fabs(options->inputGainDb) > 24)
        fuzz::broken("input gain out of range");
    if (!(options->attenuateDb >= 0 && options->attenuateDb <= 60)) fuzz::broken("attenuation out of range");
    if (!(options->start >= 0) || (options->duration && !(*options->duration >= 0))) fuzz::broken("a negative time");
    if (options->t3Model && options->t3Model->checked() && !ReplayOptions::isRepoId(options->t3Model->name))
        fuzz::broken("a repository that is no owner/name");
    options->levelNote();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytesOf(data, size);
    std::vector<std::string> arguments;
    std::size_t from = 0;
    while (from <= input.size()) {
        const std::size_t end = std::min(input.find('\0', from), input.size());
        arguments.emplace_back(input.substr(from, end - from));
        from = end + 1;
    }
    check(arguments);

    const auto prep = fuzz::scratchFile("prep.json", input);
    check({"--replay", "talk.mp3", "--prep", prep.string()});
    SermonPrep::fromJson(input);
    return 0;
}
