#pragma once
// A renderer of the chat templates model folders carry ("chat_template.jinja", or the
// "chat_template" of tokenizer_config.json): the part of the Jinja language such templates use,
// with the settings the model hub's tokenizers render them with (blocks trim the line break after
// them and strip the indentation before them; loop controls; `raise_exception`).
//
// A template comes from a download, so it runs in a sandbox: it reaches no file (no include,
// import or extends), calls no code but the built-in filters, tests and methods, and is stopped
// when it runs too long, nests too deeply or writes or builds too much.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/Error.h"

namespace cantavo {

// A template that cannot be read, fails while it renders (its own raise_exception included) or
// passes a limit.
class TemplateError : public Error {
public:
    using Error::Error;
};

class ChatTemplate {
public:
    struct Limits {
        std::size_t templateBytes = 1u << 20;
        std::size_t outputBytes = 1u << 20;  // also the most bytes (or items) one value may hold
        std::size_t steps = 200'000;         // statements run, loop turns, calls made and items counted
        int depth = 64;                      // nesting of expressions, blocks and macro calls
    };

    // Throws TemplateError naming what it could not read and where.
    static ChatTemplate parse(std::string_view source, Limits limits);
    static ChatTemplate parse(std::string_view source) { return parse(source, Limits{}); }

    // Renders with the variables of `context` (a JSON object: messages, add_generation_prompt,
    // the special tokens ...). Throws TemplateError.
    std::string render(const nlohmann::ordered_json& context) const;

    struct Node;

private:
    ChatTemplate(std::shared_ptr<const Node> root, Limits limits) : root_(std::move(root)), limits_(limits) {}
    std::shared_ptr<const Node> root_;
    Limits limits_;
};

}  // namespace cantavo
