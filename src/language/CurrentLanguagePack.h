#pragma once
// The active language pack and the built-in one behind it, read and replaced whole under one lock.
// The application has one, opened on first use (shared()), at its edge: the application and the
// replay take the current pack from it and pass it on to what they start. Tests build their own.
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/Signal.h"
#include "language/LanguagePack.h"

namespace cantavo {

class CurrentLanguagePack {
public:
    // Makes `builtIn` current; with a failure text, the empty pack (none given) stands for a
    // built-in pack that did not open.
    explicit CurrentLanguagePack(std::shared_ptr<const LanguagePack> builtIn,
                                 std::optional<std::string> failure = std::nullopt);
    CurrentLanguagePack(const CurrentLanguagePack&) = delete;
    CurrentLanguagePack& operator=(const CurrentLanguagePack&) = delete;

    // With the pack carried in the executable current, or the empty pack and why it did not open.
    static std::unique_ptr<CurrentLanguagePack> openingBuiltIn();
    // The application's one, made with openingBuiltIn() on first use.
    static CurrentLanguagePack& shared();

    // The current pack (a copy taken under the lock).
    std::shared_ptr<const LanguagePack> current() const;
    // The current pack's summary, or, when the built-in pack did not open and no pack replaced it,
    // "none, the built-in pack did not load (<error>); no corrections or notes".
    std::string logSummary() const;
    // Makes the pack current when it has the current pack's id, `appVersion` is not before its
    // minimum application version, and its version is after the current one (realigning false) or,
    // realigning, the current pack is a downloaded one of another version. didChange is emitted
    // after the lock is released. Answers whether it was installed.
    bool install(const LanguagePack& pack, std::string_view appVersion, bool realigning);
    // When the current pack is a downloaded one named in `packs` ("<id>@<version>"), puts the
    // built-in pack back, emits didChange and answers the withdrawn pack; otherwise nothing.
    std::shared_ptr<const LanguagePack> withdraw(const std::set<std::string>& packs);
    // Makes the pack current as it is: no checks and no notification (a replay's --pack).
    void replaceCurrent(std::shared_ptr<const LanguagePack> pack);
    // Emitted, with no arguments, after install() or withdraw() changed the current pack.
    Signal<>& didChange() { return didChange_; }

    // The built-in pack, or the empty pack when it did not open.
    std::shared_ptr<const LanguagePack> builtIn() const;
    // Why the built-in pack did not open; nothing when it did.
    std::optional<std::string> builtInFailure() const;
    // Puts `pack` in place of the built-in pack and makes it current (see the constructor).
    void useBuiltIn(std::shared_ptr<const LanguagePack> pack, std::optional<std::string> failure = std::nullopt);

private:
    mutable std::mutex lock_;
    std::shared_ptr<const LanguagePack> current_;
    std::shared_ptr<const LanguagePack> builtIn_;
    std::optional<std::string> failure_;
    Signal<> didChange_;
};

}  // namespace cantavo
