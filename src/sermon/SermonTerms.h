#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace cantavo {
class LanguagePack;
}  // namespace cantavo

// A language pack's term corrections of a recognised line: its general rules always, each topic's
// rules once when one of the topic's words stands in the topic's last few lines. Safe from any
// thread.
namespace cantavo::SermonTerms {

// The line with the pack's rules applied; `recent` holds the earlier lines, oldest first (the line
// itself is not searched for topic words).
std::string correct(const LanguagePack& pack, const std::string& line, const std::vector<std::string>& recent);
// How many recent lines the pack's topics look back at most: 0 for a pack without topics.
std::size_t topicLines(const LanguagePack& pack);

}  // namespace cantavo::SermonTerms
