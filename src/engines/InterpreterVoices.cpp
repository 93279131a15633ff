/*
 * Tells two speakers apart by comparing voice embeddings. Learning stores labelled stretches and
 * refits two centroids from them; asking for a voice measures new audio against those centroids
 * and answers only when one is clearly nearer. One mutex guards stretches, centroids and counts,
 * another the running sample position. The embedding function is called outside both, so calls to
 * it may overlap when learning and asking do.
 */
#include "engines/InterpreterVoices.h"

#include <algorithm>
#include <cmath>

#include "core/Text.h"

namespace cantavo {
namespace {

constexpr std::size_t kSecond = 16000;
constexpr std::size_t kFewestStretches = 6;
constexpr float kTooAlike = 0.85f;
constexpr float kMargin = 0.08f;

// An empty vector counts as all zero too, so callers treat it as no embedding.
bool allZero(const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return x == 0; });
}

}  // namespace

InterpreterVoices::InterpreterVoices(Embed embed) : embed_(std::move(embed)) {}

void InterpreterVoices::learn(const std::vector<float>& audio, bool english) {
    if (audio.size() < kSecond) return;
    auto embedding = embed_(audio);
    std::lock_guard guard(lock_);
    if (allZero(embedding)) {
        ++counts_.empty;
        return;
    }
    heard_.push_back(Stretch{std::move(embedding), english});
    // Only the newest kKept stretches shape the fit; counts_.learned goes on counting the dropped
    // ones.
    if (heard_.size() > kKept) heard_.erase(heard_.begin(), heard_.end() - static_cast<std::ptrdiff_t>(kKept));
    // A refit may also fail and clear earlier centroids, after which voice() is not ready again.
    // The separation in the counts then keeps its last successful value.
    centroids_ = fit(heard_);
    ++counts_.learned;
    if (english) ++counts_.english;
    if (centroids_) counts_.separation = 1 - cosine(centroids_->preacher, centroids_->interpreter);
}

std::optional<InterpreterVoices::Voice> InterpreterVoices::voice(const std::vector<float>& audio) {
    if (audio.size() < kSecond) return std::nullopt;
    std::optional<Centroids> centres;
    {
        std::lock_guard guard(lock_);
        // The copy lets the embedding run unlocked while learn() may replace the centroids; both
        // cosines below use the same pair.
        centres = centroids_;
        if (!centres) {
            ++counts_.notReady;
            return std::nullopt;
        }
    }
    const auto embedding = embed_(audio);
    std::lock_guard guard(lock_);
    if (allZero(embedding)) {
        ++counts_.empty;
        return std::nullopt;
    }
    const float p = cosine(embedding, centres->preacher);
    const float i = cosine(embedding, centres->interpreter);
    // Cosines of 0.70 and 0.60 differ by more than the margin and name a voice; 0.65 and 0.60 do
    // not, and count as unsure.
    if (i - p >= kMargin) {
        ++counts_.interpreter;
        return Voice::interpreter;
    }
    if (p - i >= kMargin) {
        ++counts_.preacher;
        return Voice::preacher;
    }
    ++counts_.unsure;
    return std::nullopt;
}

InterpreterVoices::Counts InterpreterVoices::counts() const {
    std::lock_guard guard(lock_);
    return counts_;
}

void InterpreterVoices::heard(const std::vector<float>& samples) {
    // A lock of its own keeps position updates from waiting while learn() refits under the other
    // one.
    std::lock_guard guard(positionLock_);
    heardSamples_ += static_cast<long long>(samples.size());
}

double InterpreterVoices::position() const {
    std::lock_guard guard(positionLock_);
    return static_cast<double>(heardSamples_) / static_cast<double>(kSecond);
}

bool InterpreterVoices::isReady() const {
    std::lock_guard guard(lock_);
    return centroids_.has_value();
}

std::string InterpreterVoices::summary() const {
    // counts() takes the lock itself and returns a copy, so this must not run with lock_ held.
    const Counts c = counts();
    std::string out = "voices: learned " + std::to_string(c.learned) + " stretches (" + std::to_string(c.english) +
                      " English), " + std::to_string(c.empty) + " empty; asked: " + std::to_string(c.preacher) +
                      " preacher, " + std::to_string(c.interpreter) + " interpreter, " + std::to_string(c.unsure) +
                      " unsure, " + std::to_string(c.notReady) + " before ready";
    if (!c.separation) return out + "; never told apart";
    return out + text::format("; voices %.2f apart", static_cast<double>(*c.separation));
}

// Splits the stretches into two clusters by k-means on cosine similarity, then names the clusters
// by their share of English. Returns nothing whenever the split or the naming is not clear enough.
std::optional<InterpreterVoices::Centroids> InterpreterVoices::fit(const std::vector<Stretch>& stretches) {
    if (stretches.size() < kFewestStretches) return std::nullopt;
    auto farthest = [&](const std::vector<float>& x) {
        std::size_t best = 0;
        float lowest = cosine(stretches[0].embedding, x);
        for (std::size_t i = 1; i < stretches.size(); ++i) {
            const float c = cosine(stretches[i].embedding, x);
            if (c < lowest) {
                lowest = c;
                best = i;
            }
        }
        return best;
    };
    // The starting centres are the stretch least like the first one, and the stretch least like
    // that one, which makes the result repeatable for the same input.
    const std::size_t a = farthest(stretches[0].embedding);
    const std::size_t b = farthest(stretches[a].embedding);
    std::vector<float> c1 = stretches[a].embedding;
    std::vector<float> c2 = stretches[b].embedding;
    std::vector<bool> inFirst(stretches.size());
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::vector<float>> first, second;
        for (std::size_t i = 0; i < stretches.size(); ++i) {
            // Ties go to the first cluster, so identical stretches leave the second empty and end
            // the fit below.
            inFirst[i] = cosine(stretches[i].embedding, c1) >= cosine(stretches[i].embedding, c2);
            (inFirst[i] ? first : second).push_back(stretches[i].embedding);
        }
        // Both clusters must have members; this also keeps the shares below from dividing by zero.
        if (first.empty() || second.empty()) return std::nullopt;
        c1 = mean(first);
        c2 = mean(second);
    }
    if (cosine(c1, c2) > kTooAlike) return std::nullopt;
    int firstSize = 0, firstEnglish = 0, secondSize = 0, secondEnglish = 0;
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        (inFirst[i] ? firstSize : secondSize) += 1;
        if (stretches[i].english) (inFirst[i] ? firstEnglish : secondEnglish) += 1;
    }
    // Shares are compared, not counts: 4 English of 5 (0.8) outranks 5 of 10 (0.5).
    const double firstShare = static_cast<double>(firstEnglish) / firstSize;
    const double secondShare = static_cast<double>(secondEnglish) / secondSize;
    if (firstShare == secondShare) return std::nullopt;
    const bool firstInterprets = firstShare > secondShare;
    // The interpreter's cluster needs at least 3 English stretches, so one or two stray labels
    // cannot decide the roles.
    if ((firstInterprets ? firstEnglish : secondEnglish) <= 2) return std::nullopt;
    return firstInterprets ? Centroids{c2, c1} : Centroids{c1, c2};
}

// Sums the vectors and scales the sum to length 1: (1, 0) and (0, 1) give about (0.71, 0.71). A
// sum of zero length is returned unscaled to avoid dividing by zero.
std::vector<float> InterpreterVoices::mean(const std::vector<std::vector<float>>& vectors) {
    if (vectors.empty()) return {};
    std::vector<float> sum(vectors.front().size(), 0.0f);
    for (const auto& v : vectors) {
        for (std::size_t i = 0; i < sum.size() && i < v.size(); ++i) sum[i] += v[i];
    }
    float length = 0;
    for (float x : sum) length += x * x;
    length = std::sqrt(length);
    if (length == 0) return sum;
    for (float& x : sum) x /= length;
    return sum;
}

float InterpreterVoices::cosine(const std::vector<float>& a, const std::vector<float>& b) {
    // Vectors that cannot be compared score 0, as unrelated ones do, instead of failing.
    if (a.empty() || b.empty() || a.size() != b.size()) return 0;
    float dot = 0, la = 0, lb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        la += a[i] * a[i];
        lb += b[i] * b[i];
    }
    if (la == 0 || lb == 0) return 0;
    return dot / (std::sqrt(la) * std::sqrt(lb));
}

}  // namespace cantavo
