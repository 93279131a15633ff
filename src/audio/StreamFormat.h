#pragma once

namespace cantavo {

// The format a device sends: its sample type, bits per channel, rate and channel count.
struct StreamFormat {
    bool isFloat = false;
    int bitsPerChannel = 0;
    double sampleRate = 0;
    int channels = 0;
    bool operator==(const StreamFormat&) const = default;
};

}  // namespace cantavo
