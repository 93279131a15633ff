/*
 * Judges a count of free surfaces; told and knownLow carry over between calls, so repeated low
 * counts are still logged but not warned about again.
 */
#include "checks/HeadroomAdvice.h"

namespace cantavo {

std::optional<int> SurfaceProbe::headroom(int) { return std::nullopt; }

std::string HeadroomAdvice::logLine(int headroom) {
    if (headroom < kEnough)
        return "Graphics buffers in use: " + std::to_string(kSurfaces - headroom) + " of " + std::to_string(kSurfaces);
    return "Graphics buffers in use: at most " + std::to_string(kSurfaces - kEnough) + " of " +
           std::to_string(kSurfaces);
}

std::pair<std::optional<HeadroomAdvice::Warning>, std::optional<std::string>> HeadroomAdvice::advise(
    std::optional<int> headroom, Moment at) {
    if (!headroom) return {std::nullopt, std::nullopt};
    const int h = *headroom;
    std::string log = logLine(h);
    if (h < kEnough) {
        // Keeps the lowest low count: 2500 followed by 2800 stays 2500.
        if (!knownLow || *knownLow > h) knownLow = h;
        // insert() reports true only for a new moment, so a warning at the start leaves the one
        // for running unspent.
        if (told.insert(at).second)
            return {at == Moment::start ? Warning::beforeService : Warning::atNextPause, std::move(log)};
    }
    return {std::nullopt, std::move(log)};
}

}  // namespace cantavo
