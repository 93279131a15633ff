/*
 * Names the input choices and lists those for a channel count, counting from 1 in labels and from
 * 0 inside.
 */
#include "audio/InputChoice.h"

namespace cantavo {

std::string InputChoice::label() const {
    if (isMix()) return "All inputs mixed";
    return "Input " + std::to_string(channel_ + 1);
}

std::vector<InputChoice> InputChoice::choices(int channels) {
    std::vector<InputChoice> list;
    if (channels < 2) {
        list.push_back(input(0));
        return list;
    }
    // Two channels give Input 1, Input 2 and All inputs mixed.
    for (int k = 0; k < channels; ++k) list.push_back(input(k));
    list.push_back(mix());
    return list;
}

}  // namespace cantavo
