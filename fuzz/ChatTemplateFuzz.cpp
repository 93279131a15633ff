// A model's chat template as the chat engine renders it: read, then rendered on a chat whose
// messages hold the text after the template. The input: the template, then after a NUL byte the
// text of the messages. A template either renders within its limits or fails with the template's
// own error.
#include <nlohmann/json.hpp>
#include <string>

#include "FuzzTarget.h"
#include "core/Text.h"
#include "platform/tokenizer/ChatTemplate.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::bytesOf(data, size);
    const std::string_view source = fuzz::takeField(rest);
    const std::string line = text::validUtf8(rest);

    nlohmann::ordered_json context;
    // clang-format off
    context["messages"] = nlohmann::ordered_json::array({
        {{"role", "system"}, {"content", "Translate into English."}},
        {{"role", "user"}, {"content", line}},
        {{"role", "assistant"}, {"content", line + line}},
        {{"role", "user"}, {"content", line}},
    });
    // clang-format on
    context["add_generation_prompt"] = true;
    context["bos_token"] = "<bos>";
    context["eos_token"] = "<eos>";
    const ChatTemplate::Limits limits;
    try {
        const ChatTemplate chat = ChatTemplate::parse(source, limits);
        const std::string prompt = chat.render(context);
        if (prompt.size() > limits.outputBytes) fuzz::broken("a prompt longer than the limit");
    } catch (const TemplateError&) {}
    return 0;
}
