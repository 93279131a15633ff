#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text format of Apertium's stream: what goes into a translation pipeline and what comes out.
// Every function takes any bytes and never fails; texts returned are valid UTF-8.
namespace cantavo::ApertiumText {

// A caption line as the pipeline reads it: line breaks and other control characters become
// spaces, and the characters the stream format reserves are escaped with a backslash.
std::string escaped(std::string_view text);

// English as a recognizer writes it ("the lord is my shepherd i shall not want") in the form
// Apertium's English analyser knows: the pronoun "i" standing alone or before an apostrophe ("i'm")
// as "I", and a first letter "a" to "z" as a capital. Every other character stays as it is.
std::string writtenEnglish(std::string_view text);

// The marker that opens the request numbered `serial`: a format block the pipeline hands through
// unchanged, so that an answer can be told from a stale one.
std::string marker(std::uint64_t serial);

// A translation as a caption: format blocks removed, the marks of unknown words ("*") and of
// failed transfer and generation ("@", "#") removed, escapes undone, white space collapsed.
std::string plain(std::string_view output);

// The answer to the request numbered `serial`, when the segment is that answer.
std::optional<std::string> answer(std::string_view segment, std::uint64_t serial);

// The programs of a mode's command line ("lt-proc -z 'file' | apertium-tagger -z -g $2 'file' | ..."),
// each as its argument list: "|" separates programs, single and double quotes hold an argument,
// "$1" stands for `generation` (how the generator marks unknown words), "$2" for nothing. None when
// the line uses anything else of a shell's syntax, or a stage names no program (a quoted empty word
// names none).
std::optional<std::vector<std::vector<std::string>>> stages(std::string_view commandLine, std::string_view generation);

// Splits the pipeline's output into its null-terminated segments as the bytes arrive.
class Segments {
public:
    // Adds bytes read from the pipeline and returns the segments they complete, in order.
    std::vector<std::string> add(std::string_view bytes);
    // Bytes of an unfinished segment held.
    std::size_t pending() const { return pending_.size(); }

private:
    std::string pending_;
};

}  // namespace cantavo::ApertiumText
