// The plain decoder inputs and the identification after a forced decode, and encoder reuse.
#include <gtest/gtest.h>

#include "engines/DecodeScope.h"
#include "engines/EncoderReuse.h"
#include "engines/PlainInputTextDecoder.h"
#include "engines/WhisperDecoding.h"
#include "support/ScriptedWhisper.h"

namespace cantavo {
namespace {

using testing::ScriptedTextDecoder;
using testing::WhisperScript;
using Kind = testing::WhisperCall::Kind;

std::shared_ptr<WhisperScript> script(std::vector<testing::ScriptedDetection> heard = {}) {
    return std::make_shared<WhisperScript>(std::vector<testing::ScriptedDecode>{}, std::move(heard));
}

// The encoder output of the scripted encoder for one second of utterance 0.
MultiArray encoded() {
    testing::ScriptedAudioEncoder encoder;
    auto audio = testing::taggedAudio(0, 1.0);
    // A flat array with one element per audio sample, which is all the scripted encoder needs in
    // place of real features.
    MultiArray mel({static_cast<int>(audio.size())}, MultiArrayType::float32);
    std::copy(audio.begin(), audio.end(), mel.elements<float>().begin());
    return *encoder.encodeFeatures(mel, nullptr);
}

// Compares raw bits instead of numbers, so negative zero would not pass for zero.
std::vector<std::uint16_t> bits(const MultiArray& array) {
    std::vector<std::uint16_t> out;
    for (auto value : array.elements<Float16>()) out.push_back(value.bits);
    return out;
}

TEST(PlainInputs, AreTheRuntimesShapesAndValuesInOrdinaryMemory) {
    // The sizes in the note explain the counts below: a cache of 1 × 4 × 1 × 6 has 24 values, and
    // the alignment weights of 6 × 3 have 18.
    auto inner = std::make_shared<ScriptedTextDecoder>(script());  // E 4, S 6, W 3
    PlainInputTextDecoder decoder(inner);
    auto inputs = decoder.prepareDecoderInputs({50258, 7});
    EXPECT_EQ(inputs.initialPrompt, (std::vector<int>{50258, 7}));
    EXPECT_EQ(inputs.keyCache.shape(), (std::vector<int>{1, 4, 1, 6}));
    EXPECT_EQ(inputs.valueCache.shape(), (std::vector<int>{1, 4, 1, 6}));
    EXPECT_EQ(inputs.alignmentWeights.shape(), (std::vector<int>{6, 3}));
    EXPECT_EQ(bits(inputs.keyCache), std::vector<std::uint16_t>(24, 0));
    // The arrays have to be filled explicitly, because fresh memory is not sure to hold zeros.
    EXPECT_EQ(bits(inputs.alignmentWeights), std::vector<std::uint16_t>(18, 0));
    // Position 0 is open and the other five are masked with -10000. As a half float that is
    // 0xF0E2: the exponent gives 8192 and the fraction 1 + 226/1024, and their product is exactly
    // 10000.
    EXPECT_EQ(bits(inputs.decoderKeyPaddingMask),
              (std::vector<std::uint16_t>{0, 0xF0E2, 0xF0E2, 0xF0E2, 0xF0E2, 0xF0E2}));
    auto mask = inputs.kvCacheUpdateMask.elements<std::int32_t>();
    // The update mask marks the slot that the next token writes, which is slot 0 while the cache
    // length is 0.
    EXPECT_EQ(std::vector<std::int32_t>(mask.begin(), mask.end()), (std::vector<std::int32_t>{1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(inputs.inputIds.shape(), std::vector<int>{1});
    EXPECT_EQ(inputs.cacheLength.elements<std::int32_t>()[0], 0);
    for (const MultiArray* array :
         {&inputs.keyCache, &inputs.valueCache, &inputs.alignmentWeights, &inputs.decoderKeyPaddingMask}) {
        EXPECT_EQ(array->type(), MultiArrayType::float16);
        EXPECT_EQ(array->memory(), ArrayMemory::ordinary);
    }
    // The runtime's own preparation puts them in accelerator memory.
    EXPECT_EQ(inner->prepareDecoderInputs({}).keyCache.memory(), ArrayMemory::accelerator);
    EXPECT_EQ(Float16::from(-10000).bits, 0xF0E2);
    EXPECT_EQ(Float16{0xF0E2}.value(), -10000.0f);
}

TEST(PlainInputs, AMissingDimensionNamesIt) {
    struct Case {
        std::optional<int> embed, sequence, window;
        const char* text;
    };
    // Each row leaves out one dimension and keeps the other two, so the message has to name the
    // right one.
    for (const auto& c : std::vector<Case>{{std::nullopt, 6, 3, "Unable to determine kvCacheEmbedDim"},
                                           {4, std::nullopt, 3, "Unable to determine kvCacheMaxSequenceLength"},
                                           {4, 6, std::nullopt, "Unable to determine encoderOutputDim"}}) {
        auto inner = std::make_shared<ScriptedTextDecoder>(script());
        inner->embed = c.embed;
        inner->sequence = c.sequence;
        inner->window = c.window;
        PlainInputTextDecoder decoder(inner);
        try {
            decoder.prepareDecoderInputs({});
            ADD_FAILURE() << c.text;
        } catch (const Error& e) {
            EXPECT_EQ(e.description(), c.text);
        }
    }
    // 2^90 elements do not fit in a 64-bit count, where the product would wrap round to 0. The
    // array has to report a failed allocation instead of going on with a wrapped size.
    EXPECT_THROW(MultiArray({1 << 30, 1 << 30, 1 << 30}, MultiArrayType::float16), ArrayAllocationFailed);
}

struct Identified {
    // Shared with the scope of the decode, so what the decoder records can be read here after the
    // scope is gone.
    std::shared_ptr<LanguageIdentification> record = std::make_shared<LanguageIdentification>();
    std::vector<testing::WhisperCall> identifications;
};

// Decodes once or twice with the record in scope, the language forced or not.
Identified decodeWith(std::vector<testing::ScriptedDetection> heard, std::optional<std::string> language,
                      int decodes = 1) {
    // Kept in a variable because the calls are read from it once the decodes are done.
    auto table = script(std::move(heard));
    auto inner = std::make_shared<ScriptedTextDecoder>(table);
    PlainInputTextDecoder decoder(inner);
    Identified out;
    DecodeScope scope;
    // The same scope serves all decodes of this call, so a second one meets the record the first
    // has filled.
    scope.identification = out.record;
    WhisperDecodingOptions options;
    options.language = language;
    auto output = encoded();
    for (int i = 0; i < decodes; ++i) {
        // New inputs for each decode, as a decode may change the ones it is given.
        auto inputs = decoder.prepareDecoderInputs({});
        decoder.decodeText(output, inputs, GreedySampler{}, options, nullptr, &scope);
    }
    out.identifications = table->calls(Kind::identify);
    return out;
}

TEST(Identification, RecordsTheLanguageHeardOnceAfterAForcedDecode) {
    // The scores are natural logarithms: e^-0.105 is about 0.900, the probability expected below.
    const testing::ScriptedDetection heard{0, 0, std::nullopt, {{"ko", -0.105f}, {"en", -2.4f}}};
    auto once = decodeWith({heard}, "en", 2);
    EXPECT_EQ(once.identifications.size(), 1u);  // the second decode finds the record done
    ASSERT_TRUE(once.record->heard().has_value());
    EXPECT_EQ(once.record->heard()->language, "ko");
    EXPECT_NEAR(once.record->heard()->probability, 0.90f, 0.001f);
    EXPECT_TRUE(once.record->milliseconds().has_value());
    // The identification runs with the detection options and not with those of the decode, which
    // force "en".
    EXPECT_EQ(once.identifications.front().options, WhisperDecoding::languageDetection());

    // A decode that detects the language itself leaves the record untouched.
    auto detecting = decodeWith({heard}, std::nullopt);
    EXPECT_FALSE(detecting.record->done());
    EXPECT_EQ(detecting.record->milliseconds(), std::nullopt);

    // A detection whose language has no probability entry is heard with probability 0.
    class NoEntry : public ScriptedTextDecoder {
    public:
        using ScriptedTextDecoder::ScriptedTextDecoder;
        // Reports "ja" but lists a score for "ko" alone. Looking up the reported language must not
        // fail or borrow the other entry.
        DecodingResult detectLanguage(const MultiArray&, DecoderInputs&, const GreedySampler&,
                                      const WhisperDecodingOptions&, float) override {
            DecodingResult result;
            result.language = "ja";
            result.languageProbs = {{"ko", -1.0f}};
            return result;
        }
    };
    PlainInputTextDecoder decoder(std::make_shared<NoEntry>(script()));
    DecodeScope scope;
    scope.identification = std::make_shared<LanguageIdentification>();
    WhisperDecodingOptions options;
    // A forced language is what triggers the identification; without one the record would stay
    // untouched.
    options.language = "ko";
    auto inputs = decoder.prepareDecoderInputs({});
    decoder.decodeText(encoded(), inputs, GreedySampler{}, options, nullptr, &scope);
    EXPECT_EQ(scope.identification->heard(), (HeardLanguage{"ja", 0.0f}));
}

TEST(Identification, AFailedDetectionLeavesTheLanguageUnheardButRecordsTheTime) {
    auto failed = decodeWith({{0, 0, std::nullopt, {}, "The detector failed"}}, "ko");
    // A failure also counts as done, so a later decode with the same record does not try again.
    // The error does not reach the caller of decodeText.
    EXPECT_TRUE(failed.record->done());
    EXPECT_EQ(failed.record->heard(), std::nullopt);
    EXPECT_TRUE(failed.record->milliseconds().has_value());

    // Without the window size the identification's own inputs cannot be made: nothing heard either.
    auto inner = std::make_shared<ScriptedTextDecoder>(script({{0, 0, std::nullopt, {{"ko", -0.1f}}}}));
    PlainInputTextDecoder decoder(inner);
    auto inputs = decoder.prepareDecoderInputs({});
    // Removed after the decode's own inputs were made, so the decode still has what it needs and
    // just the identification's preparation fails.
    inner->window = std::nullopt;
    DecodeScope scope;
    scope.identification = std::make_shared<LanguageIdentification>();
    WhisperDecodingOptions options;
    options.language = "ko";
    decoder.decodeText(encoded(), inputs, GreedySampler{}, options, nullptr, &scope);
    EXPECT_EQ(scope.identification->heard(), std::nullopt);
    EXPECT_TRUE(scope.identification->milliseconds().has_value());
}

// ---- Encoder reuse

// An encoder that counts its runs and can be held in the middle of one.
class CountingEncoder : public WhisperAudioEncoder, public ModelHolder {
public:
    int runs = 0;
    // Called in the middle of a run, after it has been counted and before there is an output, so a
    // test can interfere at that point.
    std::function<void()> during;
    std::optional<int> embedSize() const override { return 8; }
    std::optional<MultiArray> encodeFeatures(const WhisperFeatures& features, const WhisperDecodeScope*) override {
        ++runs;
        if (during) during();
        MultiArray out({1}, MultiArrayType::float32);
        // The output carries the number of the run, so two runs never give equal outputs.
        out.elements<float>()[0] = static_cast<float>(runs);
        (void)features;
        return out;
    }
    std::shared_ptr<CompiledModel> model() const override { return nullptr; }
    void setModel(std::shared_ptr<CompiledModel>) override {}
    void loadModel(const std::filesystem::path&, ComputeUnits, bool) override {}
    void unloadModel() override {}
};

// The default shape holds four values, as does {4}, which gives the reuse test two arrays with the
// same bytes but different shapes.
MultiArray features(float value, std::vector<int> shape = {2, 2}) {
    MultiArray array(std::move(shape), MultiArrayType::float32);
    for (auto& e : array.elements<float>()) e = value;
    return array;
}

// Only the latest output is kept, so A, B, A needs three runs: B has replaced the first A. The
// shape is part of the comparison, and features that are not a multi-array are encoded afresh each
// time.
TEST(EncoderReuse, ReusesTheLastOutputOnlyInsideAScope) {
    struct Case {
        const char* name;
        std::vector<WhisperFeatures> encodings;
        bool scoped;
        int runs;
    };
    // clang-format off
    const std::vector<Case> cases{
        {"A, A outside a scope", {features(1), features(1)}, false, 2},
        {"A, A", {features(1), features(1)}, true, 1},
        {"A, B, A", {features(1), features(2), features(1)}, true, 3},
        {"same bytes, another shape", {features(1, {2, 2}), features(1, {4})}, true, 2},
        {"not a multi-array", {std::vector<float>{1, 1}, std::vector<float>{1, 1}}, true, 2},
    };
    // clang-format on
    for (const auto& c : cases) {
        auto base = std::make_shared<CountingEncoder>();
        EncoderReuse reuse(base);
        int reused = 0;
        for (const auto& f : c.encodings) {
            // A new scope and counter for each encoding: the kept output belongs to the
            // EncoderReuse object and outlives the scope, while the counter tells whether this one
            // encoding was reused.
            DecodeScope scope;
            if (c.scoped) scope.reuse = std::make_shared<EncoderReuse::Counter>();
            reuse.encodeFeatures(f, &scope);
            if (scope.reuse) reused += scope.reuse->count();
        }
        EXPECT_EQ(base->runs, c.runs) << c.name;
        // An encoding either runs the base or is reused, so the two counts add up to the number of
        // encodings; outside a scope that is two runs and no reuse.
        EXPECT_EQ(reused, static_cast<int>(c.encodings.size()) - c.runs) << c.name;
    }
    // Building the wrapper directly, as here, does not mark it as installed.
    EXPECT_FALSE(EncoderReuse::installed());
}

TEST(EncoderReuse, AnInvalidationDuringAnEncodingKeepsNothing) {
    auto base = std::make_shared<CountingEncoder>();
    EncoderReuse reuse(base);
    // Unloads the model while its own encoding is running. The output then comes from a model that
    // is already gone and must not be kept. The call goes back into the same object, so a plain
    // mutex held across the base's run would deadlock here.
    base->during = [&] { reuse.unloadModel(); };
    DecodeScope scope;
    scope.reuse = std::make_shared<EncoderReuse::Counter>();
    reuse.encodeFeatures(features(1), &scope);
    base->during = nullptr;
    reuse.encodeFeatures(features(1), &scope);
    // The second encoding has the same features but must run again, since the first left nothing
    // to reuse.
    EXPECT_EQ(base->runs, 2);
    EXPECT_EQ(scope.reuse->count(), 0);

    auto cancelled = std::make_shared<std::atomic<bool>>(true);
    scope.cancelled = cancelled;
    // A cancelled scope throws even though the same features have just been encoded.
    EXPECT_THROW(reuse.encodeFeatures(features(1), &scope), CancellationError);
}

TEST(EncoderReuse, ABaseThatHoldsNoModelCannotLoadOne) {
    // The scripted encoder does not offer the model-holding interface, so the wrapper has nothing
    // to forward to: asking for the model gives null, while loading one is an error, whatever the
    // path.
    EncoderReuse reuse(std::make_shared<testing::ScriptedAudioEncoder>());
    EXPECT_EQ(reuse.model(), nullptr);
    try {
        reuse.loadModel("/models/AudioEncoder.mlmodelc", ComputeUnits::cpuAndGPU, false);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(e.description(), "Models are unavailable");
    }
}

}  // namespace
}  // namespace cantavo
