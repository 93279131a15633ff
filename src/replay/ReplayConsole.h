#pragma once
#include <functional>
#include <string>

namespace cantavo {

// Where a replay run writes: status, progress and error lines to the standard error stream, each
// file's summary to the standard output stream. Each call hands on whole lines at once; the
// status outlet may be called from any thread (the model loaders report from theirs).
struct ReplayConsole {
    std::function<void(const std::string&)> out;
    std::function<void(const std::string&)> err;

    // The text and a line break on the standard error stream.
    void status(const std::string& text) const { err(text + "\n"); }
    // "Error: ", the text and a line break on the standard error stream.
    void error(const std::string& text) const { err("Error: " + text + "\n"); }
    // The text and a line break on the standard output stream.
    void print(const std::string& text) const { out(text + "\n"); }

    // The process's own streams, written straight through their file descriptors as UTF-8 bytes.
    static ReplayConsole standard();
};

}  // namespace cantavo
