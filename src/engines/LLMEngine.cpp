#include "engines/LLMEngine.h"

#include "engines/HighPerformanceChat.h"

namespace cantavo {

LLMEngine LLMEngine::highPerformance(std::shared_ptr<HighPerformanceChat> chat) {
    return {"T3", [chat](const std::vector<ChatMessage>& messages, const ChatSampling& sampling) {
                return chat->generate(messages, sampling);
            }};
}

}  // namespace cantavo
