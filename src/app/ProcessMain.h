#pragma once
// The executable's side of the process entry: this process's streams, settings file, crash
// reports and replay engines. The program a user runs, `cantavo`, holds no window toolkit: a
// replay, a helper mode, help and the version run in it, and for the windowed application it
// becomes the program beside it, `cantavo-app` (the same entry with the application's windows),
// keeping its process and arguments.
#include <memory>
#include <string>

#include "app/ProcessEntry.h"

namespace cantavo {

class Settings;

struct ProcessMain {
    static constexpr const char* kApplicationProgram = "cantavo-app";

    // The environment of this process, the settings opened into `opened` when first asked for;
    // runApplication is the caller's.
    static ProcessEntry::Environment environment(std::unique_ptr<Settings>& opened);
    // The app log's first lines of a launch.
    static void logStart();
    // The entry of `cantavo`.
    static int main(int argc, char** argv);
};

}  // namespace cantavo
