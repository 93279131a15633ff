/*
 * Limits peaks sample by sample, updating the envelope before taking the gain, so with a target of
 * 0.5 a jump to 0.8 gets gain 0.625 and comes out at 0.5.
 */
#include "pipeline/recognition/InputLeveler.h"

#include <algorithm>
#include <cmath>

namespace cantavo {

float InputLeveler::level(std::span<float> chunk, bool raised) {
    target = raised ? kRaisedTarget : kTarget;
    const float release = std::exp(-1.0f / (releaseSeconds * sampleRate));
    float smallest = 1.0f;
    for (float& x : chunk) {
        envelope = std::max(release * envelope, std::fabs(x));
        if (envelope > target) {
            const float gain = target / envelope;
            x *= gain;
            smallest = std::min(smallest, gain);
        }
    }
    return smallest;
}

}  // namespace cantavo
