// The work before the high-performance model runs for a caption line: the chat template rendered
// for a translation prompt and the prompt encoded into token ids.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "platform/tokenizer/ChatTemplate.h"
#include "platform/tokenizer/Tokenizer.h"
#include "support/TokenizerFiles.h"

namespace cantavo {
namespace {

// Times two steps apart: rendering a chat prompt through a template, and encoding the rendered
// text into tokens. Both start from the same made-up conversation, and each prepares its template,
// tokenizer and input before its loop, so parsing is not measured. The template writes the
// assistant role as "model", trims each message and, when asked, ends with an opened model turn.
const char* kTemplate =
    "{{ bos_token }}{% for m in messages %}{% set role = 'model' if m.role == 'assistant' else m.role %}"
    "<start_of_turn>{{ role }}\n{{ m.content | trim }}<end_of_turn>\n{% endfor %}"
    "{% if add_generation_prompt %}<start_of_turn>model\n{% endif %}";

nlohmann::ordered_json prompt() {
    std::string system;
    // Each repeat ends in a space; the template's trim drops the last one.
    for (int i = 0; i < 12; ++i)
        system += "Translate the sermon line from Korean into natural English. Keep Bible names. ";
    nlohmann::ordered_json messages = nlohmann::ordered_json::array();
    messages.push_back({{"role", "system"}, {"content", system}});
    // Three question and answer pairs, which with the system message and the final user line make
    // eight messages.
    for (int i = 0; i < 3; ++i) {
        messages.push_back({{"role", "user"},
                            {"content",
                             "하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니 이는 그를 믿는 자마다 멸망하지 않고 "
                             "영생을 얻게 하려 하심이라"}});
        messages.push_back(
            {{"role", "assistant"}, {"content", "For God so loved the world that he gave his one and only Son."}});
    }
    messages.push_back({{"role", "user"}, {"content", "오늘 본문은 요한복음 3장 16절입니다."}});
    return {{"messages", messages}, {"add_generation_prompt", true}, {"bos_token", "<bos>"}};
}

void BM_RenderTemplate(benchmark::State& state) {
    ChatTemplate chat = ChatTemplate::parse(kTemplate);
    auto context = prompt();
    for (auto _ : state) benchmark::DoNotOptimize(chat.render(context));
}
BENCHMARK(BM_RenderTemplate);

void BM_EncodePrompt(benchmark::State& state) {
    Tokenizer tokenizer = Tokenizer::fromJson(testing::turnTokenizer().dump(), nlohmann::json::object());
    // Rendered once ahead of the loop, so only the encoding is timed.
    std::string text = ChatTemplate::parse(kTemplate).render(prompt());
    for (auto _ : state) benchmark::DoNotOptimize(tokenizer.encode(text, false));
    // Counts UTF-8 bytes, not characters: a Hangul syllable adds three, so the rate is not one of
    // letters or tokens.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EncodePrompt);

}  // namespace
}  // namespace cantavo

BENCHMARK_MAIN();
