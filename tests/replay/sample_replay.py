#!/usr/bin/env python3
"""The replay mode's main command end to end with this computer's engines: the sample recording
(English LibriVox speech) replayed from English to Spanish twice. Checks that both runs give the
same lines, that a strict SRT reader takes the subtitles and that the captions are Spanish, and
prints the word error rate of the recognised English against the LibriVox transcription.

    sample_replay.py <cantavo program> <sample.wav> <sample.txt> <output folder>
"""
import json
import pathlib
import re
import shutil
import subprocess
import sys

import srt

SPANISH = {"el", "la", "los", "las", "de", "del", "que", "y", "en", "un", "una", "es", "no", "para", "por", "con",
           "su", "era", "más", "hombre", "joven", "él", "lo", "se", "al", "había", "estar", "ser", "como", "mal"}
ENGLISH = {"the", "and", "of", "to", "he", "was", "is", "not", "had", "have", "been", "his", "might", "more", "than",
           "man", "young", "for", "much", "there", "be", "in"}


def words(text):
    return re.findall(r"[^\W\d_]+", text.lower())


def word_errors(reference, hypothesis):
    row = list(range(len(hypothesis) + 1))
    for i in range(1, len(reference) + 1):
        diagonal, row[0] = row[0], i
        for j in range(1, len(hypothesis) + 1):
            above = row[j]
            row[j] = min(row[j] + 1, row[j - 1] + 1, diagonal + (reference[i - 1] != hypothesis[j - 1]))
            diagonal = above
    return row[-1]


def replay(program, sample, out, *extra):
    result = subprocess.run([program, "--replay", str(sample), "--from", "en", "--to", "es", "--out", str(out), *extra],
                            capture_output=True, text=True, timeout=900)
    sys.stderr.write(result.stderr)
    if result.returncode != 0:
        sys.exit("the replay failed with status %d" % result.returncode)
    return result.stdout, result.stderr


def main():
    program, sample, reference, out = sys.argv[1:5]
    sample, out = pathlib.Path(sample), pathlib.Path(out)
    shutil.rmtree(out, ignore_errors=True)
    summary, _ = replay(program, sample, out)
    print(summary, end="")
    stem = out / (sample.stem + " es")
    first = (stem.parent / (stem.name + ".replay.txt")).read_text(encoding="utf-8")
    # The second run is given a sermon prep naming a passage: it reaches the pipeline and says so.
    prep = out / "prep.json"
    prep.write_text(json.dumps({"notes": "", "scriptureKorean": "",
                                "scriptureEnglish": "John 3:16\n16 For God so loved the world, that he gave his "
                                                    "one and only Son, that whoever believes in him should not "
                                                    "perish, but have eternal life."}), encoding="utf-8")
    summary, progress = replay(program, sample, out, "--prep", str(prep))
    if "Sermon prep: " not in progress:
        sys.exit("the sermon prep given with --prep was not used")
    second = (stem.parent / (stem.name + ".replay.txt")).read_text(encoding="utf-8")
    if first != second:
        sys.exit("two runs gave different lines:\n" + first + "\n---\n" + second)
    if "compare: diff" not in summary:
        sys.exit("the second run printed no compare line")

    cues = list(srt.parse((stem.parent / (stem.name + ".srt")).read_text(encoding="utf-8")))
    if not cues:
        sys.exit("the SRT file holds no cues")
    caption = " ".join(cue.content for cue in cues)
    if "*" in caption:
        sys.exit("a caption keeps Apertium's unknown-word mark: " + caption)
    spanish = sum(w in SPANISH for w in words(caption))
    english = sum(w in ENGLISH for w in words(caption))
    print("captions: %d cues, %d Spanish and %d English function words" % (len(cues), spanish, english))
    print("  " + caption)
    if spanish < 5 or spanish <= 2 * english:
        sys.exit("the captions do not read as Spanish")

    heard = []
    for line in first.splitlines():
        match = re.match(r"^\[[0-9:.]+\] (.*) \u21D2 ", line)
        if match:
            heard.extend(words(match.group(1)))
    expected = words(pathlib.Path(reference).read_text())
    errors = word_errors(expected, heard)
    rate = errors / max(len(expected), 1)
    print("word error rate of the English lines: %.1f%% (%d errors in %d words)" % (100 * rate, errors, len(expected)))
    if rate > 0.6:
        sys.exit("recognition fell apart")


if __name__ == "__main__":
    main()
