#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The current language pack's term corrections of a recognised line: its general rules always,
// each topic's rules once when one of the topic's words stands in the topic's last few lines.
// The pack is read as a copy taken under its lock, so a pack installed during a call counts from the
// next one. Safe from any thread.
namespace cantavo::SermonTerms {

// The line with the rules applied; `recent` holds the earlier lines, oldest first (the line itself
// is not searched for topic words).
std::string correct(const std::string& line, const std::vector<std::string>& recent);
// How many recent lines the topics look back at most: 0 for a pack without topics.
std::size_t topicLines();

}  // namespace cantavo::SermonTerms
