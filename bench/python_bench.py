"""Seconds for the Python module to code and decode a wave file's samples,
each the median of RUNS runs, in the calls library_bench times the C
library in (see there), in processor time: bench/python.sh sets the two
side by side.
Usage: python_bench.py WAVE RUNS"""

import array
import statistics
import sys
import time
import wave

import sorvel

CODE_CALL = 64000
DECODE_CALL = 8192


def median_seconds(runs, work):
    seconds = []
    for _ in range(runs):
        start = time.process_time()
        work()
        seconds.append(time.process_time() - start)
    return statistics.median(seconds)


def main():
    path, runs = sys.argv[1], int(sys.argv[2])
    with wave.open(path, "rb") as source:
        samples = array.array("h", source.readframes(source.getnframes()))
    if sys.byteorder == "big":
        samples.byteswap()
    whole = memoryview(samples)
    codes = sorvel.encode(samples)
    pieces = memoryview(codes)

    def code_calls():
        encoder = sorvel.Encoder()
        for at in range(0, len(whole), CODE_CALL):
            encoder.encode(whole[at:at + CODE_CALL])

    def decode_calls():
        decoder = sorvel.Decoder()
        for at in range(0, len(pieces), DECODE_CALL):
            decoder.decode(pieces[at:at + DECODE_CALL])

    print(f"code_calls {median_seconds(runs, code_calls):.6f}")
    print(f"code_whole {median_seconds(runs, lambda: sorvel.encode(whole)):.6f}")
    print(f"decode_calls {median_seconds(runs, decode_calls):.6f}")
    print(f"decode_whole {median_seconds(runs, lambda: sorvel.decode(pieces)):.6f}")


main()
