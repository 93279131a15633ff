#pragma once
#include <memory>

#include "platform/speech/WhisperRuntime.h"

namespace cantavo {

class LanguageIdentification;

// The text decoder of the enhanced pipeline, wrapped around a fresh instance of the runtime's own.
// It changes two things and forwards everything else:
// - it prepares the decoder's input arrays in ordinary memory, so that a decode takes none of the
//   accelerator buffers a process has few of (shapes, types and initial values are the runtime's);
// - after a decode forced to a language, it detects the spoken language once on the same encoder
//   output and records it, with the time the detection took, in the caller's LanguageIdentification
//   (DecodeScope::identification).
class PlainInputTextDecoder : public WhisperTextDecoder {
public:
    static constexpr Float16 kPaddingMaskValue{0xF0E2};  // -10000

    explicit PlainInputTextDecoder(std::shared_ptr<WhisperTextDecoder> inner);

    const std::shared_ptr<WhisperTextDecoder>& inner() const { return inner_; }

    // Throws Error "Unable to determine ..." when a model dimension is not available, and
    // ArrayAllocationFailed.
    DecoderInputs prepareDecoderInputs(const std::vector<int>& prompt) override;
    DecodingResult decodeText(const MultiArray& encoderOutput, DecoderInputs& inputs, const GreedySampler& sampler,
                              const WhisperDecodingOptions& options, const DecodingProgress& progress,
                              const WhisperDecodeScope* scope) override;

    std::shared_ptr<WhisperTokenizer> tokenizer() const override { return inner_->tokenizer(); }
    void setTokenizer(std::shared_ptr<WhisperTokenizer> tokenizer) override {
        inner_->setTokenizer(std::move(tokenizer));
    }
    bool isModelMultilingual() const override { return inner_->isModelMultilingual(); }
    void setModelMultilingual(bool multilingual) override { inner_->setModelMultilingual(multilingual); }
    bool supportsWordTimestamps() const override { return inner_->supportsWordTimestamps(); }
    std::optional<int> logitsSize() const override { return inner_->logitsSize(); }
    std::vector<std::shared_ptr<LogitsFilter>> logitsFilters() const override { return inner_->logitsFilters(); }
    void setLogitsFilters(std::vector<std::shared_ptr<LogitsFilter>> filters) override {
        inner_->setLogitsFilters(std::move(filters));
    }
    std::optional<int> kvCacheEmbedDim() const override { return inner_->kvCacheEmbedDim(); }
    std::optional<int> kvCacheMaxSequenceLength() const override { return inner_->kvCacheMaxSequenceLength(); }
    std::optional<int> windowSize() const override { return inner_->windowSize(); }
    std::optional<int> embedSize() const override { return inner_->embedSize(); }
    std::optional<MultiArray> predictLogits(const DecoderInputs& inputs) override {
        return inner_->predictLogits(inputs);
    }
    DecoderInputs prefillDecoderInputs(DecoderInputs inputs, const WhisperDecodingOptions& options) override {
        return inner_->prefillDecoderInputs(std::move(inputs), options);
    }
    DecodingResult detectLanguage(const MultiArray& encoderOutput, DecoderInputs& inputs, const GreedySampler& sampler,
                                  const WhisperDecodingOptions& options, float temperature) override {
        return inner_->detectLanguage(encoderOutput, inputs, sampler, options, temperature);
    }
    std::shared_ptr<CompiledModel> model() const override { return inner_->model(); }
    void setModel(std::shared_ptr<CompiledModel> model) override { inner_->setModel(std::move(model)); }
    void loadModel(const std::filesystem::path& url, ComputeUnits units, bool prewarm) override {
        inner_->loadModel(url, units, prewarm);
    }
    void unloadModel() override { inner_->unloadModel(); }

    // A Float16 array of `shape` in ordinary memory, every element `value`. Throws ArrayAllocationFailed.
    static MultiArray plain(const std::vector<int>& shape, Float16 value);

private:
    void identify(const MultiArray& encoderOutput, LanguageIdentification& identification);

    std::shared_ptr<WhisperTextDecoder> inner_;
};

}  // namespace cantavo
