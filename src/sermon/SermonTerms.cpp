/*
 * Passes both calls straight to the language pack, which applies the rules; nothing is kept
 * between calls here.
 */
#include "sermon/SermonTerms.h"

#include "language/LanguagePack.h"

namespace cantavo::SermonTerms {

std::string correct(const LanguagePack& pack, const std::string& line, const std::vector<std::string>& recent) {
    return pack.correctTerms(line, recent);
}

std::size_t topicLines(const LanguagePack& pack) { return pack.topicLines(); }

}  // namespace cantavo::SermonTerms
