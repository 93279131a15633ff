/*
 * Parses a chat template into a shared, constant tree and renders it with a new Renderer for each
 * call, under the limits given at parsing.
 */
#include "platform/tokenizer/ChatTemplate.h"

#include <nlohmann/json.hpp>

#include "platform/tokenizer/chattemplate/Lexer.h"
#include "platform/tokenizer/chattemplate/Parser.h"
#include "platform/tokenizer/chattemplate/Renderer.h"

namespace cantavo {

using chattemplate::fail;

ChatTemplate ChatTemplate::parse(std::string_view source, Limits limits) {
    // Checked before splitting, so an oversized source costs no lexing.
    if (source.size() > limits.templateBytes) fail("is longer than any chat template this program reads");
    return ChatTemplate(chattemplate::parse(chattemplate::split(source), limits.depth), limits);
}

std::string ChatTemplate::render(const nlohmann::ordered_json& context) const {
    chattemplate::Renderer renderer(limits_);
    // Loop control travels as exceptions; one that arrives here was caught by no loop, and becomes
    // an ordinary template error.
    try {
        return renderer.run(root_, context);
    } catch (const chattemplate::LoopBreak&) {
        fail("uses 'break' outside a loop");
    } catch (const chattemplate::LoopContinue&) {
        fail("uses 'continue' outside a loop");
    }
}

}  // namespace cantavo
