#include "platform/media/MediaBackend.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

namespace cantavo::media {
namespace {

namespace fs = std::filesystem;

constexpr const char* kModuleName = "libcantavo_media_ffmpeg.so";

// Beside the running program, where the application's files are; else where this build made it,
// for the tests and benchmarks, which run from folders of their own.
std::vector<fs::path> moduleCandidates() {
    std::vector<fs::path> candidates;
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error) candidates.push_back(program.parent_path() / kModuleName);
#ifdef CANTAVO_MEDIA_MODULE
    candidates.emplace_back(CANTAVO_MEDIA_MODULE);
#endif
    return candidates;
}

MediaBackend* load(std::string& failure) {
    for (const auto& candidate : moduleCandidates()) {
        std::error_code error;
        if (!fs::is_regular_file(candidate, error)) continue;
        // Never unloaded: what it made may live until the process ends.
        void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!module) {
            const char* why = ::dlerror();
            failure = why ? why : candidate.string() + " could not be loaded";
            continue;
        }
        using Entry = MediaBackend* (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(module, "cantavo_media_backend"));
        if (!entry) {
            failure = candidate.string() + " is not the media module";
            continue;
        }
        return entry();
    }
    if (failure.empty()) failure = std::string(kModuleName) + " is missing beside the program";
    return nullptr;
}

}  // namespace

MediaBackend& ffmpegBackend() {
    static std::once_flag once;
    static MediaBackend* backend = nullptr;
    static std::string failure;
    std::call_once(once, [] { backend = load(failure); });
    if (!backend) throw MediaError(MediaError::Kind::cannotRead, "the media library could not be loaded: " + failure);
    return *backend;
}

}  // namespace cantavo::media
