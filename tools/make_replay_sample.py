#!/usr/bin/env python3
"""Makes the sample recording of replay mode: Debian's public-domain LibriVox utterances
(pocketsphinx-testdata, 16 kHz mono WAV) one after another with silence between them, and the
reference transcription of what is said, one utterance a line.

    make_replay_sample.py --out sample.wav --transcript sample.txt [--count N] [--silence S] [--repeat R]
"""
import argparse
import pathlib
import sys
import wave

FOLDER = pathlib.Path("/usr/share/pocketsphinx/test/data/librivox")


def utterances():
    try:
        lines = (FOLDER / "transcription").read_text().splitlines()
    except OSError:
        sys.exit("The LibriVox utterances are missing: install the Debian package pocketsphinx-testdata.")
    for line in lines:
        if "(" not in line:
            continue
        words, _, rest = line.rpartition("(")
        ident = rest.rstrip(")").strip()
        text = " ".join(w for w in words.split() if w not in ("<s>", "</s>"))
        yield ident, text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--transcript", required=True)
    parser.add_argument("--count", type=int, default=0, help="utterances to use (0: all)")
    parser.add_argument("--silence", type=float, default=1.5, help="seconds between utterances")
    parser.add_argument("--repeat", type=int, default=1, help="how many times the whole sequence plays")
    args = parser.parse_args()

    chosen = list(utterances())
    if args.count:
        chosen = chosen[: args.count]
    rate = 16000
    silence = b"\0\0" * int(args.silence * rate)
    frames = []
    texts = []
    for _ in range(args.repeat):
        for ident, text in chosen:
            with wave.open(str(FOLDER / (ident + ".wav")), "rb") as w:
                if w.getframerate() != rate or w.getnchannels() != 1 or w.getsampwidth() != 2:
                    sys.exit(ident + ".wav is not 16 kHz mono 16-bit")
                frames.append(silence)
                frames.append(w.readframes(w.getnframes()))
                texts.append(text)
    frames.append(silence)

    out = pathlib.Path(args.out)
    out.parent.mkdir(parents=True, exist_ok=True)
    temporary = out.with_name("." + out.name + ".tmp")
    with wave.open(str(temporary), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(frames))
    temporary.replace(out)
    pathlib.Path(args.transcript).write_text("\n".join(texts) + "\n")


if __name__ == "__main__":
    main()
