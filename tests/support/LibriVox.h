#pragma once
// Recorded human speech for the speech-engine tests and benchmarks: the LibriVox utterances of
// Debian's pocketsphinx-testdata (16 kHz mono WAV) with their reference transcriptions.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Error.h"
#include "platform/media/AudioDecoder.h"

namespace cantavo::testing {

struct LibriVoxUtterance {
    std::string id;
    std::filesystem::path wav;
    std::vector<std::string> words;  // the reference, lower case
};

inline std::filesystem::path libriVoxFolder() { return "/usr/share/pocketsphinx/test/data/librivox"; }

// Every utterance of the "transcription" file, whose lines read "<s> words </s> (id)".
inline std::vector<LibriVoxUtterance> libriVox() {
    std::ifstream in(libriVoxFolder() / "transcription");
    if (!in) throw Error("The LibriVox test utterances are missing (package pocketsphinx-testdata).");
    std::vector<LibriVoxUtterance> utterances;
    std::string line;
    while (std::getline(in, line)) {
        auto open = line.rfind('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        LibriVoxUtterance u;
        u.id = line.substr(open + 1, close - open - 1);
        u.wav = libriVoxFolder() / (u.id + ".wav");
        std::istringstream words(line.substr(0, open));
        for (std::string w; words >> w;) {
            if (w != "<s>" && w != "</s>") u.words.push_back(w);
        }
        utterances.push_back(std::move(u));
    }
    return utterances;
}

// The sound of a media file as 16 kHz mono samples.
inline std::vector<float> readAudio(const std::filesystem::path& file) {
    auto decoder = media::AudioDecoder::open(file, media::DecodeOptions{});
    std::vector<float> samples, block(4096);
    while (std::size_t n = decoder->read(block.data(), block.size()))
        samples.insert(samples.end(), block.begin(), block.begin() + n);
    return samples;
}

// The words of a hypothesis, lower case.
inline std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) {
        std::transform(w.begin(), w.end(), w.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        words.push_back(w);
    }
    return words;
}

// Substitutions, deletions and insertions that turn the reference into the hypothesis.
inline std::size_t wordErrors(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis) {
    std::vector<std::size_t> row(hypothesis.size() + 1);
    for (std::size_t j = 0; j < row.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= reference.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= hypothesis.size(); ++j) {
            std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

}  // namespace cantavo::testing
