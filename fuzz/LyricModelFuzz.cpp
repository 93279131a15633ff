// Lyric lines as they come from web pages and other churches, made into the language model of the
// lyric recognizer: the model text always loads in sphinxbase with every word the lines gave.
// The input's lines are the lyric lines.
#include <set>
#include <string>

#include <sphinxbase/err.h>
#include <sphinxbase/logmath.h>
#include <sphinxbase/ngram_model.h>

#include "FuzzTarget.h"
#include "core/Files.h"
#include "platform/speech/LyricRecognizer.h"

using namespace cantavo;

namespace {
void quiet(void*, err_lvl_t, const char*, ...) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool silenced = (err_set_callback(&quiet, nullptr), true);
    (void)silenced;
    std::string_view rest = fuzz::bytesOf(data, size);
    std::vector<std::vector<std::string>> lines;
    std::set<std::string> words;
    while (!rest.empty()) {
        auto line = LyricRecognizer::wordsOf(std::string(fuzz::takeField(rest, '\n')));
        words.insert(line.begin(), line.end());
        lines.push_back(std::move(line));
    }
    const std::vector<std::string> background = {"the", "and", "grace", "lord"};
    words.insert(background.begin(), background.end());
    const auto path = fuzz::scratchFile("lyrics.lm", LyricRecognizer::arpaModel(lines, background));
    logmath_t* logmath = logmath_init(1.0001, 0, 0);
    ngram_model_t* model = ngram_model_read(nullptr, path.c_str(), NGRAM_ARPA, logmath);
    if (!model) fuzz::broken("a lyric model sphinxbase cannot load");
    // The words, </s> and <s>.
    if (ngram_model_get_counts(model)[0] != words.size() + 2) fuzz::broken("a word missing from the model");
    ngram_model_free(model);
    logmath_free(logmath);
    return 0;
}
