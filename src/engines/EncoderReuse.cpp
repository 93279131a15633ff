/*
 * Wraps an audio encoder and remembers one pair of features and output. encodeFeatures answers
 * from that pair when the scope carries a reuse counter and the features are equal; otherwise it
 * runs the base encoder. Model changes go through invalidate, which drops the pair and raises a
 * generation number that encodings in progress compare against.
 */
#include "engines/EncoderReuse.h"

#include <algorithm>

#include "engines/DecodeScope.h"

namespace cantavo {
namespace {

std::mutex& installedLock() {
    static std::mutex lock;
    return lock;
}
bool installedFlag = false;  // guarded by installedLock(); no wrapper is installed

}  // namespace

int EncoderReuse::Counter::count() const {
    std::lock_guard guard(lock_);
    return count_;
}

void EncoderReuse::Counter::add() {
    std::lock_guard guard(lock_);
    ++count_;
}

EncoderReuse::EncoderReuse(std::shared_ptr<WhisperAudioEncoder> base) : base_(std::move(base)) {}

std::optional<int> EncoderReuse::embedSize() const { return base_->embedSize(); }

// Shape, strides and type belong to the key because equal bytes can stand for different arrays.
std::optional<EncoderReuse::FeatureKey> EncoderReuse::digest(const WhisperFeatures& features) {
    const auto* array = std::get_if<MultiArray>(&features);
    if (!array) return std::nullopt;
    auto bytes = array->bytes();
    return FeatureKey{array->shape(), array->strides(), static_cast<int>(array->type()),
                      std::vector<std::byte>(bytes.begin(), bytes.end())};
}

std::optional<MultiArray> EncoderReuse::encodeFeatures(const WhisperFeatures& features,
                                                       const WhisperDecodeScope* scope) {
    const DecodeScope* ours = DecodeScope::of(scope);
    if (ours && ours->isCancelled()) throw CancellationError();
    if (!ours || !ours->reuse) return base_->encodeFeatures(features, scope);

    auto key = digest(features);
    unsigned long long generation;
    std::optional<MultiArray> hit;
    {
        std::lock_guard guard(lock_);
        // Read under the same lock as the kept pair, before the encoder runs, so that a later
        // invalidate shows as a difference.
        generation = generation_;
        if (key && key_ && *key == *key_) hit = kept_;
    }
    if (hit) {
        ours->reuse->add();
        return hit;
    }
    auto output = base_->encodeFeatures(features, scope);
    std::lock_guard guard(lock_);
    // If the generation went from 4 to 5 during the encoding, the output is returned but not kept,
    // as it may come from the former model.
    if (generation == generation_) {
        // Key and output are kept together or not at all: without an output, or with features that
        // have no key, both end up empty.
        key_ = output ? std::move(key) : std::nullopt;
        kept_ = key_ ? output : std::nullopt;
    }
    return output;
}

ModelHolder* EncoderReuse::holder() const { return dynamic_cast<ModelHolder*>(base_.get()); }

std::shared_ptr<CompiledModel> EncoderReuse::model() const {
    auto* h = holder();
    return h ? h->model() : nullptr;
}

void EncoderReuse::setModel(std::shared_ptr<CompiledModel> model) {
    invalidate();
    if (auto* h = holder()) h->setModel(std::move(model));
}

void EncoderReuse::loadModel(const std::filesystem::path& url, ComputeUnits units, bool prewarm) {
    invalidate();
    auto* h = holder();
    // Loading cannot be skipped silently, unlike setModel and unloadModel, which only forget the
    // pair when the base holds no model.
    if (!h) throw Error("Models are unavailable");
    h->loadModel(url, units, prewarm);
}

void EncoderReuse::unloadModel() {
    invalidate();
    if (auto* h = holder()) h->unloadModel();
}

void EncoderReuse::invalidate() {
    std::lock_guard guard(lock_);
    ++generation_;
    key_.reset();
    kept_.reset();
}

bool EncoderReuse::installed() {
    std::lock_guard guard(installedLock());
    return installedFlag;
}

}  // namespace cantavo
