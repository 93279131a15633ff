#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/speech/Chat.h"

namespace cantavo {

class ChatModel;
class HighPerformanceChat;

// A chat translation model as the caption translator calls it: a list of messages and a sampling
// configuration in, the generated text out. `generate` may throw.
struct LLMEngine {
    using Generate = std::function<std::string(const std::vector<ChatMessage>&, const ChatSampling&)>;

    std::string name;  // "T2" for the advanced model, "T3" for the high-performance model
    Generate generate;

    // The advanced model, named "T2": its generate passes both arguments on unchanged.
    static LLMEngine gemma(std::shared_ptr<ChatModel> chat);
    // The high-performance model, named "T3": its generate passes both arguments on unchanged.
    static LLMEngine highPerformance(std::shared_ptr<HighPerformanceChat> chat);
};

}  // namespace cantavo
