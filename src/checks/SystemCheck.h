#pragma once
// "Is this computer fast enough?": the processor, the memory and the memory-copy bandwidth that
// bounds the engines here, with a verdict and a note on the memory.
#include <string>

#include "core/Error.h"

namespace cantavo {

struct SystemCheck {
    std::string chip;
    int memoryGB = 0;         // physical memory in GiB, rounded
    double bandwidthGBs = 0;  // measured copy bandwidth, 10^9 bytes per second
    bool operator==(const SystemCheck&) const = default;

    enum class Verdict { good, usable, marginal, notRecommended };

    class Failure : public Error {
    public:
        enum class Kind { noMemory, sessionRunning };
        explicit Failure(Kind kind);
        Kind kind() const { return kind_; }

    private:
        Kind kind_;
    };

    // Measures; blocks for a few seconds, so it runs off the main executor. Throws Failure while a
    // session runs (the measurement holds every core) and when the buffers cannot be had.
    static SystemCheck run(bool sessionRunning);
    // The processor's model name, "Unknown chip" when it has none.
    static std::string chipName();
    // Two 256 MiB buffers copied ten times back and forth by a thread per physical core, best of
    // five runs after a warm-up; each copy reads and writes 256 MiB.
    static double measureBandwidth();

    Verdict verdict() const;
    std::string memoryNote() const;
};

}  // namespace cantavo
