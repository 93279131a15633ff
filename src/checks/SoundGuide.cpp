/*
 * Turns a sound assessment into table rows for the operator and picks one advice as the next step.
 * The measured levels are judged again here against this table's own bands; from the assessment's
 * verdict just the no-signal case is used. Rows are added in the order they are shown, and a
 * second pass searches them by name in order of urgency. That pass relies on two rules: row names
 * are unique, and a row that is not ok carries advice. The one-line level advice shares the same
 * bands and the same aim, so both texts name the same correction.
 */
#include "checks/SoundGuide.h"

#include <cmath>
#include <cstdlib>

#include "checks/SoundCheckMath.h"

namespace cantavo::SoundGuide {

namespace {

// The middle of the accepted range of -24 to -12 dB, so a correction leads to the centre and not
// just to the nearest edge.
constexpr float kAim = -18;

std::string db(float value) { return std::to_string(std::llround(value)) + " dB"; }
// How far the speech level is from the aim, in whole dB without sign.
std::string correction(float speechDb) { return std::to_string(std::llabs(std::llround(speechDb - kAim))); }

// Both ends belong to the range: exactly -24 and exactly -12 are ok.
bool inRange(float s) { return s >= -24 && s <= -12; }
// A wider band around the range that separates a small correction from a real problem: -30 dB is
// adjust, -33 dB is problem.
bool adjustable(float s) { return s >= -32 && s <= -6; }

// Expects a level outside the range: whatever is not above -12 is taken as too quiet. For -30 dB
// the correction is 12, so the text says to raise by about 12 dB.
std::string levelRowAdvice(float s, bool floatInput, bool clippingReported) {
    const std::string n = correction(s);
    if (s > -12) {
        if (floatInput)
            return "Too loud: lower Cantavo's Level under Audio Input, or the mixer's send, about " + n + " dB.";
        // Leaves out Cantavo's Level, because lowering it cannot undo clipping that happened
        // before it.
        if (clippingReported) {
            return "Too loud: lower the level about " + n + " dB (the mixer's send, the interface's gain, or both).";
        }
        return "Too loud: lower the level about " + n +
               " dB (the mixer's send, the interface's gain, or Cantavo's Level under Audio Input).";
    }
    if (floatInput)
        return "Too quiet: raise the mixer's send, or Cantavo's Level under Audio Input, about " + n + " dB.";
    return "Too quiet: raise the level about " + n +
           " dB (the mixer's send first, then the interface's gain, or Cantavo's Level under Audio Input).";
}

std::string clippingAdvice(int input, bool floatInput) {
    const std::string n = std::to_string(input);
    // With float samples a peak above full scale is still intact, so lowering the level afterwards
    // helps; otherwise the peak is already cut off and the gain must come down at the source.
    if (floatInput) {
        return "Input " + n +
               " is above full scale. This interface sends 32-bit float, so nothing is lost: lower Cantavo's Level, "
               "or the mixer's send, until the level is in range. If it still sounds distorted, the mixer may be "
               "sending line level into the microphone (XLR) input: use its 1/4-inch line input, the Hi-Z button, or "
               "a lower send.";
    }
    return "Input " + n +
           " is clipping: lower its gain on the interface (or the mixer's send) until the CLIP light stays off on "
           "loud words (Cantavo's Level can't undo clipping). A mixer's line output into a microphone (XLR) input is "
           "often the cause: use a line input or a lower send.";
}

}  // namespace

Guide guide(const SoundAssessment& a, int inputs, bool floatInput) {
    Guide g;
    const bool noSignal = a.verdict == SoundAssessment::Verdict::noSignal;
    const std::string levelTarget = "-24 to -12 dB";
    if (noSignal) {
        g.rows.push_back({"Level", "no signal", levelTarget, Status::problem,
                          "No sound arrives. Check the cable, that the mixer's send is up, and the interface's gain."});
    } else {
        const float s = a.speechDb;
        Row row{"Level", db(s), levelTarget, Status::ok, std::nullopt};
        // At -9 dB the level is out of range but within the adjustable band, so the row becomes
        // adjust with the advice to lower by about 9 dB.
        if (!inRange(s)) {
            row.status = adjustable(s) ? Status::adjust : Status::problem;
            row.advice = levelRowAdvice(s, floatInput, a.clippingInput.has_value());
        }
        g.rows.push_back(row);
    }

    if (!a.clippingInput) {
        g.rows.push_back({"Clipping", "none", "none", Status::ok, std::nullopt});
    } else {
        // The same peak is a mere adjustment on a float input, where nothing is lost, and a
        // problem on other inputs.
        g.rows.push_back({"Clipping", "input " + std::to_string(*a.clippingInput) + (floatInput ? " over 0 dB" : ""),
                          "none", floatInput ? Status::adjust : Status::problem,
                          clippingAdvice(*a.clippingInput, floatInput)});
    }

    // Without a signal there is no speech to compare with the background, so the row is left out
    // instead of showing a meaningless distance.
    if (!noSignal) {
        const float snr = a.speechDb - a.noiseDb;
        Row row{"Speech over background", db(snr), "20 dB or more", Status::ok, std::nullopt};
        // Speech at -20 dB over a background of -35 dB gives 15 dB, which is adjust; below 12 dB
        // it is a problem.
        if (snr < 20) {
            row.status = snr >= 12 ? Status::adjust : Status::problem;
            row.advice = "The gaps between words are loud (" + db(a.noiseDb) +
                         "). Send only the speaker's and interpreter's microphones on this feed: no band, choir, room "
                         "microphones or playback. Then speak close to the microphone.";
        }
        g.rows.push_back(row);
    }

    if (!a.feedbackHz) {
        g.rows.push_back({"Feedback", "none", "none", Status::ok, std::nullopt});
    } else {
        const std::string hz = SoundCheckMath::frequencyText(*a.feedbackHz);
        g.rows.push_back({"Feedback", hz, "none", Status::problem,
                          "Feedback (howling) near " + hz +
                              ": a speaker is heard by a microphone. Lower that microphone or speaker at the sound "
                              "desk, point the speaker away from the microphone, or cut that frequency on the "
                              "mixer's equalizer."});
    }

    if (!a.humHz) {
        g.rows.push_back({"Hum", "none", "none", Status::ok, std::nullopt});
    } else {
        const std::string hz = std::to_string(*a.humHz);
        g.rows.push_back({"Hum", hz + " Hz", "none", Status::adjust,
                          hz +
                              " Hz hum: check the cable and grounding; a balanced (TRS or XLR) cable, or a ground-lift "
                              "on the mixer's output, usually removes it."});
    }

    // Built outside the condition because the search below needs the name too. With a single input
    // no row bears it, and the search moves on to the next name.
    const std::string inputName = "Input " + std::to_string(a.listenedInput);
    if (inputs >= 2) {
        if (a.silentFirstInput) {
            g.rows.push_back({inputName, "silent", "has sound", Status::problem,
                              "Captions listen to input " + std::to_string(a.listenedInput) +
                                  ", which is silent: move the feed there, or choose the input with sound under Audio "
                                  "Input."});
        } else {
            g.rows.push_back({inputName, "has sound", "has sound", Status::ok, std::nullopt});
        }
    }

    // The order of urgency, which differs from the order of the rows. If the level needs adjusting
    // and there is feedback as well, the feedback advice becomes the next step although the Level
    // row stands first.
    for (const std::string& name : {inputName, std::string("Feedback"), std::string("Clipping"), std::string("Level"),
                                    std::string("Speech over background"), std::string("Hum")}) {
        for (const Row& row : g.rows) {
            if (row.name != name || row.status == Status::ok) continue;
            if (row.advice) g.next = row.advice;
            break;
        }
        // Ends the search at the first name that gave advice; when no row needs attention, `next`
        // stays empty.
        if (g.next) break;
    }
    return g;
}

LevelAdvice levelAdvice(float speechDb, bool clipped) {
    if (clipped) return {"Clipping: lower the gain", Status::problem};
    // Must come before the correction is worked out: a silent input at -140 dB would otherwise be
    // told to raise by about 122 dB.
    if (speechDb < -60) return {"No signal", Status::problem};
    if (inRange(speechDb)) return {"In range", Status::ok};
    const Status status = adjustable(speechDb) ? Status::adjust : Status::problem;
    const std::string n = correction(speechDb);
    // The range is already excluded here, so being above -12 is enough to tell too loud from too
    // quiet. At -10 dB this gives "Lower about 8 dB".
    return {(speechDb > -12 ? "Lower about " : "Raise about ") + n + " dB", status};
}

}  // namespace cantavo::SoundGuide
