#pragma once
// Debian's chromium without a display, for tests of web pages: each run is a process of its own
// with a fresh profile folder, started with an argument list and ended by its pid, that loads one
// address and prints its document or saves a picture of it.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Child.h"

namespace cantavo::testing {

class HeadlessChromium {
public:
    // The browser itself, not Debian's launcher script, which adds flags of its own.
    static constexpr const char* kProgram = "/usr/lib/chromium/chromium";

    static bool installed() { return std::filesystem::exists(kProgram); }

    // `folder` holds the profile and the output; it must exist and be the test's own.
    explicit HeadlessChromium(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // The document of a page `width` × `height` (its inner size) after `milliseconds` of the
    // browser's virtual time, in which timers fire at once while nothing loads. A page that holds a
    // connection open holds the browser too: it must let go once it has what it shows.
    std::string dumpDomAfterVirtualTime(const std::string& address, int width, int height, int milliseconds) {
        run({"--dump-dom", "--virtual-time-budget=" + std::to_string(milliseconds)}, address, width,
            height + frameHeight());
        return output();
    }
    // A PNG of the window after `milliseconds` of virtual time; true when it was written.
    bool screenshotAfterVirtualTime(const std::string& address, const std::filesystem::path& png, int width,
                                    int height, int milliseconds) {
        std::filesystem::remove(png);
        run({"--screenshot=" + png.string(), "--virtual-time-budget=" + std::to_string(milliseconds)}, address,
            width, height);
        return std::filesystem::exists(png) && std::filesystem::file_size(png) > 0;
    }
    // What the headless window keeps of its height for itself: a page laid out for a document is
    // that much shorter than the window asked for. Measured once, with a page that prints its size.
    int frameHeight() {
        if (frame_ >= 0) return frame_;
        run({"--dump-dom"}, "data:text/html,<title>x</title><script>document.title='h'+innerHeight+'h'</script>", 800,
            1000);
        const std::string dom = output();
        const auto at = dom.find("<title>h");
        frame_ = at == std::string::npos ? 0 : 1000 - std::stoi(dom.substr(at + 8));
        return frame_;
    }
    std::string errors() const {
        std::ifstream in(folder_ / "chromium.err", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string output() const {
        std::ifstream in(folder_ / "chromium.out", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    void run(std::vector<std::string> extra, const std::string& address, int width, int height) {
        const std::filesystem::path profile = folder_ / ("profile-" + std::to_string(++runs_));
        std::filesystem::create_directories(profile);
        std::vector<std::string> argv{kProgram,
                                      "--headless",
                                      "--no-sandbox",
                                      "--disable-gpu",
                                      "--disable-quic",
                                      "--no-first-run",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-sync",
                                      "--hide-scrollbars",
                                      "--user-data-dir=" + profile.string(),
                                      "--disk-cache-dir=" + (profile / "cache").string(),
                                      "--window-size=" + std::to_string(width) + "," + std::to_string(height)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(address);
        const std::filesystem::path out = folder_ / "chromium.out";
        const std::filesystem::path err = folder_ / "chromium.err";
        // The document goes to standard output; its messages to the error stream apart.
        // Its home, cache and settings folders inside the profile: the tests' own may not exist, and a
        // cache it cannot open leaves requests waiting.
        for (const char* sub : {"cache", "config"}) std::filesystem::create_directories(profile / sub);
        // The browser starts with every signal unblocked and at its default, whatever the test
        // process set up.
        const ChildStart start{out, err, true};
        Child child(spawnChild(argv,
                               environmentWith({"HOME=" + profile.string(),
                                                "XDG_CACHE_HOME=" + (profile / "cache").string(),
                                                "XDG_CONFIG_HOME=" + (profile / "config").string()}),
                               start));
        // A run that did not finish within a minute is ended here, by its pid, with its children.
        waitFor([&] { return !child.alive(); }, 60);
    }

    std::filesystem::path folder_;
    int runs_ = 0;
    int frame_ = -1;
};

}  // namespace cantavo::testing
