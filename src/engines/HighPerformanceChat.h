#pragma once
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Error.h"
#include "engines/PromptCache.h"
#include "platform/speech/Chat.h"
#include "platform/speech/LanguageModel.h"
#include "platform/tokenizer/ChatTemplate.h"
#include "platform/tokenizer/Tokenizer.h"

namespace cantavo {

class SpeechRuntime;

// The high-performance translation engine: a large instruction-tuned model the language-model
// runtime runs token by token, with this program's tokenizer and chat template of the model's
// folder. Consecutive prompts that begin alike reuse the key-value caches of the previous one,
// trimmed back to the shared beginning, so only the new tail runs through the model.
class HighPerformanceChat {
public:
    // The runtime failed on the model's files while loading them.
    class LoadFailed : public Error {
    public:
        explicit LoadFailed(std::string detail)
            : Error("its files could not be loaded (" + detail + ")"), detail_(std::move(detail)) {}
        const std::string& detail() const { return detail_; }

    private:
        std::string detail_;
    };

    // The model's folder carries no chat template.
    class MissingChatTemplate : public Error {
    public:
        MissingChatTemplate() : Error("The model has no chat template.") {}
    };

    // The files fetched besides the weights.
    static const std::vector<std::string>& supportFiles();

    // Loads the model of a complete folder in the model cache. A runtime failure on its files, and
    // a chat template that gives a system and a user message a prompt of no tokens, become
    // LoadFailed; a tokenizer or template failure passes unchanged.
    static std::shared_ptr<HighPerformanceChat> load(SpeechRuntime& runtime, const std::filesystem::path& folder);
    // The folder's tokenizer, built from tokenizer_config.json (decoding never tidies the spaces
    // around punctuation) and tokenizer.json. Throws MissingTokenizerConfiguration, TokenizerError.
    static Tokenizer tokenizer(const std::filesystem::path& folder);
    // The folder's chat template: chat_template.jinja, else the configuration's "chat_template".
    static std::optional<ChatTemplate> chatTemplate(const std::filesystem::path& folder);

    HighPerformanceChat(std::shared_ptr<LanguageModel> model, Tokenizer tokenizer,
                        std::optional<ChatTemplate> chatTemplate);

    // The model's answer to the messages, exactly as generated (not trimmed). Blocks its caller;
    // one call runs at a time. A repetition penalty is applied; a response format cannot be
    // followed and is refused. Throws.
    std::string generate(const std::vector<ChatMessage>& messages, const ChatSampling& sampling);

    // The prompt of the messages: the chat template with the generation prompt, as token ids.
    // Throws when the template renders the messages to no token.
    std::vector<int> promptTokens(const std::vector<ChatMessage>& messages) const;
    // How a generation runs for a sampling configuration. Throws for what it cannot honour.
    static GenerateParameters parameters(const ChatSampling& sampling);

    // The held prompt and caches, for a look from outside (tests, diagnostics).
    PromptCache promptCache() const;

private:
    // Starts generating after the prompt's tokens from `from` on; throws when it cannot start.
    std::unique_ptr<GenerationStream> start(const std::vector<int>& prompt, int from, const KeyValueCaches& caches,
                                            const GenerateParameters& parameters);

    std::shared_ptr<LanguageModel> model_;
    Tokenizer tokenizer_;
    std::optional<ChatTemplate> chatTemplate_;
    mutable std::mutex lock_;
    PromptCache promptCache_;
};

}  // namespace cantavo
