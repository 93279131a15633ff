#pragma once
// The documents folder of the church group in use, and the folders that can hold recordings.
//
// Everything that writes documents (subtitles, recordings, session folders, Bible files, replays,
// the song library and plan, screenshots) asks documents() for its folder, so that a change of
// group moves every later document into the new group's folder. The one piece of state, the folder
// name of the group in use, sits behind a lock: the documents folder is read from many threads
// (recording, session files, the song and plan stores).
//
// Layout under the user's documents folder:
//   Cantavo/                          the base: documents while no group folder is used, the group
//                                     folders, a "Recordings" folder, session folders
//   Cantavo/<group folder>/           the same for one church group
//   <base or group>/Recordings/       recordings outside session folders
//   <base or group>/<yyyy-MM-dd HHmm> <source>/   one session's folder
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Time.h"

namespace cantavo {

class SessionLog;

class GroupFolder {
public:
    GroupFolder() = delete;

    // The files a group folder hands over: the group's song library and plan.
    static const std::vector<std::string>& groupFiles();
    // The folders a renamed group takes along: its Bible files.
    static const std::vector<std::string>& groupFolders();

    // The folder name of the group in use; none while no group folder is used. Any thread.
    static std::optional<std::string> name();
    // Stores safeName(value), or none when the value is none or comes out empty. Any thread.
    static void setName(const std::optional<std::string>& value);

    // The user's documents folder, "Cantavo", then the group's folder name when one is set. Not
    // created here. Any thread.
    static std::filesystem::path documents();
    // The base folder, whatever group is in use: the user's documents folder and "Cantavo".
    static std::filesystem::path base();

    // The name made fit to be one folder name: "/" and ":" turned into "-", white space and line
    // breaks trimmed, every other control character (the C0 ones and DEL) turned into "-" too, dots
    // at the start dropped, at most 80 characters, blanks at both ends trimmed again, and at most
    // 255 bytes (the longest name a Linux folder may have), cut between characters. May be empty.
    static std::string safeName(std::string_view name);

    // Copies the named files and folders (a folder whole) from `from` into `to` and gives the names
    // copied, in the order given. Nothing is ever overwritten or deleted: a name missing in `from`
    // or present in `to` is skipped, and the same folder twice copies nothing. A copy that fails is
    // logged ("Group folder: <name> not copied to <folder>: <why>"), leaves nothing half-copied
    // behind, and the next name is tried. Any thread.
    static std::vector<std::string> copyGroupFiles(const std::vector<std::string>& names,
                                                   const std::filesystem::path& from, const std::filesystem::path& to,
                                                   SessionLog& log);

    // Every folder that can hold recordings, in every group: for the base folder and then each
    // group folder under it (a sub-folder of the base that is neither "Recordings" nor a session
    // folder), its "Recordings" folder when there is one and then its session folders (named
    // "<yyyy-MM-dd HHmm>..."), each list sorted by name. Only real folders count: a link is never
    // taken for a group, session or recordings folder. Any thread.
    static std::vector<std::filesystem::path> allRecordingFolders();

    // "<yyyy-MM-dd HHmm> <source>": the name of a session's folder (local time).
    static std::string sessionName(Date date, std::string_view source);

    // Whether the text may name a folder as it stands: one plain path component (not empty, not
    // "." or "..", no "/" or NUL, at most 255 bytes).
    static bool isPlainComponent(std::string_view text);
};

}  // namespace cantavo
