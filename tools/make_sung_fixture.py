#!/usr/bin/python3
"""Makes a sung worship recording for the listener's tests and benchmarks: espeak-ng sings the lines
of a lyric file, a pitch per word at 60 % of its usual rate, over a band of sox (a held chord and a
noise bed). The band starts a second before the first line and plays on `--after` seconds past the
last one. With --band-only the band alone plays for that many seconds.

    make_sung_fixture.py LYRICS OUT.wav [--after SECONDS]
    make_sung_fixture.py --band-only SECONDS OUT.wav

The lyric file holds one lyric line a line; "#" starts a comment. The output is a 16 kHz mono 16-bit
WAV file with a 44-byte header. The same input gives the same output (sox's repeatable mode).
"""
import argparse
import os
import subprocess
import sys
import tempfile
import wave
from xml.sax.saxutils import escape

RATE = 16000
# Of espeak-ng's usual rate.
SUNG_RATE = 60
VOICE = "en-us+m3"
# The tune, each note a change of espeak-ng's pitch in percent: word k of line n is sung at
# MELODY[(k + 2n) % len].
MELODY = [-20, -10, 0, 10, 0, -10, 20, 10, 0, -10]
# Seconds of band before the first line and between lines.
LEAD = 1.0
BREATH = 0.4
# The band: a G major chord with its bass an octave down, and a pink noise bed, both well below
# the voice.
CHORD = ["sine", "98", "sine", "196", "sine", "247", "sine", "294"]
CHORD_GAIN = "0.05"
NOISE_GAIN = "0.02"


def run(args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def lyric_lines(path):
    with open(path, encoding="utf-8") as f:
        lines = [raw.split("#", 1)[0].split() for raw in f]
    return [words for words in lines if words]


def samples_of(path):
    with wave.open(path, "rb") as w:
        if w.getframerate() != RATE or w.getnchannels() != 1 or w.getsampwidth() != 2:
            sys.exit(f"{path}: not 16 kHz mono 16-bit")
        return w.readframes(w.getnframes())


def silence(seconds):
    return b"\0\0" * int(round(seconds * RATE))


def sung_line(folder, words, n):
    spoken = os.path.join(folder, f"line{n}.wav")
    sung = os.path.join(folder, f"sung{n}.wav")
    notes = " ".join(f'<prosody pitch="{MELODY[(k + 2 * n) % len(MELODY)]:+d}%">{escape(word)}</prosody>'
                     for k, word in enumerate(words))
    run(["espeak-ng", "-m", "-v", VOICE, "-w", spoken, f'<speak><prosody rate="{SUNG_RATE}%">{notes}</prosody></speak>'])
    # espeak-ng pads its speech with silence: trimmed, the line starts and ends where it is sung.
    run(["sox", "-R", spoken, "-r", str(RATE), "-c", "1", "-b", "16", "-e", "signed-integer", sung,
         "silence", "1", "0.01", "-50d", "reverse", "silence", "1", "0.01", "-50d", "reverse"])
    return samples_of(sung)


def band(folder, seconds):
    path = os.path.join(folder, "band.wav")
    chord = os.path.join(folder, "chord.wav")
    noise = os.path.join(folder, "noise.wav")
    common = ["-r", str(RATE), "-c", "1", "-b", "16", "-e", "signed-integer"]
    run(["sox", "-R", "-n"] + common + [chord, "synth", f"{seconds:.4f}"] + CHORD + ["vol", CHORD_GAIN])
    run(["sox", "-R", "-n"] + common + [noise, "synth", f"{seconds:.4f}", "pinknoise", "vol", NOISE_GAIN])
    run(["sox", "-R", "-m", chord, noise] + common + [path])
    return path


def write(path, frames):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("lyrics", nargs="?")
    parser.add_argument("out")
    parser.add_argument("--after", type=float, default=5.0)
    parser.add_argument("--band-only", type=float)
    args = parser.parse_intermixed_args()
    with tempfile.TemporaryDirectory() as folder:
        if args.band_only is not None:
            write(args.out, samples_of(band(folder, args.band_only)))
            return
        if args.lyrics is None:
            sys.exit("no lyric file")
        voice = bytearray(silence(LEAD))
        for n, words in enumerate(lyric_lines(args.lyrics)):
            voice += sung_line(folder, words, n)
            voice += silence(BREATH)
        voice += silence(args.after)
        sung = os.path.join(folder, "voice.wav")
        write(sung, bytes(voice))
        mixed = os.path.join(folder, "mixed.wav")
        seconds = len(voice) / 2 / RATE
        # Given volumes, sox -m adds the inputs as they are.
        run(["sox", "-R", "-m", "-v", "1", sung, "-v", "1", band(folder, seconds), "-b", "16", mixed])
        write(args.out, samples_of(mixed))


if __name__ == "__main__":
    main()
