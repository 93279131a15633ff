#pragma once
// The texts the main window shows of the controller's state: what the engines are doing, the
// caption direction, and the notice shown with live captions.
#include <optional>
#include <string>

#include "language/Languages.h"

namespace cantavo {

// What the window shows of the base engines. Cases with a text are equal when their texts are.
struct LoadState {
    enum class Kind { loading, failed, idle, ready };
    Kind kind = Kind::idle;
    std::string text;  // the progress line (loading) or why the engines are not usable (failed)

    static LoadState loading(std::string text) { return {Kind::loading, std::move(text)}; }
    static LoadState failed(std::string text) { return {Kind::failed, std::move(text)}; }
    static LoadState idle() { return {}; }
    static LoadState ready() { return {Kind::ready, {}}; }
    bool operator==(const LoadState&) const = default;
};

namespace controller {

// "Korean + English interpreter → English"; for an automatic source
// "Korean → <target>, English → Korean".
std::string directionText(SourceLanguage source, TargetLanguage target);
// The disclaimer shown with live captions, in the caption language.
std::string captionNoticeText(TargetLanguage target);

}  // namespace controller
}  // namespace cantavo
