#!/usr/bin/python3
# The log-mel spectrogram of one 30-second window in numpy's FFT form: the reference the engine's
# direct DFT is checked and timed against. Reads little-endian 32-bit float samples at 16 kHz and
# writes the 80 x 3000 result (mel-major, 32-bit floats); with --time N it also prints the best of N
# runs in milliseconds.
#
#   /usr/bin/python3 tools/logmel-reference.py <samples.f32> <out.f32> [--time N]
import sys
import time

import numpy as np

RATE, WINDOW, HOP, SIZE, MELS, FRAMES = 16000, 480000, 160, 400, 80, 3000


def hz_to_mel(hz):
    hz = np.asarray(hz, dtype=np.float64)
    return np.where(hz < 1000, hz / (200 / 3), 15 + np.log(np.maximum(hz, 1e-9) / 1000) / (np.log(6.4) / 27))


def mel_to_hz(mel):
    mel = np.asarray(mel, dtype=np.float64)
    return np.where(mel < 15, mel * (200 / 3), 1000 * np.exp((mel - 15) * (np.log(6.4) / 27)))


def filter_bank():
    points = mel_to_hz(np.linspace(0, hz_to_mel(RATE / 2), MELS + 2))
    bins = np.arange(SIZE // 2 + 1) * RATE / SIZE
    low, centre, high = points[:-2, None], points[1:-1, None], points[2:, None]
    rising = (bins[None, :] - low) / (centre - low)
    falling = (high - bins[None, :]) / (high - centre)
    return np.maximum(0, np.minimum(rising, falling)) * (2 / (high - low))


def spectrogram(samples, bank, window):
    padded = np.zeros(WINDOW, dtype=np.float64)
    padded[: min(len(samples), WINDOW)] = samples[:WINDOW]
    framed = np.pad(padded, SIZE // 2, mode='reflect')
    frames = np.lib.stride_tricks.sliding_window_view(framed, SIZE)[::HOP][:FRAMES]
    power = np.abs(np.fft.rfft(frames * window, axis=1)) ** 2
    logs = np.log10(np.maximum(bank @ power.T, 1e-10))
    return (np.maximum(logs, logs.max() - 8) + 4) / 4


def main():
    source, target = sys.argv[1:3]
    samples = np.fromfile(source, dtype='<f4').astype(np.float64)
    bank = filter_bank()
    window = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(SIZE) / SIZE)
    result = spectrogram(samples, bank, window)
    result.astype('<f4').tofile(target)
    if len(sys.argv) > 4 and sys.argv[3] == '--time':
        runs = []
        for _ in range(int(sys.argv[4])):
            began = time.perf_counter()
            spectrogram(samples, bank, window)
            runs.append((time.perf_counter() - began) * 1000)
        print(f'{min(runs):.3f}')


if __name__ == '__main__':
    main()
