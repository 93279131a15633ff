/*
 * Keeps the overlay's three on/off flags. Each setter hands its flag and the matching signal to
 * one shared helper, so storing and announcing follow the same rule, and every getter and setter
 * first asserts the bound thread.
 */
#include "display/OverlayState.h"

#include "core/Check.h"

namespace cantavo {
namespace {

void store(bool& field, bool value, const Signal<bool>& changed) {
    if (field == value) return;
    // The field is written before the signal fires, so an observer that reads the state back sees
    // the new value.
    field = value;
    changed(value);
}

}  // namespace

bool OverlayState::isOpen() const {
    CANTAVO_ASSERT_ON(thread_);
    return isOpen_;
}

void OverlayState::setOpen(bool open) {
    CANTAVO_ASSERT_ON(thread_);
    store(isOpen_, open, openChanged);
}

bool OverlayState::keyIsOpen() const {
    CANTAVO_ASSERT_ON(thread_);
    return keyIsOpen_;
}

void OverlayState::setKeyOpen(bool open) {
    CANTAVO_ASSERT_ON(thread_);
    store(keyIsOpen_, open, keyOpenChanged);
}

bool OverlayState::showsTestText() const {
    CANTAVO_ASSERT_ON(thread_);
    return showsTestText_;
}

void OverlayState::setShowsTestText(bool shows) {
    CANTAVO_ASSERT_ON(thread_);
    store(showsTestText_, shows, testTextChanged);
}

}  // namespace cantavo
