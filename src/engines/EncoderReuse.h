#pragma once
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/speech/WhisperRuntime.h"

namespace cantavo {

// An audio encoder that hands back its last output when the same mel features come again, inside
// a reuse scope that the caller opens (DecodeScope::reuse): the decodes of one window in two
// languages then run the encoder once. Outside a scope it only forwards. Loading, unloading or
// replacing the model forgets what it kept, and an encoding that overlapped such a change keeps
// nothing. Safe from any thread; the encoder runs outside the lock.
class EncoderReuse : public WhisperAudioEncoder, public ModelHolder {
public:
    // Counts the reuses inside one scope.
    class Counter {
    public:
        int count() const;
        void add();

    private:
        mutable std::mutex lock_;
        int count_ = 0;
    };

    // The identity of a set of mel features: a full copy, never a hash, so that two different
    // windows can never be confused.
    struct FeatureKey {
        std::vector<int> shape;
        std::vector<int> strides;
        int dataType = 0;
        std::vector<std::byte> bytes;
        bool operator==(const FeatureKey&) const = default;
    };

    explicit EncoderReuse(std::shared_ptr<WhisperAudioEncoder> base);

    std::optional<int> embedSize() const override;
    // Throws CancellationError when the scope was cancelled, and the base encoder's errors.
    std::optional<MultiArray> encodeFeatures(const WhisperFeatures& features, const WhisperDecodeScope* scope) override;

    // Through the base when it holds a model.
    std::shared_ptr<CompiledModel> model() const override;
    void setModel(std::shared_ptr<CompiledModel> model) override;
    // Throws Error "Models are unavailable" when the base holds no model.
    void loadModel(const std::filesystem::path& url, ComputeUnits units, bool prewarm) override;
    void unloadModel() override;

    // None when the features are not a multi-array.
    static std::optional<FeatureKey> digest(const WhisperFeatures& features);

    // Whether a wrapper is installed in the enhanced pipeline; none is, so this stays false.
    static bool installed();

private:
    void invalidate();
    ModelHolder* holder() const;

    std::shared_ptr<WhisperAudioEncoder> base_;
    mutable std::mutex lock_;
    std::optional<FeatureKey> key_;
    std::optional<MultiArray> kept_;
    unsigned long long generation_ = 0;
};

}  // namespace cantavo
