#pragma once
// The worship decoder of this computer: sung English through PocketSphinx over a model of the
// lyrics being sung (LyricRecognizer). It hears English only; a Korean decode answers the empty
// decode rather than an error, since a failed Korean decode would leave the English one untried.
#include <memory>
#include <string>
#include <vector>

#include "worship/listening/WorshipDecoding.h"

namespace cantavo {

class LyricRecognizer;

class PocketSphinxWorshipDecoder : public WorshipDecoding {
public:
    explicit PocketSphinxWorshipDecoder(std::shared_ptr<LyricRecognizer> recognizer);

    // The English lyric lines the model is made of (the plan's, the group library's); made again
    // at the next decode when they change. Any thread.
    void setLyrics(std::vector<std::string> lines);

    // "ko": the empty decode. "en": the words heard, their mean log posterior and the
    // recognizer's own time as `pipeline`; never capped. Throws Error when the model cannot be made.
    WorshipDecode decode(const std::vector<float>& samples, const std::string& language) override;

private:
    std::shared_ptr<LyricRecognizer> recognizer_;
};

}  // namespace cantavo
