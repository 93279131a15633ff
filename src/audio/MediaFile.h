#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace cantavo {

// The media files a session can play.
struct MediaFile {
    struct ContentType {
        std::string name;                     // "MP3 audio"
        std::string mimeType;                 // "audio/mpeg"
        std::vector<std::string> extensions;  // lower case, without the dot
    };

    // In this order: MP3 audio, MPEG-4 movie, MPEG-4 audio, WAV audio.
    static const std::vector<ContentType>& contentTypes();
    // Whether the file's type, from its name's extension, is one of them.
    static bool isSupported(const std::filesystem::path& file);
};

}  // namespace cantavo
