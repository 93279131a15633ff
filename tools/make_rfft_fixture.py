#!/usr/bin/python3
"""Writes tests/fixtures/checks/rfft-frames.json: a few 1,024-sample frames at 16 kHz with numpy's
view of them, for checking the feedback detector's transform and its dB scale.

Each frame holds its float32 samples, the plain rfft of the samples (real and imaginary parts of
bins 0..512), and the level of every bin 0..511 as the detector reads it: the frame times the
periodic Hann window, bin power = (2·|rfft|)², and 10·log10(max(power, 1e-20)) − 20·log10(512).

Run once; the output is committed. Needs python3-numpy.
"""
import json
import os
import sys

import numpy as np

N = 1024
RATE = 16000.0
OFFSET_DB = 54.185402


def frames():
    n = np.arange(N)
    rng = np.random.default_rng(20261217)
    yield "full-scale sine centred on bin 64", np.sin(2 * np.pi * 64 * n / N)
    yield "off-bin sine in noise", 0.1 * np.sin(2 * np.pi * 1234.5 * n / RATE + 0.3) + 0.01 * rng.standard_normal(N)
    yield "two tones and quiet noise", (0.3 * np.sin(2 * np.pi * 500 * n / RATE)
                                        + 0.05 * np.sin(2 * np.pi * 3100 * n / RATE + 1.0)
                                        + 0.003 * rng.standard_normal(N))


def number(v):
    return float("%.9g" % v)


def main():
    out_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "tests", "fixtures", "checks", "rfft-frames.json")
    window = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(N) / N)
    result = []
    for name, signal in frames():
        x = signal.astype(np.float32)
        plain = np.fft.rfft(x.astype(np.float64))
        windowed = np.fft.rfft(x.astype(np.float64) * window)
        power = 4.0 * np.abs(windowed[: N // 2]) ** 2
        db = 10 * np.log10(np.maximum(power, 1e-20)) - OFFSET_DB
        result.append({
            "name": name,
            "samples": [float(v) for v in x],  # exact float32 values
            "rfftReal": [number(v) for v in plain.real],
            "rfftImag": [number(v) for v in plain.imag],
            "db": [round(float(v), 5) for v in db],
        })
    with open(out_path, "w") as f:
        json.dump({"size": N, "frames": result}, f, separators=(",", ":"))
        f.write("\n")


if __name__ == "__main__":
    main()
