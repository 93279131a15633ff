/*
 * Wraps each chat model in a named function, so that callers handle both alike; the captured
 * shared_ptr keeps the model alive as long as any copy of that function exists.
 */
#include "engines/LLMEngine.h"

#include "engines/HighPerformanceChat.h"
#include "platform/speech/SpeechRuntime.h"

namespace cantavo {

LLMEngine LLMEngine::gemma(std::shared_ptr<ChatModel> chat) {
    return {"T2", [chat](const std::vector<ChatMessage>& messages, const ChatSampling& sampling) {
                return chat->generate(messages, sampling);
            }};
}

LLMEngine LLMEngine::highPerformance(std::shared_ptr<HighPerformanceChat> chat) {
    return {"T3", [chat](const std::vector<ChatMessage>& messages, const ChatSampling& sampling) {
                return chat->generate(messages, sampling);
            }};
}

}  // namespace cantavo
