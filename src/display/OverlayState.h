#pragma once
// The one observable record of the subtitle overlay: whether its fill window ("Subtitle Overlay")
// and its key window ("Subtitle Key") are on screen, and whether both show the test text instead of
// captions. Observers hear of a value only when it changed. Main thread only.
#include "core/BoundThread.h"
#include "core/Signal.h"

namespace cantavo {

class OverlayState {
public:
    bool isOpen() const;
    void setOpen(bool open);
    bool keyIsOpen() const;
    void setKeyOpen(bool open);
    // Set by the panel's switch; a captioning session turns it off when it starts.
    bool showsTestText() const;
    void setShowsTestText(bool shows);

    Signal<bool> openChanged;
    Signal<bool> keyOpenChanged;
    Signal<bool> testTextChanged;

private:
    BoundThread thread_;
    bool isOpen_ = false;
    bool keyIsOpen_ = false;
    bool showsTestText_ = false;
};

}  // namespace cantavo
