// A model's tokenizer files as the chat engine loads them from the model cache, then used on a
// text. The input: tokenizer.json, then after a NUL byte tokenizer_config.json, then after another
// the text encoded. A file either builds a tokenizer or fails with the tokenizer's own error.
#include <nlohmann/json.hpp>
#include <string>

#include "FuzzTarget.h"
#include "core/JsonReader.h"
#include "core/Text.h"
#include "platform/tokenizer/Tokenizer.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytesOf(data, size);
    const std::size_t first = input.find('\0');
    const std::string_view tokenizerJson = input.substr(0, first);
    const std::string_view rest = first == std::string_view::npos ? std::string_view{} : input.substr(first + 1);
    const std::size_t second = rest.find('\0');
    const nlohmann::json configuration = readJson(rest.substr(0, second));
    const std::string_view text = second == std::string_view::npos ? std::string_view{} : rest.substr(second + 1);
    try {
        const Tokenizer tokenizer =
            Tokenizer::fromJson(tokenizerJson, configuration.is_discarded() ? nlohmann::json() : configuration);
        for (bool special : {true, false}) {
            const std::vector<int> ids = tokenizer.encode(text, special);
            if (!text::isValidUtf8(tokenizer.decode(ids, !special))) fuzz::broken("a decoded text that is not UTF-8");
            for (int id : ids) tokenizer.idToToken(id);
        }
        for (const auto& token : {tokenizer.bosToken(), tokenizer.eosToken(), tokenizer.unknownToken(), tokenizer.padToken()}) {
            if (token) tokenizer.tokenToId(*token);
        }
        tokenizer.decode({-1, 0, 1, 1 << 30});
    } catch (const TokenizerError&) {
    }
    return 0;
}
