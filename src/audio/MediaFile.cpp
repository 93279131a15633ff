/*
 * Holds the table of playable media types and checks file names against it; adding an extension
 * there is enough for isSupported to accept it.
 */
#include "audio/MediaFile.h"

#include <algorithm>

namespace cantavo {

const std::vector<MediaFile::ContentType>& MediaFile::contentTypes() {
    // clang-format off
    static const std::vector<ContentType> types{
        {"MP3 audio", "audio/mpeg", {"mp3"}},
        {"MPEG-4 movie", "video/mp4", {"mp4", "mpeg4", "m4v"}},
        {"MPEG-4 audio", "audio/mp4", {"m4a", "m4b"}},
        {"WAV audio", "audio/wav", {"wav", "wave"}},
    };
    // clang-format on
    return types;
}

// Judges by name alone, without opening the file. "Song.MP3" is reduced to "mp3" before the
// search; a name with no extension, or with just a final dot, is refused. Only A to Z are lowered,
// independent of the locale.
bool MediaFile::isSupported(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (extension.size() < 2) return false;
    extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    for (const auto& type : contentTypes()) {
        if (std::find(type.extensions.begin(), type.extensions.end(), extension) != type.extensions.end()) return true;
    }
    return false;
}

}  // namespace cantavo
