#!/usr/bin/env python3
"""The audio page (audio.html, built from tests/web/audio_page.cpp) in headless Chromium.

    audio_test.py --page-dir DIR CASE     runs one case; exit status 0 when it passes
    audio_test.py --list                  prints the cases, one a line (CTest registers each)

Cases:
    default      audio.Init as the browser allows it: open, or unavailable with SDL's reason; the
                 program runs on either way, a click on the canvas (a user gesture) changes
                 nothing about that, and Close ends it with status 0. What the browser's Web Audio
                 context did (its state before and after the gesture, whether the device ever
                 pulled samples) is reported.
    no_driver    an audio driver that is not there (SDL_AUDIODRIVER in the module's
                 environment): unavailable with SDL's reason, the program runs on, status 0.
"""

import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import page_test  # noqa: E402
import pagedriver  # noqa: E402
from page_test import expect  # noqa: E402

CASES = ["default", "no_driver"]

# The Web Audio context SDL made, if any, and its state.
CONTEXT_STATE = ("(Module.SDL2 && Module.SDL2.audioContext) ? "
                 "Module.SDL2.audioContext.state : 'none'")


def init_line(page):
    """Waits for the program's line about audio.Init and returns it."""
    page.wait_for("document.getElementById('stdout') && "
                  "(document.getElementById('stdout').textContent.includes('audio: ') || "
                  f"({page_test._SETTLED}))",
                  "the audio line")
    lines = page.state()["stdout"].splitlines()
    expect(lines, "nothing on standard output", page)
    return lines[0]


def runs_on(page, frames):
    """The program keeps presenting frames: `frames` more are shown while it runs."""
    first = page_test.wait_shown(page, 1)
    page_test.wait_shown(page, first["shown"] + frames)


def close(page):
    button = page.evaluate(
        "(() => { const b = document.getElementById('close').getBoundingClientRect();"
        " return { x: b.left + b.width / 2, y: b.top + b.height / 2 }; })()")
    page.click(button["x"], button["y"])
    state = page_test.wait_settled(page)
    expect(state["state"] == "ended", f"the program {state['state']}, it did not end", page)
    expect(state["exitStatus"] == 0, f"exit status {state['exitStatus']}, not 0", page)
    return state


def case_default(page):
    line = init_line(page)
    opened = line.startswith("audio: open, ")
    expect(opened or (line.startswith("audio: unavailable: ") and
                      len(line) > len("audio: unavailable: ")),
           f"the first line is {line!r}", page)
    runs_on(page, 30)
    before = page.evaluate(CONTEXT_STATE)
    taken_before = "took its first buffer" in page.state()["stdout"]
    canvas = page.state()["canvas"]
    page.click(canvas["x"] + 10, canvas["y"] + 10)  # a user gesture
    runs_on(page, 30)
    after = page.evaluate(CONTEXT_STATE)
    if opened and after == "running":
        page.wait_for("document.getElementById('stdout').textContent"
                      ".includes('took its first buffer')", "the device's first buffer")
    taken_after = "took its first buffer" in page.state()["stdout"]
    state = close(page)
    print(f"default: {line!r}; Web Audio context {before!r} before a gesture "
          f"({'samples pulled' if taken_before else 'no samples pulled'}), {after!r} after it "
          f"({'samples pulled' if taken_after else 'no samples pulled'}); "
          f"status {state['exitStatus']}")
    print(state["stdout"].strip())


def case_no_driver(page):
    line = init_line(page)
    want = "audio: unavailable: Audio target 'quorvel-no-such-driver' not available"
    expect(line == want, f"the first line is {line!r}, not {want!r}", page)
    runs_on(page, 30)
    stdout = close(page)["stdout"]
    expect("took its first buffer" not in stdout, "a device took samples without a driver", page)
    print(f"no_driver: {line!r}, frames ran on, status 0")


def run(case, page_dir):
    with pagedriver.served_page(page_dir, "audio.html") as (page, server):
        if case == "no_driver":
            page.add_init_script(page_test.environment_script(
                {"SDL_AUDIODRIVER": "quorvel-no-such-driver"}))
        page.navigate(server.url("audio.html"))
        globals()["case_" + case](page)


def main():
    return page_test.case_main(__doc__, CASES, run, "audio.html, .js and .wasm")


if __name__ == "__main__":
    sys.exit(main())
