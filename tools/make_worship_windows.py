#!/usr/bin/python3
"""Writes the heard windows of the song follower's service fixtures: for every folder under
tests/fixtures/worship/following/ it reads plan.json (the plan's JSON form) and sung.txt (what was
sung, said or played, and when) and writes windows.jsonl in the form of the session folder's
windows file, as the worship listener would have decoded the service.

The listener decodes the last five seconds of audio once per second: a window ends at every whole
second from 5 on, and its text becomes known half a second later. A sung or spoken line's words are
spread evenly over its time; a window's text in a language is the words of that language whose
time falls inside the window. A language nobody sang in decodes to nothing, with a poor log
probability.

sung.txt, one event a line ("#" starts a comment):
    <start> <end> sing <song> <line> <ko|en|both>   a planned line (expanded line index)
    <start> <end> say ko|en <words...>               speech, or singing of no planned line
    glitch <window end> ko|en <words...>             one window's decode in that language, misheard
    end <seconds>                                    the last window ends here

Run after editing a case; the output is committed.
"""
import json
import os
import sys

SPAN = 5.0
DELAY = 0.5
SURE = -0.35
POOR = -1.6


def expanded_lines(plan):
    out = []
    for song in plan["songs"]:
        lines = []
        for label in song["order"]:
            section = next((s for s in song["sections"] if s["name"] == label), None)
            if section is not None:
                lines.extend(section["pairs"])
        out.append(lines)
    return out


def timed_words(start, end, text):
    words = text.split()
    step = (end - start) / max(1, len(words))
    return [(start + (k + 0.5) * step, w) for k, w in enumerate(words)]


def read_case(folder):
    with open(os.path.join(folder, "plan.json"), encoding="utf-8") as f:
        lines = expanded_lines(json.load(f))
    words = {"ko": [], "en": []}
    glitches = {}
    last = None
    with open(os.path.join(folder, "sung.txt"), encoding="utf-8") as f:
        for raw in f:
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if parts[0] == "end":
                last = float(parts[1])
            elif parts[0] == "glitch":
                glitches[(float(parts[1]), parts[2])] = " ".join(parts[3:])
            elif parts[2] == "sing":
                start, end = float(parts[0]), float(parts[1])
                pair = lines[int(parts[3])][int(parts[4])]
                languages = ["ko", "en"] if parts[5] == "both" else [parts[5]]
                for language in languages:
                    text = pair.get("korean" if language == "ko" else "english", "")
                    words[language].extend(timed_words(start, end, text))
            elif parts[2] == "say":
                words[parts[3]].extend(timed_words(float(parts[0]), float(parts[1]), " ".join(parts[4:])))
            else:
                sys.exit(f"{folder}: cannot read {raw!r}")
    if last is None:
        sys.exit(f"{folder}: no end line")
    return words, glitches, last


def windows(words, glitches, last):
    end = SPAN
    while end <= last:
        texts = {}
        for language in ("ko", "en"):
            heard = [w for t, w in sorted(words[language]) if end - SPAN < t <= end]
            texts[language] = glitches.get((end, language), " ".join(heard))
        yield {
            "en": texts["en"],
            "en_lp": SURE if texts["en"] else POOR,
            "known": end + DELAY,
            "ko": texts["ko"],
            "ko_lp": SURE if texts["ko"] else POOR,
            "t": end,
        }
        end += 1.0


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "worship", "following")
    for name in sorted(os.listdir(root)):
        folder = os.path.join(root, name)
        if not os.path.isfile(os.path.join(folder, "sung.txt")):
            continue
        words, glitches, last = read_case(folder)
        with open(os.path.join(folder, "windows.jsonl"), "w", encoding="utf-8", newline="\n") as out:
            for window in windows(words, glitches, last):
                out.write(json.dumps(window, ensure_ascii=False, sort_keys=True, separators=(",", ":")) + "\n")


if __name__ == "__main__":
    main()
