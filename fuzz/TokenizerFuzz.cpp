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
    std::string_view rest = fuzz::bytesOf(data, size);
    const std::string_view tokenizerJson = fuzz::takeField(rest);
    const nlohmann::json configuration = readJson(fuzz::takeField(rest));
    const std::string_view text = rest;
    try {
        const Tokenizer tokenizer =
            Tokenizer::fromJson(tokenizerJson, configuration.is_discarded() ? nlohmann::json() : configuration);
        for (bool special : {true, false}) {
            const std::vector<int> ids = tokenizer.encode(text, special);
            if (!text::isValidUtf8(tokenizer.decode(ids, !special))) fuzz::broken("a decoded text that is not UTF-8");
            for (int id : ids) tokenizer.idToToken(id);
        }
        for (const auto& token :
             {tokenizer.bosToken(), tokenizer.eosToken(), tokenizer.unknownToken(), tokenizer.padToken()}) {
            if (token) tokenizer.tokenToId(*token);
        }
        tokenizer.decode({-1, 0, 1, 1 << 30});
    } catch (const TokenizerError&) {}
    return 0;
}
