#include "worship/listening/WorshipDecoding.h"

#include "core/Text.h"
#include "engines/WhisperDecoding.h"
#include "platform/speech/WhisperRuntime.h"

namespace cantavo {

Task<WorshipDecode> WhisperWorshipDecoder::decode(std::vector<float> samples, std::string language) {
    auto pipeline = pipeline_;
    auto transcribe = [pipeline, samples = std::move(samples), language] {
        return pipeline->transcribe(samples, WhisperDecoding::greedy(language, std::nullopt), nullptr);
    };
    auto results = co_await background(std::move(transcribe));
    std::string text;
    for (const auto& result : results) {
        if (!text.empty() && !result.text.empty()) text += ' ';
        text += result.text;
    }
    co_return WorshipDecode{text::trimmed(text), language};
}

}  // namespace cantavo
