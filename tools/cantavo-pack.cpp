// cantavo-pack: makes and checks language pack files.
//
//   cantavo-pack seal <source folder> --signing-key <private key.pem> --key-ring <file>
//                [--key-id <id>] --out <pack.cvpack> [--cpp <source.cpp>]
//       Reads the readable pack (pack.json and one <layer>.json per layer), seals it with the
//       symmetric key <id> of the key ring (default: its first key) and signs it. With --cpp it
//       also writes a C++ source that carries the file into the executable.
//   cantavo-pack open <pack.cvpack> --public-key <Base64> --key-ring <file>
//       Verifies and opens a pack and prints its id, version and layers.
//   cantavo-pack public-key --signing-key <private key.pem>
//       Prints the Base64 public key of a signing key.
//
// A key ring file holds "id:Base64" lines (32-byte keys). Keys are never printed.
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/Base64.h"
#include "core/Files.h"
#include "language/LanguagePackFile.h"
#include "language/LanguagePackWriter.h"
#include "platform/crypto/Crypto.h"

namespace {

using cantavo::LanguagePackFile;
using cantavo::LanguagePackWriter;
using Bytes = LanguagePackFile::Bytes;

// The key ring's first key id, in file order.
std::string firstKeyId(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        auto ring = LanguagePackFile::parseKeyRing(line);
        if (!ring.empty()) return ring.begin()->first;
    }
    throw cantavo::Error("The key ring holds no 32-byte key.");
}

std::string cppSource(const Bytes& file) {
    std::string out =
        "// Made by tools/cantavo-pack from data/language-pack: the built-in language pack file.\n"
        "#include \"language/BuiltInPack.h\"\n\n"
        "namespace cantavo::builtin {\nnamespace {\nconstexpr std::uint8_t kFile[] = {";
    char number[8];
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (i % 24 == 0) out += "\n   ";
        std::snprintf(number, sizeof number, " %u,", static_cast<unsigned>(file[i]));
        out += number;
    }
    out +=
        "\n};\n}  // namespace\n\nstd::span<const std::uint8_t> languagePackFile() { return {kFile, sizeof kFile}; "
        "}\n\n"
        "}  // namespace cantavo::builtin\n";
    return out;
}

int usage() {
    std::cerr << "usage: cantavo-pack seal <folder> --signing-key <pem> --key-ring <file> [--key-id <id>] --out <file> "
                 "[--cpp <file>]\n"
                 "       cantavo-pack open <file> --public-key <Base64> --key-ring <file>\n"
                 "       cantavo-pack public-key --signing-key <pem>\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) == 0) {
            if (i + 1 >= argc) return usage();
            options[arg] = argv[++i];
        } else {
            positional.push_back(arg);
        }
    }
    try {
        if (command == "seal" && positional.size() == 1 && options.count("--signing-key") &&
            options.count("--key-ring") && options.count("--out")) {
            Bytes seed = cantavo::crypto::ed25519SeedFromPem(cantavo::files::read(options["--signing-key"]));
            const std::string ringText = cantavo::files::read(options["--key-ring"]);
            auto ring = LanguagePackFile::parseKeyRing(ringText);
            const std::string keyId = options.count("--key-id") ? options["--key-id"] : firstKeyId(ringText);
            auto key = ring.find(keyId);
            if (key == ring.end()) throw cantavo::Error("The key ring has no key " + keyId + ".");
            auto contents = LanguagePackWriter::readFolder(positional[0]);
            Bytes file = LanguagePackWriter::seal(contents, seed, keyId, key->second);
            const std::string publicKey = cantavo::base64::encode(cantavo::crypto::ed25519PublicKey(seed));
            cantavo::crypto::wipe(seed);
            // The pack must open as the application will open it before it is written anywhere.
            LanguagePackFile::open(file, publicKey, std::nullopt, ring);
            cantavo::files::writeAtomically(options["--out"], std::string(file.begin(), file.end()));
            if (options.count("--cpp")) cantavo::files::writeAtomically(options["--cpp"], cppSource(file));
            return 0;
        }
        if (command == "open" && positional.size() == 1 && options.count("--public-key") &&
            options.count("--key-ring")) {
            std::string text = cantavo::files::read(positional[0]);
            auto contents =
                LanguagePackFile::open(Bytes(text.begin(), text.end()), options["--public-key"], std::nullopt,
                                       LanguagePackFile::parseKeyRing(cantavo::files::read(options["--key-ring"])));
            std::cout << contents.id << " " << contents.version << ", layers";
            for (const auto& layer : contents.layers) std::cout << " " << layer.name;
            std::cout << "\n";
            return 0;
        }
        if (command == "public-key" && positional.empty() && options.count("--signing-key")) {
            Bytes seed = cantavo::crypto::ed25519SeedFromPem(cantavo::files::read(options["--signing-key"]));
            std::cout << cantavo::base64::encode(cantavo::crypto::ed25519PublicKey(seed)) << "\n";
            cantavo::crypto::wipe(seed);
            return 0;
        }
    } catch (const cantavo::Error& error) {
        std::cerr << "cantavo-pack: " << error.description() << "\n";
        return 1;
    }
    return usage();
}
