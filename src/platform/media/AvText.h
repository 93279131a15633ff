#pragma once
// FFmpeg's own words for one of its error codes, shared by the media layer's files.
#include <string>

extern "C" {
#include <libavutil/error.h>
}

namespace cantavo::media {

inline std::string avText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace cantavo::media
