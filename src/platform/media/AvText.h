#pragma once
// FFmpeg's own words for one of its error codes, and its own log kept quiet, shared by the media
// layer's files.
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace cantavo::media {

inline std::string avText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// FFmpeg writes only its fatal errors to the error stream: what goes wrong reaches the caller as
// an error of ours.
inline void quietFfmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

}  // namespace cantavo::media
