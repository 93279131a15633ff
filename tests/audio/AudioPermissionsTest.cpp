// Audio permissions: granted on this desktop, with the notices kept for a system that refuses.
#include <gtest/gtest.h>

#include "audio/AudioPermissions.h"

namespace cantavo {
namespace {

const std::string kMicNotice =
    "Cantavo may not use the microphone. Allow it in System Settings \u203a Privacy & Security \u203a Microphone.";
// Expected when the mode is youtube, which depends on system audio and not on the microphone.
const std::string kSystemNotice =
    "Cantavo may not record system audio, so it cannot hear the video. Allow it in System Settings \u203a Privacy & "
    "Security \u203a Screen & System Audio Recording.";

// Runs a task to its end on the calling thread: spawn queues it, runUntilIdle works the queue off,
// and only then is the result read. It suits tasks that need nothing from outside the executor to
// finish.
template <class T>
T run(ManualExecutor& executor, Task<T> task) {
    auto handle = spawn(executor, std::move(task));
    executor.runUntilIdle();
    return handle.result();
}

TEST(AudioPermissions, EverythingIsAllowedHere) {
    ManualExecutor executor;
    AudioPermissions& shared = AudioPermissions::shared();
    for (InputMode mode : {InputMode::microphone, InputMode::youtube, InputMode::mediaFile}) {
        EXPECT_EQ(shared.notice(mode), std::nullopt);
        EXPECT_TRUE(run(executor, shared.allowStart(mode)));
    }
    // Read after allowStart has run for each mode, so this is the state a start leaves behind.
    EXPECT_EQ(shared.status(InputMode::microphone), PermissionStatus::authorized);
    EXPECT_EQ(shared.status(InputMode::youtube), PermissionStatus::authorized);
    // A media file needs no permission, so there is no status to give, which is different from
    // PermissionStatus::unknown.
    EXPECT_EQ(shared.status(InputMode::mediaFile), std::nullopt);
    EXPECT_EQ(run(executor, shared.soundCheckRefusal()), std::nullopt);
}

TEST(AudioPermissions, StatusesDecideStartAndNotice) {
    using S = PermissionStatus;
    struct Case {
        // The mode picks which of the two counts: a denied microphone does not stop youtube,
        // denied system audio does not stop the microphone, and a media file starts with both
        // denied. Of the statuses tried, denied alone blocks; unknown lets the start go ahead.
        S microphone, systemAudio;
        InputMode mode;
        bool allowed;
        std::optional<std::string> notice;
    };
    // clang-format off
    const Case cases[] = {
        {S::denied, S::authorized, InputMode::microphone, false, kMicNotice},
        {S::authorized, S::denied, InputMode::youtube, false, kSystemNotice},
        {S::denied, S::denied, InputMode::mediaFile, true, std::nullopt},
        {S::unknown, S::unknown, InputMode::microphone, true, std::nullopt},
        {S::unknown, S::denied, InputMode::microphone, true, std::nullopt},
        // Not yet decided: the system is asked, and here it grants.
        {S::notDetermined, S::denied, InputMode::microphone, true, std::nullopt},
        {S::denied, S::notDetermined, InputMode::youtube, true, std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        ManualExecutor executor;
        // Made anew for each row, since a request can turn notDetermined into authorized and would
        // colour the next row.
        AudioPermissions permissions(c.microphone, c.systemAudio);
        // Asked before allowStart, so it shows that a status not yet decided brings no notice by
        // itself.
        EXPECT_EQ(permissions.notice(c.mode), c.notice);
        EXPECT_EQ(run(executor, permissions.allowStart(c.mode)), c.allowed);
    }
}

TEST(AudioPermissions, AnAnswerIsObservable) {
    ManualExecutor executor;
    AudioPermissions permissions(PermissionStatus::notDetermined, PermissionStatus::notDetermined);
    std::vector<PermissionStatus> seen;
    // Connected before the request, because the handler is there to catch the change the request
    // causes.
    Connection c = permissions.microphone.changed.connect([&](PermissionStatus s) { seen.push_back(s); });
    EXPECT_EQ(run(executor, permissions.soundCheckRefusal()), std::nullopt);
    // Exactly one entry: the grant is reported once, and connecting did not report the starting
    // status.
    EXPECT_EQ(seen, std::vector<PermissionStatus>{PermissionStatus::authorized});

    // With the microphone already denied, the sound check gets the notice text as its refusal, not
    // a bare failure.
    AudioPermissions refused(PermissionStatus::denied, PermissionStatus::authorized);
    EXPECT_EQ(run(executor, refused.soundCheckRefusal()), kMicNotice);
}

}  // namespace
}  // namespace cantavo

namespace cantavo {
namespace {

TEST(InputMode, RawValuesInOrder) {
    const std::pair<InputMode, const char*> cases[] = {
        {InputMode::microphone, "microphone"}, {InputMode::youtube, "youtube"}, {InputMode::mediaFile, "mediaFile"}};
    for (const auto& [mode, raw] : cases) {
        EXPECT_EQ(rawValue(mode), raw);
        // Both directions are checked, so a name that is written out can be read back as the same
        // mode.
        EXPECT_EQ(fromRaw<InputMode>(raw), mode);
    }
    // The match is case-sensitive: a capital M finds no mode.
    EXPECT_EQ(fromRaw<InputMode>("Microphone"), std::nullopt);
    EXPECT_EQ(fromRaw<InputMode>(""), std::nullopt);
}

}  // namespace
}  // namespace cantavo
