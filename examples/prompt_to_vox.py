"""A text-to-speech prompt as a VOX file for a voice board.

The prompt is a 16-bit mono wave file at the board's rate, for instance
    espeak-ng -w speech.wav "Thank you for calling." && sox speech.wav -r 8000 prompt.wav
Usage, with the Python of the virtual environment that sorvel is installed in:
    venv/bin/python examples/prompt_to_vox.py prompt.wav prompt.vox
"""
import sys
import wave

import sorvel

source, target = sys.argv[1], sys.argv[2]
with wave.open(source, "rb") as prompt:
    if prompt.getsampwidth() != 2 or prompt.getnchannels() != 1:
        sys.exit(f"{source}: not a 16-bit mono wave file")
    rate = prompt.getframerate()
    samples = prompt.readframes(prompt.getnframes())  # little-endian 16-bit samples

codes = sorvel.encode(samples)  # predictor 0, step index 16, as Sorvel starts
with open(target, "wb") as vox:
    vox.write(codes[: len(samples) // 4])  # like Sorvel, leave out an odd last sample
print(f"{target}: {len(samples) // 2} samples, to be played at {rate} samples per second")
