#pragma once
// The chat types of the language-model runtimes: what a chat model is asked (messages and a
// sampling configuration). The advanced and the high-performance translators take the same types.
#include <optional>
#include <string>
#include <string_view>

namespace cantavo {

enum class ChatRole { system, user, assistant };

// "system", "user", "assistant": the role as chat templates name it.
std::string_view roleName(ChatRole role);

struct ChatMessage {
    ChatRole role = ChatRole::user;
    std::string content;
    bool operator==(const ChatMessage&) const = default;
};

// A structure the answer must follow, given as a JSON schema.
struct ResponseFormat {
    std::string jsonSchema;
    bool operator==(const ResponseFormat&) const = default;
};

struct ChatSampling {
    float temperature = 0;
    int topK = 0;
    float topP = 1;
    int maxTokens = 256;
    float repetitionPenalty = 1;  // 1: no penalty
    std::optional<ResponseFormat> responseFormat;
    bool operator==(const ChatSampling&) const = default;
};

}  // namespace cantavo
