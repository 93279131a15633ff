// The model hub client and the ranged, resumable downloader against a model hub on 127.0.0.1.
#include "platform/speech/ModelDownloader.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "LoopbackHub.h"
#include "core/Process.h"
#include "platform/speech/ModelHub.h"
#include "platform/speech/RepositoryId.h"
#include "support/TempFolder.h"

// POSIX leaves the declaration of environ to the program. It is handed to posix_spawn so that the
// TLS server gets this process's environment.
extern char** environ;

namespace cantavo {
namespace {

namespace fs = std::filesystem;

std::string pattern(std::size_t size, int seed) {
    std::string data(size, '\0');
    // Both the offset and the seed shape the bytes, so a range written to the wrong place shows
    // up. With seed 1 the file starts with byte 7, while offset 1,179,663, where the second of
    // eight ranges begins, holds 244.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 11)) & 0xff);
    return data;
}

const std::string kRepo = "org/model";
const std::string kBig = "int4/model.safetensors";
constexpr std::size_t kBigSize = 9 * 1024 * 1024 + 123;

// Serves four files from a loopback hub and downloads them into a cache under the same temporary
// folder. Members are initialised in declaration order: served and cache need temp, and downloader
// needs cache.
class Downloader : public ::testing::Test {
protected:
    testing::TempFolder temp;
    fs::path served = temp / "served";
    testing::LoopbackHub hub;
    ModelCache cache{temp / "models"};
    ModelDownloader downloader{cache};
    DownloadSettings settings;
    // Atomic because a stall callback sets it while the test's own thread is inside fetch().
    std::atomic<bool> cancel{false};
    std::vector<double> fractions;

    void SetUp() override {
        testing::writeFile(served / "config.json", "{\"model_type\": \"t5\"}");
        testing::writeFile(served / kBig, pattern(kBigSize, 1));
        testing::writeFile(served / "int4/tokenizer.json", pattern(5000, 2));
        testing::writeFile(served / "README.md", "# A model");
        hub.serve(kRepo, served);
        settings.hubAddress = hub.address();
        settings.stallTimeout = Seconds(180);
        settings.ranges = 8;
    }

    // An empty list asks for every file the hub lists; otherwise only the named paths are wanted.
    // The call blocks until the download ends, so what has to happen during it is done by hub
    // callbacks.
    fs::path fetch(const std::vector<std::string>& files = {}) {
        return downloader.download(
            kRepo, "main", files, settings, [this](double f) { fractions.push_back(f); }, cancel);
    }
    void expectSame(const std::string& path) {
        EXPECT_EQ(testing::readFile(cache.folder(kRepo) / path), testing::readFile(served / path)) << path;
    }
    std::vector<std::string> ranges(const std::string& path) {
        std::vector<std::string> out;
        for (auto& r : hub.fileRequests(path)) out.push_back(r.range);
        // Ranges are fetched in parallel and reach the hub in no fixed order. The sort is by text,
        // which is enough to put the range starting at 0 first; other ranges are looked up with
        // std::count.
        std::sort(out.begin(), out.end());
        return out;
    }
    bool partialsLeft() {
        // With an error code, a .partial folder that does not exist gives an empty walk instead of
        // an exception. Lock files are passed over, so one that stays behind does not count as an
        // unfinished download.
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(temp / "models" / ".partial", ec))
            if (e.is_regular_file() && e.path().extension() != ".lock") return true;
        return false;
    }
};

TEST_F(Downloader, FetchesEveryFileInEightRangesAndMovesItIntoPlace) {
    fs::path folder = fetch();
    EXPECT_EQ(folder, cache.folder(kRepo));
    for (const auto& path : {"config.json", "int4/model.safetensors", "int4/tokenizer.json", "README.md"})
        expectSame(path);
    auto big = ranges(kBig);
    ASSERT_EQ(big.size(), 8u);
    const std::uint64_t step = kBigSize / 8;
    // Both ends of an HTTP range are inclusive, so the first is 0 to 1,179,662. The last starts at
    // 7 * 1,179,663 = 8,257,641 and runs to 9,437,306, which makes it 3 bytes longer than the
    // others, as 8 does not divide the size.
    EXPECT_EQ(big.front(), "bytes=0-" + std::to_string(step - 1));
    EXPECT_TRUE(
        std::count(big.begin(), big.end(), "bytes=" + std::to_string(step * 7) + "-" + std::to_string(kBigSize - 1)));
    EXPECT_FALSE(partialsLeft());
    ASSERT_FALSE(fractions.empty());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_EQ(cache.completeFolder(kRepo), folder);  // the snapshot was recorded
}

TEST_F(Downloader, FetchesOnlyTheWantedFilesAndKeepsThoseAlreadyThere) {
    fetch({"config.json", "int4/tokenizer.json"});
    EXPECT_TRUE(hub.fileRequests("README.md").empty());
    EXPECT_FALSE(fs::exists(cache.folder(kRepo) / "README.md"));
    auto before = hub.fileRequests().size();
    fetch({"config.json", "int4/tokenizer.json"});
    EXPECT_EQ(hub.fileRequests().size(), before);

    try {
        fetch({"config.json", "int4/absent.bin"});
        FAIL();
    } catch (const HubError& e) {
        EXPECT_EQ(e.description(), "The model hub does not list org/model: int4/absent.bin.");
    }
}

TEST_F(Downloader, ADroppedConnectionIsResumedWhereItStopped) {
    // Offset 1,500,000 lies in the second range, 1,179,663 to 2,359,325. Eight requests and one
    // repeat make nine, and the repeat keeps the end of the range but starts at the first byte not
    // yet received.
    hub.dropOnce(kBig, 1'500'000);
    fetch();
    expectSame(kBig);
    auto big = ranges(kBig);
    EXPECT_EQ(big.size(), 9u);
    const std::uint64_t step = kBigSize / 8;
    EXPECT_TRUE(std::count(big.begin(), big.end(), "bytes=1500000-" + std::to_string(2 * step - 1)))
        << ::testing::PrintToString(big);
}

TEST_F(Downloader, AStalledTransferEndsAtTheStallTimeOutAndResumes) {
    // The time-out runs on the real clock from the start of each try: it must be long enough that a
    // loaded machine brings the first bytes within it, and the server's stall far longer.
    settings.stallTimeout = Seconds(2);
    // Both flags start with the value the test rejects, so it also fails if the callback is never
    // called.
    std::atomic<bool> partialDuringStall{false}, finalDuringStall{true};
    hub.onStall([&] {
        // The bytes sent before the stall may still be on their way to the client on a busy
        // machine: the stall waits until the client has written them.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(cache.partialFile(kRepo, kBig)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        partialDuringStall = fs::exists(cache.partialFile(kRepo, kBig));
        finalDuringStall = fs::exists(cache.folder(kRepo) / kBig);
    });
    // The stall is ten times as long as the time-out, so the client has to give up by itself. It
    // happens inside the first range, and the retry asks for 500,000 to 1,179,662.
    hub.stallOnce(kBig, 500'000, std::chrono::milliseconds(20'000));
    fetch();
    expectSame(kBig);
    EXPECT_TRUE(partialDuringStall);
    EXPECT_FALSE(finalDuringStall);
    auto big = ranges(kBig);
    EXPECT_TRUE(std::count(big.begin(), big.end(), "bytes=500000-" + std::to_string(kBigSize / 8 - 1)))
        << ::testing::PrintToString(big);
}

TEST_F(Downloader, AnInterruptedDownloadResumesInTheNextCall) {
    hub.onStall([&] {
        // Stop the client once it has written every byte sent before the stall: on a loaded machine
        // they may take a while to come through.
        const std::string sent = pattern(kBigSize, 1).substr(0, 700'000);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream partial(cache.partialFile(kRepo, kBig), std::ios::binary);
            std::string head(sent.size(), '\0');
            // The read fails while the file is shorter than 700,000 bytes. Length alone would not
            // do, because other ranges are being fetched at the same time; comparing the content
            // proves that the head itself has been written.
            if (partial.read(head.data(), static_cast<std::streamsize>(head.size())) && head == sent) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        cancel = true;
    });
    hub.stallOnce(kBig, 700'000, std::chrono::milliseconds(20'000));
    EXPECT_THROW(fetch(), CancellationError);
    EXPECT_TRUE(partialsLeft());
    EXPECT_FALSE(fs::exists(cache.folder(kRepo) / kBig));

    cancel = false;
    // The hub still holds the requests of the first try, so only those from this index on belong
    // to the second.
    auto firstTry = hub.fileRequests(kBig).size();
    fetch();
    expectSame(kBig);
    auto all = hub.fileRequests(kBig);
    std::vector<std::string> resumed;
    for (auto i = firstTry; i < all.size(); ++i) resumed.push_back(all[i].range);
    EXPECT_TRUE(std::count(resumed.begin(), resumed.end(), "bytes=700000-" + std::to_string(kBigSize / 8 - 1)))
        << ::testing::PrintToString(resumed);
    EXPECT_FALSE(std::count(resumed.begin(), resumed.end(), "bytes=0-" + std::to_string(kBigSize / 8 - 1)));
    EXPECT_FALSE(partialsLeft());
}

TEST_F(Downloader, AServerThatIgnoresRangesStillGivesTheWholeFile) {
    // HTTP lets a server ignore the Range header and send the whole body. The answer to a request
    // for a later range then starts at byte 0 of the file, and must not be stored at the offset of
    // that range.
    hub.ignoreRanges(true);
    fetch();
    expectSame(kBig);
    expectSame("config.json");
}

TEST_F(Downloader, ReadsAFileListThatComesInPages) {
    // Four files in pages of two make two pages. A client that stopped after the first would miss
    // both files under int4.
    hub.listInPagesOf(2);
    auto files = ModelHub::listFiles(kRepo, "main", settings);
    std::vector<std::string> paths;
    for (auto& f : files) paths.push_back(f.path);
    EXPECT_EQ(paths,
              (std::vector<std::string>{"README.md", "config.json", "int4/model.safetensors", "int4/tokenizer.json"}));
    EXPECT_EQ(files[2].size, kBigSize);
}

TEST_F(Downloader, ABadRepositoryIdIsRefusedBeforeAnyRequest) {
    // The ids break the form of two parts around one slash, or have a part that is not accepted,
    // such as one with a leading hyphen, a final dot, a double hyphen or a space.
    for (const std::string id :
         {"noslash", "a/b/c", "../x", "a/..", "-a/b", "a/b.", "a--b/c", "a/b c", "", "/b", "a/"}) {
        EXPECT_FALSE(RepositoryId::isValid(id)) << id;
        EXPECT_THROW(downloader.download(id, "main", {}, settings, nullptr, cancel), InvalidRepositoryId) << id;
    }
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(RepositoryId::isValid("cantavo-models/madlad400-3b-mt-mlx-4bit"));
}

TEST_F(Downloader, ServerRefusalsAndUnreachableServersAreTold) {
    hub.failEverythingWith(404);
    try {
        fetch();
        FAIL();
    } catch (const HubError& e) {
        EXPECT_EQ(e.status(), 404);
        EXPECT_FALSE(e.isNetworkFailure());
        EXPECT_EQ(e.description(), "The model hub answered 404 for the file list of org/model.");
    }
    settings.hubAddress = "http://127.0.0.1:1";
    try {
        fetch();
        FAIL();
    } catch (const HubError& e) {
        EXPECT_TRUE(e.isNetworkFailure());
    }
}

// A TLS server whose certificate nobody vouches for is refused because of that, while the
// authorities the system trusts are there to check it with.
TEST_F(Downloader, TlsCertificatesAreAlwaysVerified) {
    const fs::path authorities = "/etc/ssl/certs/ca-certificates.crt";  // libcurl's bundle on Debian
    std::error_code ec;
    ASSERT_TRUE(fs::is_regular_file(authorities, ec) && fs::file_size(authorities, ec) > 0)
        << authorities << " is missing: is ca-certificates installed?";
    auto openssl = findProgram("openssl");
    ASSERT_TRUE(openssl) << "openssl is not installed";
    fs::path key = temp / "key.pem", certificate = temp / "cert.pem";
    // With -x509 the certificate is signed by its own key, so no authority stands behind it.
    // -nodes leaves the key unencrypted, so the server starts without asking for a passphrase.
    auto made = runProcess({*openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                            "-days", "1", "-keyout", key.string(), "-out", certificate.string()});
    ASSERT_EQ(made.exitCode, 0) << made.errorText;
    unsigned short port;
    {
        boost::asio::io_context io;
        // Port 0 lets the system pick a free port. The acceptor closes at the end of this block,
        // which frees the port for the server.
        boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        port = probe.local_endpoint().port();
    }
    std::vector<std::string> args = {
        *openssl, "s_server",           "-quiet", "-www",      "-accept", "127.0.0.1:" + std::to_string(port),
        "-cert",  certificate.string(), "-key",   key.string()};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change before the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    bool listening = false;
    // Up to 100 tries, 50 ms apart, give the server about five seconds to open its port.
    for (int i = 0; i < 100 && !listening; ++i) {
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket s(io);
        boost::system::error_code refused;
        s.connect({boost::asio::ip::make_address("127.0.0.1"), port}, refused);
        listening = !refused;
        if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    DownloadSettings secure = settings;
    secure.hubAddress = "https://127.0.0.1:" + std::to_string(port);
    // The outcome is kept and judged after the server has been stopped. A failed ASSERT returns
    // from the test at once and would leave the child process running.
    std::optional<HubError> failure;
    try {
        ModelHub::listFiles(kRepo, "main", secure);
    } catch (const HubError& e) {
        failure = e;
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    // Checked first, because a server that never opened its port would also give a failure, but
    // not one about trust.
    ASSERT_TRUE(listening);
    ASSERT_TRUE(failure.has_value()) << "the server was trusted";
    EXPECT_TRUE(failure->isUntrustedServer()) << failure->description();
    EXPECT_FALSE(failure->isNetworkFailure()) << "an untrusted server is not an offline network";
    EXPECT_EQ(failure->status(), 0);
}

TEST(DownloadEnvironment, ReadsWholeNumbersInRangeAndNamesWhatItIgnores) {
    // Accepted are whole numbers from 1 to 86,400 for the stall time-out and from 1 to 16 for the
    // ranges. 86401 and 17 lie just past the ends, so both results stay empty and ignored is 2; a
    // variable that is not set is not counted.
    struct Case {
        const char* stall;
        const char* ranges;
        std::optional<Seconds> stallTimeout;
        std::optional<int> rangeCount;
        std::size_t ignored;
    };
    // clang-format off
    const Case cases[] = {
        {nullptr, nullptr, std::nullopt, std::nullopt, 0},
        {"240", "4", Seconds(240), 4, 0},
        {"1", "1", Seconds(1), 1, 0},
        {"86400", "16", Seconds(86400), 16, 0},
        {"86401", "17", std::nullopt, std::nullopt, 2},
        {"0", "-2", std::nullopt, std::nullopt, 2},
        {"", " 8", std::nullopt, std::nullopt, 2},
        {"2.5", "8x", std::nullopt, std::nullopt, 2},
        {"99999999999999999999", "abc", std::nullopt, std::nullopt, 2},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stall ? c.stall : "(unset)") + " / " + (c.ranges ? c.ranges : "(unset)"));
        std::vector<std::string> asked;
        // Stands in for the environment, so the test does not depend on the variables of the
        // process. A null pointer means that the variable is not set.
        auto read = DownloadEnvironment::read([&](const char* name) -> const char* {
            asked.push_back(name);
            return std::string(name) == "CANTAVO_DOWNLOAD_STALL_TIMEOUT" ? c.stall
                   : std::string(name) == "CANTAVO_DOWNLOAD_RANGES"      ? c.ranges
                                                                         : nullptr;
        });
        EXPECT_EQ(asked, (std::vector<std::string>{"CANTAVO_DOWNLOAD_STALL_TIMEOUT", "CANTAVO_DOWNLOAD_RANGES"}));
        EXPECT_EQ(read.stallTimeout, c.stallTimeout);
        EXPECT_EQ(read.ranges, c.rangeCount);
        EXPECT_EQ(read.ignored.size(), c.ignored);
    }
}

}  // namespace
}  // namespace cantavo
