// The high-performance chat model over a scripted language model: the prompt comes from the
// folder's real tokenizer and chat template, and the key-value caches are counted positions that
// can be trimmed, so every reuse of the prompt cache shows in what the model is asked to run.
#include <gtest/gtest.h>

#include <deque>
#include <nlohmann/json.hpp>

#include "FakeSpeechRuntime.h"
#include "engines/HighPerformanceChat.h"
#include "engines/LLMEngine.h"
#include "engines/ModelChecksums.h"
#include "support/TempFolder.h"
#include "support/TokenizerFiles.h"

namespace cantavo {
namespace {

// The tests drive HighPerformanceChat through a scripted model whose state is nothing but counts.
// A test queues answers, calls generate, then reads the recorded calls to see which tokens were
// run, how many positions were already held and whether the caches were new. The caches are shared
// between chat and model: the chat trims them before a run and the model grows them during it, so
// a wrong trim shows in the next recorded call. PromptCache is also tested alone, over caches set
// to chosen offsets.
class CountedCache : public KeyValueCache {
public:
    explicit CountedCache(int offset = 0, bool trimmable = true) : offset_(offset), trimmable_(trimmable) {}
    int offset() const override { return offset_; }
    bool isTrimmable() const override { return trimmable_; }
    // Drops no more than is held, so the offset cannot fall below zero: with 5 positions held,
    // trim(8) drops 5 and returns 5. It does not look at trimmable_, so the caller has to ask
    // isTrimmable first.
    int trim(int count) override {
        int dropped = std::min(count, offset_);
        offset_ -= dropped;
        return dropped;
    }
    void grow(int count) { offset_ += count; }

private:
    int offset_;
    bool trimmable_;
};

// One layer per offset, so a list such as {420, 419} gives a model whose layers disagree.
KeyValueCaches caches(std::vector<int> offsets, bool trimmable = true) {
    KeyValueCaches out;
    for (int offset : offsets) out.push_back(std::make_shared<CountedCache>(offset, trimmable));
    return out;
}

// Consecutive ids: range(100, 3) is 100, 101, 102. Two ranges with the same start therefore share
// a beginning as long as the shorter one.
std::vector<int> range(int from, int count) {
    std::vector<int> ids;
    for (int i = 0; i < count; ++i) ids.push_back(from + i);
    return ids;
}

class ListStream : public GenerationStream {
public:
    ListStream(std::deque<GenerationEvent> events, bool failsAtEnd)
        : events_(std::move(events)), failsAtEnd_(failsAtEnd) {}
    // With failsAtEnd_ set, the error comes only after the last event has been handed out, so the
    // reader has already received all the text when the generation fails.
    std::optional<GenerationEvent> next() override {
        if (events_.empty()) {
            if (failsAtEnd_) throw Error("the accelerator stopped");
            return std::nullopt;
        }
        GenerationEvent event = events_.front();
        events_.pop_front();
        return event;
    }

private:
    std::deque<GenerationEvent> events_;
    bool failsAtEnd_;
};

// Answers each generation with the next scripted chunks; it grows the caches by the input and by
// one position per chunk, as a model that generated those tokens would.
class ScriptedLanguageModel : public LanguageModel {
public:
    // One entry for each generate call, including those that fail to start.
    struct Call {
        std::vector<int> input;
        int heldBefore = 0;  // positions the caches held when it began
        bool fresh = false;  // the caches were made for this call
        GenerateParameters parameters;
    };
    // One list of chunks for each generation that starts; a start that fails takes none, so the
    // same answer is still there for the next try.
    std::deque<std::vector<std::string>> answers;
    int failStarts = 0;  // the next this many starts fail
    bool failStream = false;
    std::vector<Call> calls;

    KeyValueCaches newCache(const GenerateParameters&) override {
        // The model keeps its own copy of the handles. Comparing these lists compares pointers,
        // which is how generate tells these very caches from others that also happen to be at
        // offset 0.
        fresh_ = caches({0, 0, 0});
        freshPending_ = true;
        return fresh_;
    }
    std::unique_ptr<GenerationStream> generate(const std::vector<int>& input, const KeyValueCaches& layers,
                                               const GenerateParameters& parameters) override {
        // Recorded before anything can throw or grow, so failed starts are counted too and
        // heldBefore is the offset the caller left. The first layer speaks for the others.
        calls.push_back({input, layers.front()->offset(), freshPending_ && layers == fresh_, parameters});
        // Cleared by any call, failed or not, so caches count as fresh only for the first
        // generation after newCache.
        freshPending_ = false;
        if (failStarts > 0) {
            --failStarts;
            throw Error("the caches do not fit the model");
        }
        // When the script has run out, the generation still succeeds, with no text.
        std::vector<std::string> chunks = answers.empty() ? std::vector<std::string>{} : answers.front();
        if (!answers.empty()) answers.pop_front();
        std::deque<GenerationEvent> events;
        for (const auto& chunk : chunks) events.push_back({GenerationEvent::Kind::text, chunk});
        // A closing event that is not text; a reader that joined every event would put this into
        // the answer.
        events.push_back({GenerationEvent::Kind::info, "12.5 tokens/s"});
        // The growth is applied at once, before the stream is read: 30 input tokens and 2 chunks
        // add 32 positions to every layer. The cast needs every layer to be a CountedCache, which
        // holds while the caches come from this file's helpers.
        for (const auto& layer : layers)
            std::static_pointer_cast<CountedCache>(layer)->grow(static_cast<int>(input.size() + chunks.size()));
        return std::make_unique<ListStream>(std::move(events), failStream);
    }

private:
    KeyValueCaches fresh_;
    bool freshPending_ = false;  // made since the last generation began
};

TEST(PromptCache, TakesTheCommonBeginningOnlyWhenTheCachesServe) {
    struct Case {
        const char* name;
        std::vector<int> held;
        // No value means that no caches are held at all, unlike caches at offset 0.
        std::optional<std::vector<int>> offsets;
        bool trimmable;
        std::vector<int> prompt;
        // How many leading positions stay in use; no value means that take must offer nothing.
        std::optional<int> keep;
    };
    // Ids 100 to 499. Offsets of 420 in the table then stand for these 400 prompt tokens plus 20
    // generated ones.
    std::vector<int> previous = range(100, 400);
    std::vector<int> longer = range(100, 300);
    // Ids 100 to 399 followed by 900 to 1099: 500 tokens, of which the first 300 match the held
    // prompt.
    for (int id : range(900, 200)) longer.push_back(id);
    std::vector<int> otherStart = previous;
    // The other 399 tokens still match at their places, yet none may be reused, because only an
    // unbroken run from the start counts.
    otherStart[0] = 1;
    // clang-format off
    const std::vector<Case> cases = {
        {"the same prompt again: all but its last token", previous, std::vector<int>{420, 420}, true, previous, 399},
        {"a longer prompt sharing its first 300 tokens", previous, std::vector<int>{420, 420}, true, longer, 300},
        {"a one-token prompt", previous, std::vector<int>{420, 420}, true, {100}, std::nullopt},
        {"a different first token", previous, std::vector<int>{420, 420}, true, otherStart, std::nullopt},
        {"no cache", previous, std::nullopt, true, previous, std::nullopt},
        {"caches that cannot be trimmed", previous, std::vector<int>{420, 420}, false, previous, std::nullopt},
        {"no tokens held", {}, std::vector<int>{420, 420}, true, previous, std::nullopt},
        {"layers at different offsets", previous, std::vector<int>{420, 419}, true, previous, std::nullopt},
        {"caches shorter than the held prompt", previous, std::vector<int>{399, 399}, true, previous, std::nullopt},
        {"a prompt that is the start of the held one", previous, std::vector<int>{420, 420}, true, range(100, 50), 49},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PromptCache cache{c.held, c.offsets ? std::optional(caches(*c.offsets, c.trimmable)) : std::nullopt};
        auto taken = cache.take(c.prompt);
        ASSERT_EQ(taken.has_value(), c.keep.has_value());
        if (!taken) continue;
        EXPECT_EQ(taken->keep, *c.keep);
        // Taking also trims, and does so in every layer: for the repeated prompt both go from 420
        // to 399, dropping the 20 generated positions and the last prompt token.
        for (const auto& layer : taken->cache) EXPECT_EQ(layer->offset(), *c.keep);
    }
}

class HighPerformanceChatTest : public ::testing::Test {
protected:
    testing::TempFolder folder;
    std::shared_ptr<ScriptedLanguageModel> model = std::make_shared<ScriptedLanguageModel>();
    std::shared_ptr<HighPerformanceChat> chat;
    // In the order used here: temperature, top-k, top-p, the most tokens to generate, repetition
    // penalty and response format.
    const ChatSampling sampling{0.2f, 40, 0.9f, 128, 1.0f, std::nullopt};

    // Runs anew for each test, so no test sees another's folder, calls or prompt cache. The files
    // have to be written before load reads them.
    HighPerformanceChatTest() {
        writeModelFiles(folder.path());
        testing::FakeSpeechRuntime runtime;
        runtime.setLanguageModel(model);
        chat = HighPerformanceChat::load(runtime, folder.path());
    }

    static void writeModelFiles(const std::filesystem::path& to) {
        // The clean-up flag is switched on deliberately: the decoding test below expects spaces
        // before punctuation to survive it.
        nlohmann::json config = {
            {"bos_token", "<bos>"}, {"eos_token", "<eos>"}, {"clean_up_tokenization_spaces", true}};
        testing::writeFile(to / "tokenizer_config.json", config.dump());
        testing::writeFile(to / "tokenizer.json", testing::turnTokenizer().dump());
        // The template writes the beginning marker itself, so the tokenizer must not add a second
        // one.
        testing::writeFile(
            to / "chat_template.jinja",
            "{{ bos_token }}{% for m in messages %}<start_of_turn>{{ m.role }}\n{{ m.content }}<end_of_turn>\n"
            "{% endfor %}{% if add_generation_prompt %}<start_of_turn>model\n{% endif %}");
    }
    // The system message is the same for every line, so any two prompts made here share at least
    // that turn.
    std::vector<ChatMessage> messages(std::string line) {
        return {{ChatRole::system, "Translate."}, {ChatRole::user, std::move(line)}};
    }
};

TEST_F(HighPerformanceChatTest, ThePromptIsTheTemplateWithTheGenerationPromptInTokens) {
    std::vector<int> prompt = chat->promptTokens({{ChatRole::user, "hello"}});
    Tokenizer tokenizer = HighPerformanceChat::tokenizer(folder.path());
    // The expected text is the template worked out by hand for one user turn; false asks encode to
    // add no special tokens of its own.
    EXPECT_EQ(prompt, tokenizer.encode("<bos><start_of_turn>user\nhello<end_of_turn>\n<start_of_turn>model\n", false));
    EXPECT_EQ(prompt.front(), 2);  // the template's <bos>, not one added by the tokenizer
    EXPECT_EQ(prompt[1], 4);
    EXPECT_EQ(std::count(prompt.begin(), prompt.end(), 2), 1);
}

TEST_F(HighPerformanceChatTest, ConsecutivePromptsRunOnlyTheirNewTail) {
    model->answers = {{"Hello", " there.\n"}, {"Again"}, {"Grace"}};
    // The first call runs the whole prompt with fresh caches.
    EXPECT_EQ(chat->generate(messages("hello"), sampling), "Hello there.\n");
    std::vector<int> first = chat->promptTokens(messages("hello"));
    // An assertion that stops the test, since the next lines index into calls.
    ASSERT_EQ(model->calls.size(), 1u);
    EXPECT_TRUE(model->calls[0].fresh);
    EXPECT_EQ(model->calls[0].input, first);
    // Only the prompt's tokens are remembered, although the caches have also grown by the two
    // generated chunks.
    EXPECT_EQ(chat->promptCache().tokens, first);

    // The same prompt again: the caches are trimmed to all but its last token, which alone runs.
    EXPECT_EQ(chat->generate(messages("hello"), sampling), "Again");
    EXPECT_FALSE(model->calls[1].fresh);
    // The caches stood at the prompt's length plus 2 after the first answer, so 3 positions were
    // trimmed. The last token is run again because the model needs some input to continue from.
    EXPECT_EQ(model->calls[1].heldBefore, static_cast<int>(first.size()) - 1);
    EXPECT_EQ(model->calls[1].input, std::vector<int>{first.back()});

    // A longer line shares the beginning up to where the user's text starts.
    std::vector<int> third = chat->promptTokens(messages("hello world"));
    EXPECT_EQ(chat->generate(messages("hello world"), sampling), "Grace");
    // Counted rather than written as a number, since it depends on how the tokenizer splits the
    // text. The loop has no bound and relies on the two prompts differing before either ends.
    std::size_t shared = 0;
    while (first[shared] == third[shared]) ++shared;
    EXPECT_EQ(model->calls[2].heldBefore, static_cast<int>(shared));
    EXPECT_EQ(model->calls[2].input, std::vector<int>(third.begin() + static_cast<long>(shared), third.end()));
    EXPECT_EQ(chat->promptCache().tokens, third);
}

TEST_F(HighPerformanceChatTest, AReusedCacheThatWillNotStartIsSilentlyReplacedByAFreshOne) {
    model->answers = {{"one"}, {"two"}};
    chat->generate(messages("hello"), sampling);
    // Only the start on the reused caches fails; the retry finds the counter at 0 and takes "two",
    // which the failed start left in the queue.
    model->failStarts = 1;
    EXPECT_EQ(chat->generate(messages("hello"), sampling), "two");
    // The first generation, the failed start and its replacement.
    ASSERT_EQ(model->calls.size(), 3u);
    EXPECT_FALSE(model->calls[1].fresh);
    EXPECT_TRUE(model->calls[2].fresh);
    // New caches hold nothing, so the whole prompt has to run and not just its last token.
    EXPECT_EQ(model->calls[2].input, chat->promptTokens(messages("hello")));
}

TEST_F(HighPerformanceChatTest, AFailedGenerationLeavesNoCacheForTheNext) {
    model->answers = {{"one"}, {"two"}, {"three"}};
    chat->generate(messages("hello"), sampling);
    model->failStream = true;
    // This run starts, takes "two" and breaks while being read. It is not tried again: a retry
    // would have used up "three", which the last generation below still receives.
    EXPECT_THROW(chat->generate(messages("hello"), sampling), Error);
    EXPECT_FALSE(chat->promptCache().cache.has_value());
    model->failStream = false;
    model->failStarts = 1;  // a fresh start that fails is the caller's to know
    // A retry would have succeeded here, as only one start fails, so the exception shows that
    // fresh caches get a single attempt.
    EXPECT_THROW(chat->generate(messages("hello"), sampling), Error);
    EXPECT_TRUE(model->calls.back().fresh);
    EXPECT_EQ(chat->generate(messages("hello"), sampling), "three");
    EXPECT_TRUE(model->calls.back().fresh);
}

TEST_F(HighPerformanceChatTest, TheTextIsReturnedExactlyAsGenerated) {
    // The first answer has no chunks, so its stream holds only the info event, which must not
    // appear in the text. The second has outer spaces and line breaks that trimming would lose.
    model->answers = {{}, {"  padded\n", "\n"}};
    EXPECT_EQ(chat->generate(messages("hello"), sampling), "");
    EXPECT_EQ(chat->generate(messages("hello"), sampling), "  padded\n\n");
}

TEST_F(HighPerformanceChatTest, SamplingIsPassedOnAndWhatCannotBeHonouredIsRefused) {
    model->answers = {{"a"}, {"b"}};
    chat->generate(messages("hello"), sampling);
    // Fields not set here keep their defaults, so the comparison also shows that a penalty of 1.0
    // arrives as the default.
    GenerateParameters expected;
    expected.maxTokens = 128;
    expected.temperature = 0.2f;
    expected.topK = 40;
    expected.topP = 0.9f;
    EXPECT_EQ(model->calls[0].parameters, expected);

    ChatSampling penalised = sampling;
    penalised.repetitionPenalty = 1.3f;
    chat->generate(messages("hello"), penalised);
    expected.repetitionPenalty = 1.3f;
    EXPECT_EQ(model->calls[1].parameters, expected);

    const std::size_t before = model->calls.size();
    ChatSampling formatted = sampling;
    formatted.responseFormat = ResponseFormat{"{\"type\": \"object\"}"};
    try {
        chat->generate(messages("hello"), formatted);
        // Reached only if generate did not throw; without it a missing refusal would pass
        // unnoticed.
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(e.description(), "The high performance translation engine cannot follow a response format.");
    }
    // NaN has its own place in the list because it compares false with everything, so a check for
    // "zero or less" alone would let it through.
    for (float penalty : {0.0f, -1.0f, std::nanf("")}) {
        ChatSampling bad = sampling;
        bad.repetitionPenalty = penalty;
        EXPECT_THROW(chat->generate(messages("hello"), bad), Error);
    }
    // No refusal reached the model, not even as a failed start.
    EXPECT_EQ(model->calls.size(), before);
    EXPECT_TRUE(chat->promptCache().cache.has_value());  // a refused request leaves the cache alone
}

TEST_F(HighPerformanceChatTest, TheEngineWrapperIsNamedT3AndPassesEverythingOn) {
    model->answers = {{"translated"}};
    LLMEngine engine = LLMEngine::highPerformance(chat);
    EXPECT_EQ(engine.name, "T3");
    EXPECT_EQ(engine.generate(messages("hello"), sampling), "translated");
}

TEST_F(HighPerformanceChatTest, DecodingKeepsTheSpacesAroundPunctuation) {
    Tokenizer tokenizer = HighPerformanceChat::tokenizer(folder.path());
    // With the usual clean-up of tokenization spaces this would come back as "hello, world.", and
    // the folder's configuration asks for that clean-up.
    EXPECT_EQ(tokenizer.decode(tokenizer.encode("hello , world .", false)), "hello , world .");
}

TEST_F(HighPerformanceChatTest, LoadingFailuresSayWhatWentWrong) {
    testing::FakeSpeechRuntime runtime;  // it has no language model to give: the runtime's own failure
    try {
        HighPerformanceChat::load(runtime, folder.path());
        ADD_FAILURE();
    } catch (const HighPerformanceChat::LoadFailed& e) {
        // The runtime's own message is kept, in brackets, behind the general one.
        EXPECT_EQ(e.description(), "its files could not be loaded (no language model was given to the fake runtime)");
    }
    // From here on the runtime can supply a model, so each later failure comes from the files. The
    // steps build on one another: each mends what the one before broke, then breaks the next
    // thing.
    runtime.setLanguageModel(model);
    std::filesystem::remove(folder / "tokenizer_config.json");
    EXPECT_THROW(HighPerformanceChat::load(runtime, folder.path()), MissingTokenizerConfiguration);
    // Valid JSON that is not an object is reported just like a missing file.
    testing::writeFile(folder / "tokenizer_config.json", "[\"not an object\"]");
    EXPECT_THROW(HighPerformanceChat::load(runtime, folder.path()), MissingTokenizerConfiguration);
    // A file nested deeper than any configuration is refused as unreadable before anything is built.
    testing::writeFile(folder / "tokenizer_config.json",
                       "{\"a\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}");
    EXPECT_THROW(HighPerformanceChat::load(runtime, folder.path()), MissingTokenizerConfiguration);
    // An empty object is enough of a configuration to get past this check, so the next error is
    // about the tokenizer's model type.
    testing::writeFile(folder / "tokenizer_config.json", "{}");
    testing::writeFile(folder / "tokenizer.json", "{\"model\": {\"type\": \"WordPiece\"}}");
    EXPECT_THROW(HighPerformanceChat::load(runtime, folder.path()), TokenizerError);
    testing::writeFile(folder / "tokenizer.json", testing::turnTokenizer().dump());
    testing::writeFile(folder / "chat_template.jinja", "{% include 'elsewhere' %}");
    // The template is examined while loading, so one that cannot be used fails here and not at the
    // first prompt.
    EXPECT_THROW(HighPerformanceChat::load(runtime, folder.path()), TemplateError);
    // Without a template the model loads, and each generation says what is missing.
    std::filesystem::remove(folder / "chat_template.jinja");
    auto bare = HighPerformanceChat::load(runtime, folder.path());
    EXPECT_THROW(bare->generate(messages("hello"), sampling), HighPerformanceChat::MissingChatTemplate);
    // The configuration's own template serves when the folder has no template file.
    testing::writeFile(folder / "tokenizer_config.json",
                       nlohmann::json{{"chat_template", "{{ messages[0].content }}"}}.dump());
    // This template gives the bare content with no markers, so "hello" becomes a single token.
    EXPECT_EQ(HighPerformanceChat::load(runtime, folder.path())->promptTokens({{ChatRole::user, "hello"}}),
              std::vector<int>{279});
}

// Every generation runs at least one token of its prompt: a folder whose template gives the
// translator's chat no token is refused as files that cannot be loaded, before the weights load,
// and a chat that a loaded template renders to no token is refused, never run as an empty input.
TEST_F(HighPerformanceChatTest, APromptOfNoTokensIsNeverRun) {
    // The kept folder: its template is one byte that is not UTF-8, and its tokenizer has no token
    // for what that byte becomes.
    const std::string packed = testing::readFixture("hostile/chat-model/empty-prompt-model-folder");
    // A view that moves along packed without copying, so packed has to stay alive and unchanged
    // during the loop.
    std::string_view kept = packed;
    testing::TempFolder other;
    for (const char* name : {"tokenizer.json", "tokenizer_config.json", "chat_template.jinja"}) {
        // The fixture holds the three files in the order of the names, each ended by a zero byte,
        // the last one included.
        const std::size_t cut = kept.find('\0');
        ASSERT_NE(cut, std::string_view::npos);
        testing::writeFile(other / name, std::string(kept.substr(0, cut)));
        // The extra one steps over the zero byte, so the next file starts at its own first
        // character.
        kept.remove_prefix(cut + 1);
    }
    testing::FakeSpeechRuntime runtime;
    // A model is available, so the failure below can only come from the prompt.
    runtime.setLanguageModel(model);
    try {
        HighPerformanceChat::load(runtime, other.path());
        ADD_FAILURE();
    } catch (const HighPerformanceChat::LoadFailed& e) {
        EXPECT_EQ(e.description(), "its files could not be loaded (the chat template gives a prompt of no tokens)");
    }
    EXPECT_TRUE(runtime.loads().empty());

    // Gives only the last message's text. It passes the check at load, but an empty line later
    // renders to nothing.
    testing::writeFile(folder / "chat_template.jinja", "{{ messages[-1].content }}");
    auto echo = HighPerformanceChat::load(runtime, folder.path());
    model->answers = {{"Amen"}};
    EXPECT_EQ(echo->generate(messages("Amen"), sampling), "Amen");
    EXPECT_THROW(echo->generate(messages(""), sampling), Error);
    // Only the "Amen" generation reached the model; the empty line was refused before any start.
    ASSERT_EQ(model->calls.size(), 1u);
    EXPECT_FALSE(model->calls[0].input.empty());
}

TEST(HighPerformanceChatFiles, TheBuiltInChecksumsListEverySupportFile) {
    auto listed = ModelChecksums::files(Engine::highPerformanceTranslation);
    // Checks one direction only: every support file must have a checksum, while the list may name
    // further files.
    for (const auto& file : HighPerformanceChat::supportFiles())
        EXPECT_NE(std::find(listed.begin(), listed.end(), file), listed.end()) << file;
}

}  // namespace
}  // namespace cantavo
