#include "engines/HighPerformanceChat.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/Files.h"
#include "core/JsonReader.h"
#include "platform/speech/SpeechRuntime.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> readSmallFile(const fs::path& path, std::size_t limit) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    auto size = fs::file_size(path, error);
    if (error) return std::nullopt;
    if (size > limit)
        throw TokenizerError("The file " + path.filename().string() + " is larger than any this program reads.");
    return files::read(path);
}

nlohmann::json configuration(const fs::path& folder) {
    auto text = readSmallFile(folder / "tokenizer_config.json", Tokenizer::kMaxFileBytes);
    if (!text) throw MissingTokenizerConfiguration();
    nlohmann::json config = readJson(*text);
    if (config.is_discarded() || !config.is_object()) throw MissingTokenizerConfiguration();
    return config;
}

// The prompt of a chat: the template with the generation prompt, as token ids. The template
// writes the special tokens itself.
std::vector<int> encodedPrompt(const Tokenizer& tokenizer, const ChatTemplate& chatTemplate,
                               const std::vector<ChatMessage>& messages) {
    nlohmann::ordered_json context;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& message : messages) {
        nlohmann::ordered_json entry;
        entry["role"] = roleName(message.role);
        entry["content"] = message.content;
        list.push_back(std::move(entry));
    }
    context["messages"] = std::move(list);
    context["add_generation_prompt"] = true;
    for (auto [key, token] :
         {std::pair{"bos_token", tokenizer.bosToken()}, std::pair{"eos_token", tokenizer.eosToken()},
          std::pair{"unk_token", tokenizer.unknownToken()}, std::pair{"pad_token", tokenizer.padToken()}}) {
        if (token) context[key] = *token;
    }
    return tokenizer.encode(chatTemplate.render(context), false);
}

constexpr const char* kNoTokens = "the chat template gives a prompt of no tokens";

// The text of a generation, every text chunk in order.
std::string drain(GenerationStream& stream) {
    std::string text;
    while (auto event = stream.next()) {
        if (event->kind == GenerationEvent::Kind::text) text += event->text;
    }
    return text;
}

}  // namespace

const std::vector<std::string>& HighPerformanceChat::supportFiles() {
    static const std::vector<std::string> files = {"tokenizer.json", "tokenizer_config.json", "chat_template.jinja",
                                                   "generation_config.json", "processor_config.json"};
    return files;
}

Tokenizer HighPerformanceChat::tokenizer(const fs::path& folder) {
    nlohmann::json config = configuration(folder);
    config["clean_up_tokenization_spaces"] = false;
    auto data = readSmallFile(folder / "tokenizer.json", Tokenizer::kMaxFileBytes);
    if (!data) throw TokenizerError("The model has no tokenizer.json.");
    return Tokenizer::fromJson(*data, config);
}

std::optional<ChatTemplate> HighPerformanceChat::chatTemplate(const fs::path& folder) {
    ChatTemplate::Limits limits;
    if (auto source = readSmallFile(folder / "chat_template.jinja", limits.templateBytes))
        return ChatTemplate::parse(*source);
    const nlohmann::json config = configuration(folder);
    auto it = config.find("chat_template");
    if (it == config.end()) return std::nullopt;
    if (it->is_string()) return ChatTemplate::parse(it->get<std::string>());
    if (it->is_array()) {  // named templates: the default one serves chats
        for (const auto& entry : *it) {
            if (entry.is_object() && entry.value("name", "") == "default" && entry.contains("template") &&
                entry["template"].is_string())
                return ChatTemplate::parse(entry["template"].get<std::string>());
        }
    }
    return std::nullopt;
}

std::shared_ptr<HighPerformanceChat> HighPerformanceChat::load(SpeechRuntime& runtime, const fs::path& folder) {
    Tokenizer words = tokenizer(folder);
    std::optional<ChatTemplate> chat = chatTemplate(folder);
    // Every generation runs at least one token of its prompt. Files whose template gives a chat of
    // the translator's shape (a system and a user message) no token would hand the model an empty
    // input every time: they are refused as files that cannot be loaded, before the weights load.
    if (chat && encodedPrompt(words, *chat, {{ChatRole::system, "Translate."}, {ChatRole::user, "Amen."}}).empty())
        throw LoadFailed(kNoTokens);
    std::shared_ptr<LanguageModel> model;
    try {
        model = runtime.loadLanguageModel(folder);
    } catch (const LanguageModelLoadError& e) {
        throw LoadFailed(e.description());
    }
    return std::make_shared<HighPerformanceChat>(std::move(model), std::move(words), std::move(chat));
}

HighPerformanceChat::HighPerformanceChat(std::shared_ptr<LanguageModel> model, Tokenizer tokenizer,
                                         std::optional<ChatTemplate> chatTemplate)
    : model_(std::move(model)), tokenizer_(std::move(tokenizer)), chatTemplate_(std::move(chatTemplate)) {}

GenerateParameters HighPerformanceChat::parameters(const ChatSampling& sampling) {
    if (sampling.responseFormat)
        throw Error("The high performance translation engine cannot follow a response format.");
    if (!std::isfinite(sampling.repetitionPenalty) || sampling.repetitionPenalty <= 0)
        throw Error("The repetition penalty must be a number above 0.");
    GenerateParameters parameters;
    parameters.maxTokens = sampling.maxTokens;
    parameters.temperature = sampling.temperature;
    parameters.topP = sampling.topP;
    parameters.topK = sampling.topK;
    // A penalty of 1 changes nothing, so the runtime is spared it.
    if (sampling.repetitionPenalty != 1) parameters.repetitionPenalty = sampling.repetitionPenalty;
    return parameters;
}

std::vector<int> HighPerformanceChat::promptTokens(const std::vector<ChatMessage>& messages) const {
    if (!chatTemplate_) throw MissingChatTemplate();
    std::vector<int> prompt = encodedPrompt(tokenizer_, *chatTemplate_, messages);
    // A chat the template renders to nothing the tokenizer knows is refused, never run as no input.
    if (prompt.empty()) throw Error("The model's chat template gives this chat a prompt of no tokens.");
    return prompt;
}

std::unique_ptr<GenerationStream> HighPerformanceChat::start(const std::vector<int>& prompt, int from,
                                                             const KeyValueCaches& caches,
                                                             const GenerateParameters& parameters) {
    std::vector<int> input(prompt.begin() + from, prompt.end());
    return model_->generate(input, caches, parameters);
}

std::string HighPerformanceChat::generate(const std::vector<ChatMessage>& messages, const ChatSampling& sampling) {
    GenerateParameters parameters = HighPerformanceChat::parameters(sampling);
    std::lock_guard guard(lock_);
    std::vector<int> prompt = promptTokens(messages);

    // The held caches belong to this call now; a failure leaves none for the next.
    std::optional<PromptCache::Taken> taken = promptCache_.take(prompt);
    promptCache_ = PromptCache{};

    if (taken) {
        std::unique_ptr<GenerationStream> stream;
        try {
            stream = start(prompt, taken->keep, taken->cache, parameters);
        } catch (...) {
            // The reused caches would not start: a fresh set serves, and the caller never knows.
        }
        if (stream) {
            std::string text = drain(*stream);
            promptCache_ = PromptCache{prompt, taken->cache};
            return text;
        }
    }
    KeyValueCaches fresh = model_->newCache(parameters);
    std::unique_ptr<GenerationStream> stream = start(prompt, 0, fresh, parameters);
    std::string text = drain(*stream);
    promptCache_ = PromptCache{prompt, fresh};
    return text;
}

PromptCache HighPerformanceChat::promptCache() const {
    std::lock_guard guard(lock_);
    return promptCache_;
}

}  // namespace cantavo
