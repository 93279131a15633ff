#pragma once
// The decode of one worship window: the sung words of a few seconds of 16 kHz audio in one
// language. Worship listening is given a decoder; its one kind decodes with the enhanced Whisper
// model, made from the loaded pipeline.
#include <memory>
#include <string>
#include <vector>

#include "core/Task.h"

namespace cantavo {

class WhisperPipeline;

struct WorshipDecode {
    std::string text;      // the words heard, trimmed
    std::string language;  // the code the window was decoded in
};

class WorshipDecoding {
public:
    virtual ~WorshipDecoding() = default;
    // Decodes the samples in the language ("ko", "en"). Throws the engine's Error.
    virtual Task<WorshipDecode> decode(std::vector<float> samples, std::string language) = 0;
};

// Decodes with the enhanced Whisper model, on a worker thread.
class WhisperWorshipDecoder : public WorshipDecoding {
public:
    explicit WhisperWorshipDecoder(std::shared_ptr<WhisperPipeline> pipeline) : pipeline_(std::move(pipeline)) {}
    Task<WorshipDecode> decode(std::vector<float> samples, std::string language) override;
    const std::shared_ptr<WhisperPipeline>& pipeline() const { return pipeline_; }

private:
    std::shared_ptr<WhisperPipeline> pipeline_;
};

}  // namespace cantavo
