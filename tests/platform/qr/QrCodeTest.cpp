// QR codes as a strict outside reader reads them: each code drawn with its quiet zone and read
// back by zbarimg (zbar-tools) gives the bytes it was made of.
#include "platform/qr/QrCode.h"

#include <gtest/gtest.h>

#include "core/Files.h"
#include "core/Process.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using testing::TempFolder;

// A binary PGM of the code, 4 pixels a module, inside a quiet zone of four modules.
std::string pgm(const QrCode& code) {
    constexpr int scale = 4;
    constexpr int quiet = 4;
    const int side = (code.size + 2 * quiet) * scale;
    std::string out = "P5\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int mx = x / scale - quiet;
            const int my = y / scale - quiet;
            const bool inside = mx >= 0 && my >= 0 && mx < code.size && my < code.size;
            out.push_back(inside && code.dark(mx, my) ? '\0' : '\xff');
        }
    }
    return out;
}

std::string readBack(const QrCode& code, const TempFolder& folder) {
    const auto file = folder / "code.pgm";
    files::writeAtomically(file, pgm(code));
    const auto read = runProcess({"zbarimg", "--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", file.string()});
    EXPECT_EQ(read.exitCode, 0) << read.errorText;
    std::string text = read.output;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

TEST(QrCodeTest, CodesReadBackAsTheirText) {
    struct Case {
        std::string text;
        int size;  // modules per side: the smallest version at level M
    };
    const std::string link = "https://phones.cantavo.test/0123456789abcdef0123456789abcdef";
    for (const Case& c : {Case{"A", 21}, Case{link, 33}, Case{link + "?" + std::string(40, 'x'), 41},
                          Case{"\xed\x95\x9c\xea\xb8\x80 captions", 25}}) {
        SCOPED_TRACE(c.text);
        TempFolder folder;
        const auto code = QrCode::encode(c.text);
        ASSERT_TRUE(code);
        EXPECT_EQ(code->size, c.size);
        EXPECT_EQ(code->modules.size(), static_cast<std::size_t>(c.size * c.size));
        EXPECT_EQ(readBack(*code, folder), c.text);
    }
}

TEST(QrCodeTest, NoCodeForNothingOrMoreThanTheLargestHolds) {
    EXPECT_FALSE(QrCode::encode(""));
    EXPECT_FALSE(QrCode::encode(std::string(2332, 'a')));
    const auto largest = QrCode::encode(std::string(2331, 'a'));
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->size, 177);
    // Bytes that are no text still make a code: the encoder takes them as they are.
    const auto bytes = QrCode::encode(std::string("\0\xff\xfe", 3));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size, 21);
}

}  // namespace
}  // namespace cantavo
