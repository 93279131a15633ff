#include "sermon/SermonTerms.h"

#include "language/LanguagePack.h"

namespace cantavo::SermonTerms {

std::string correct(const std::string& line, const std::vector<std::string>& recent) {
    return LanguagePack::current()->correctTerms(line, recent);
}

std::size_t topicLines() { return LanguagePack::current()->topicLines(); }

}  // namespace cantavo::SermonTerms
