/*
 * Turns the recognizer's answer into a worship decode, passing samples only when the language is
 * English. Lyrics go straight to the shared recognizer, whose text is cleaned before it is
 * returned.
 */
#include "worship/listening/PocketSphinxWorshipDecoder.h"

#include "platform/speech/LyricRecognizer.h"

namespace cantavo {

PocketSphinxWorshipDecoder::PocketSphinxWorshipDecoder(std::shared_ptr<LyricRecognizer> recognizer)
    : recognizer_(std::move(recognizer)) {}

void PocketSphinxWorshipDecoder::setLyrics(std::vector<std::string> lines) { recognizer_->setLines(std::move(lines)); }

WorshipDecode PocketSphinxWorshipDecoder::decode(const std::vector<float>& samples, const std::string& language) {
    if (language != "en") return WorshipDecode{};
    const auto heard = recognizer_->recognize(samples);
    WorshipDecode decode;
    decode.text = EnhancedWhisperWorshipDecoder::cleanedText(heard.text);
    // Judged on the raw text, so words that cleaning removes entirely still keep the recognizer's
    // own score.
    decode.logprob = heard.text.empty() ? WorshipDecode::kEmptyLogprob : heard.logprob;
    decode.pipeline = heard.seconds;
    return decode;
}

}  // namespace cantavo
