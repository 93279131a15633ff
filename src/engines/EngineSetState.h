#pragma once
#include <string>

namespace cantavo {

// Where one group of engines stands. Two states are equal when they are the same case; two failed
// states when their texts are equal too.
struct EngineSetState {
    enum class Kind { notNeeded, loading, waitingForInternet, ready, failed };
    Kind kind = Kind::notNeeded;
    std::string failure;  // the failure's user-facing description, for `failed`

    static EngineSetState notNeeded() { return {Kind::notNeeded, {}}; }
    static EngineSetState loading() { return {Kind::loading, {}}; }
    static EngineSetState waitingForInternet() { return {Kind::waitingForInternet, {}}; }
    static EngineSetState ready() { return {Kind::ready, {}}; }
    static EngineSetState failed(std::string text) { return {Kind::failed, std::move(text)}; }

    bool operator==(const EngineSetState& other) const {
        return kind == other.kind && (kind != Kind::failed || failure == other.failure);
    }
};

}  // namespace cantavo
