#pragma once
#include <filesystem>
#include <string>

#include "sermon/SermonPrep.h"

namespace cantavo {

// The sermon prep of a --prep file (the JSON form of a stored prep). Only a regular file of at most
// 16 MiB is read. Throws ReplayOptions::ParseError ("--prep needs a JSON file with notes and
// scripture: <shownPath>") when the file cannot be read or holds no prep.
SermonPrep readPrepFile(const std::filesystem::path& path, const std::string& shownPath);

}  // namespace cantavo
