/*
 * Holds the active pack, the built-in pack and the reason it failed to open under one mutex. Packs
 * are handed out as shared pointers, so a reader keeps the one it took even after a replacement.
 * install() and withdraw() swap current_ inside the lock and emit afterwards, so a listener can
 * call current() without deadlock. current_ is never null, because useBuiltIn() puts an empty pack
 * in place of a missing one and replaceCurrent() ignores null; the methods that dereference it
 * rely on this.
 */
#include "language/CurrentLanguagePack.h"

namespace cantavo {

namespace {
// Versions are the same when neither is ordered before the other, even if their texts differ.
bool sameVersion(std::string_view a, std::string_view b) {
    return !LanguagePack::isOrdered(a, b) && !LanguagePack::isOrdered(b, a);
}
}  // namespace

CurrentLanguagePack::CurrentLanguagePack(std::shared_ptr<const LanguagePack> builtIn,
                                         std::optional<std::string> failure) {
    useBuiltIn(std::move(builtIn), std::move(failure));
}

std::unique_ptr<CurrentLanguagePack> CurrentLanguagePack::openingBuiltIn() {
    try {
        return std::make_unique<CurrentLanguagePack>(std::make_shared<const LanguagePack>(LanguagePack::openBuiltIn()));
    } catch (const Error& error) {
        // The error text is kept beside an empty pack, so the caller still gets a working object.
        return std::make_unique<CurrentLanguagePack>(nullptr, error.description());
    }
}

CurrentLanguagePack& CurrentLanguagePack::shared() {
    static CurrentLanguagePack* packs = openingBuiltIn().release();  // lives for the whole process
    return *packs;
}

std::shared_ptr<const LanguagePack> CurrentLanguagePack::current() const {
    std::lock_guard lock(lock_);
    return current_;
}

std::string CurrentLanguagePack::logSummary() const {
    std::shared_ptr<const LanguagePack> pack;
    bool builtInFailed = false;
    std::string failure;
    {
        std::lock_guard lock(lock_);
        pack = current_;
        // failure_ stays set after another pack is installed, so the pointers are compared too;
        // only then is the empty built-in pack still the active one.
        builtInFailed = failure_.has_value() && current_ == builtIn_;
        failure = failure_.value_or("");
    }
    if (builtInFailed) {
        return "none, the built-in pack did not load (" + failure + "); no corrections or notes";
    }
    return pack->summary();
}

bool CurrentLanguagePack::install(const LanguagePack& pack, std::string_view appVersion, bool realigning) {
    {
        std::lock_guard lock(lock_);
        const LanguagePack& active = *current_;
        if (pack.id != active.id || LanguagePack::isOrdered(appVersion, pack.minAppVersion)) return false;
        // Realigning may also go back to an older version, but only from a downloaded pack. An
        // ordinary install refuses an equal or older one.
        const bool newer =
            realigning ? active.source == LanguagePack::Source::downloaded && !sameVersion(pack.version, active.version)
                       : LanguagePack::isOrdered(active.version, pack.version);
        if (!newer) return false;
        current_ = std::make_shared<const LanguagePack>(pack);
    }
    didChange_.emit();
    return true;
}

std::shared_ptr<const LanguagePack> CurrentLanguagePack::withdraw(const std::set<std::string>& packs) {
    std::shared_ptr<const LanguagePack> withdrawn;
    {
        std::lock_guard lock(lock_);
        if (current_->source != LanguagePack::Source::downloaded || !packs.contains(current_->label())) return nullptr;
        withdrawn = current_;
        current_ = builtIn_;
    }
    didChange_.emit();
    return withdrawn;
}

void CurrentLanguagePack::replaceCurrent(std::shared_ptr<const LanguagePack> pack) {
    if (!pack) return;
    std::lock_guard lock(lock_);
    current_ = std::move(pack);
}

std::shared_ptr<const LanguagePack> CurrentLanguagePack::builtIn() const {
    std::lock_guard lock(lock_);
    return builtIn_;
}

std::optional<std::string> CurrentLanguagePack::builtInFailure() const {
    std::lock_guard lock(lock_);
    return failure_;
}

void CurrentLanguagePack::useBuiltIn(std::shared_ptr<const LanguagePack> pack, std::optional<std::string> failure) {
    std::lock_guard lock(lock_);
    builtIn_ = pack ? std::move(pack) : std::make_shared<const LanguagePack>();
    // Must be the same pointer as builtIn_, which logSummary() takes as the sign that nothing has
    // replaced it.
    current_ = builtIn_;
    failure_ = std::move(failure);
}

}  // namespace cantavo
