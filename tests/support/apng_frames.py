#!/usr/bin/python3
"""Decodes an animated PNG (or GIF) with Pillow and writes every frame as it is shown.

    apng_frames.py FILE OUT

OUT receives each frame's RGB pixels, row after row, frame after frame. Standard output gets one
line: the frame count, the width, the height, then each frame's duration in milliseconds.
Run with Debian's /usr/bin/python3, which has python3-pil.
"""
import sys

from PIL import Image

image = Image.open(sys.argv[1])
durations = []
with open(sys.argv[2], "wb") as out:
    for index in range(getattr(image, "n_frames", 1)):
        image.seek(index)
        out.write(image.convert("RGB").tobytes())
        durations.append(str(int(image.info.get("duration", 0))))
print(image.n_frames, image.size[0], image.size[1], " ".join(durations))
