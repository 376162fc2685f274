#!/usr/bin/env python3
"""The real page from dist/web/, served on localhost and run in headless Chromium.

    page_test.py --page-dir DIR CASE     runs one case; exit status 0 when it passes
    page_test.py --list                  prints the cases, one a line (CTest registers each)
    page_test.py --page-dir DIR --run-page NAME.html
                                         runs any program linked into a page with src/shell.html
                                         until it ends: prints its standard output and exits with
                                         its status (1 when it aborts)
    page_test.py --page-dir DIR --scene-reference FILE scene
                                         the scene page (tests/scene) from DIR against the buffer
                                         this machine's build drew (FILE)

Cases:
    pixels               the canvas is 640 x 480 and shows exactly the circle; the title is Quorvel
    frames               frames keep being shown, and the picture stays exact
    quit                 the page's Close button pushes SDL_QUIT: the program ends with status 0
                         and shows no frame after the quit
    scene                the scene's buffer equals the reference byte for byte, and the canvas
                         shows exactly its colours
    fails.<name>         a failure provoked in the page (a video driver set in the module's
                         environment, memory exhausted): the error line on the page's standard
                         output, status 1, no frame
"""

import argparse
import base64
import math
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import pagedriver  # noqa: E402

WIDTH, HEIGHT = 640, 480
CENTER_X, CENTER_Y, RADIUS = 320, 240, 150
WHITE, BLACK = b"\xff\xff\xff", b"\x00\x00\x00"


def environment_script(environment):
    """Defines Module before the page does, so that its preRun sets the program's environment."""
    assignments = "".join(f"ENV[{name!r}] = {value!r};" for name, value in environment.items())
    return f"var Module = {{ preRun: [function () {{ {assignments} }}] }};"


# The browser refuses to grow the module's memory, and before main runs the heap is filled up
# and then only blocks of up to 512 KiB are handed back: about 1 MiB stays free, in pieces, while
# the 640 x 480 pixel buffer needs 1,228,800 bytes in one.
EXHAUSTED_MEMORY = r"""
WebAssembly.Memory.prototype.grow = function () {
  throw new RangeError('this page may not grow its memory');
};
var Module = { onRuntimeInitialized: function () {
  const taken = [];
  for (let size = 1 << 24; size >= 16;) {
    const p = Module._malloc(size);
    if (p) taken.push([p, size]); else size >>= 1;
  }
  for (const [p, size] of taken) if (size <= 512 * 1024) Module._free(p);
} };
"""

# Failures provoked in the page: the script that runs before the page's own, and the line the
# program must print.
FAILURES = {
    "unknown_video_driver": (
        environment_script({"SDL_VIDEODRIVER": "quorvel-no-such-driver"}),
        "Error in CSDL::Init : quorvel-no-such-driver not available",
    ),
    "dummy_video_driver": (  # a window, but no renderer with acceleration
        environment_script({"SDL_VIDEODRIVER": "dummy"}),
        "Error in CSDL::CreateRenderer : Couldn't find matching render driver",
    ),
    "out_of_memory": (
        EXHAUSTED_MEMORY,
        "Error in CScreen::CreateBuffer : Out of memory",
    ),
}


class Failure(Exception):
    """A case's promise does not hold."""


def expect(condition, message, page=None):
    if not condition:
        raise Failure(message + (f"\npage: {page.describe()}" if page else ""))


# The expected picture -----------------------------------------------------------------------


def circle_picture():
    """The canvas the program should show, built pixel by pixel: for every column x of one
    octant, from 0 to the diagonal, the highest y with x^2 + y^2 <= r^2, mirrored eight ways
    about the centre; white on black. RGB bytes, row by row."""
    picture = bytearray(BLACK * (WIDTH * HEIGHT))
    x = 0
    while True:
        y = math.isqrt(RADIUS * RADIUS - x * x)
        if x > y:
            break
        for dx, dy in ((x, y), (y, x)):
            for px, py in ((CENTER_X + dx, CENTER_Y + dy), (CENTER_X + dx, CENTER_Y - dy),
                           (CENTER_X - dx, CENTER_Y + dy), (CENTER_X - dx, CENTER_Y - dy)):
                i = (py * WIDTH + px) * 3
                picture[i : i + 3] = WHITE
        x += 1
    return bytes(picture)


def hex_colour(rgb):
    return "#" + rgb.hex()


def expect_circle(page, state, label):
    """The page's composited canvas equals the circle picture, every pixel."""
    canvas = state["canvas"]
    width, height, actual = page.screenshot(canvas["x"], canvas["y"], WIDTH, HEIGHT)
    expect((width, height) == (WIDTH, HEIGHT), f"{label}: the screenshot is {width} x {height}")
    expected = circle_picture()
    if actual == expected:
        return
    differing = [i for i in range(0, len(expected), 3) if actual[i : i + 3] != expected[i : i + 3]]
    first = differing[0]
    x, y = (first // 3) % WIDTH, (first // 3) // WIDTH
    saved = f"web-{label}-actual.png"
    pagedriver.write_png(saved, WIDTH, HEIGHT, actual)
    pagedriver.write_png(f"web-{label}-expected.png", WIDTH, HEIGHT, expected)
    raise Failure(
        f"{label}: {len(differing)} of {WIDTH * HEIGHT} pixels differ from the circle "
        f"(centre ({CENTER_X}, {CENTER_Y}), radius {RADIUS}, white on black); first at "
        f"({x}, {y}): expected {hex_colour(expected[first:first + 3])}, got "
        f"{hex_colour(actual[first:first + 3])}; the page as shown: {os.path.abspath(saved)}"
    )


def white_pixels(picture):
    return sum(1 for i in range(0, len(picture), 3) if picture[i : i + 3] == WHITE)


# Waiting on the page ------------------------------------------------------------------------

_RUNNING = "document.getElementById('status').dataset.state === 'running'"
_SETTLED = "['ended', 'aborted'].includes(document.getElementById('status').dataset.state)"


def wait_shown(page, frames):
    """Waits until the page has shown `frames` frames while running, or the program has ended;
    returns the page's state then."""
    page.wait_for(
        f"document.getElementById('status') && ((({_RUNNING}) && "
        f"window.__quorvelProbe.shown >= {frames}) || ({_SETTLED}))",
        f"{frames} frames shown",
    )
    state = page.state()
    expect(state["state"] == "running", f"the program is not running after {frames} frames", page)
    return state


def wait_settled(page):
    page.wait_for(f"document.getElementById('status') && ({_SETTLED})", "the program's end")
    return page.state()


# Cases --------------------------------------------------------------------------------------


def case_pixels(page):
    state = wait_shown(page, 3)
    canvas = state["canvas"]
    expect((canvas["width"], canvas["height"]) == (WIDTH, HEIGHT),
           f"canvas is {canvas['width']} x {canvas['height']}, not {WIDTH} x {HEIGHT}", page)
    expect((canvas["cssWidth"], canvas["cssHeight"]) == (WIDTH, HEIGHT),
           f"canvas is laid out at {canvas['cssWidth']} x {canvas['cssHeight']}", page)
    expect(state["title"] == "Quorvel", f"title is {state['title']!r}, not 'Quorvel'", page)
    expect_circle(page, state, "pixels")
    print(f"pixels: the {WIDTH} x {HEIGHT} canvas shows exactly the circle "
          f"({white_pixels(circle_picture())} white pixels), title {state['title']!r}")


def case_frames(page):
    first = wait_shown(page, 3)
    more = 60
    later = wait_shown(page, first["shown"] + more)
    expect_circle(page, later, "frames")
    print(f"frames: {later['shown'] - first['shown']} more frames shown "
          f"({later['draws'] - first['draws']} draws onto the canvas), picture still exact")


def case_quit(page):
    wait_shown(page, 3)
    button = page.evaluate(
        "(() => { const b = document.getElementById('close').getBoundingClientRect();"
        " return { x: b.left + b.width / 2, y: b.top + b.height / 2,"
        " disabled: document.getElementById('close').disabled }; })()")
    expect(not button["disabled"], "the Close button is disabled while the program runs", page)
    page.click(button["x"], button["y"])
    state = wait_settled(page)
    expect(state["state"] == "ended", f"the program {state['state']}, it did not end", page)
    expect(state["exitStatus"] == 0, f"exit status {state['exitStatus']}, not 0", page)
    expect(state["stdout"] == "", f"standard output {state['stdout']!r}, not empty", page)
    expect(state["drawsAtClose"] is not None, "the click never reached the Close button", page)
    expect(state["drawsAtEnd"] == state["drawsAtClose"],
           f"{state['drawsAtEnd'] - state['drawsAtClose']} frames drawn after the quit", page)
    canvas = state["canvas"]
    expect((canvas["width"], canvas["height"]) == (0, 0),
           f"the canvas is {canvas['width']} x {canvas['height']} after the end: SDL's window "
           "was not destroyed", page)
    print(f"quit: status 0 after {state['drawsAtClose']} frames, none after the quit, "
          "window destroyed")


def case_failure(page, name):
    _, line = FAILURES[name]
    state = wait_settled(page)
    expect(state["state"] == "ended", f"the program {state['state']}, it did not end", page)
    expect(state["exitStatus"] == 1, f"exit status {state['exitStatus']}, not 1", page)
    expect(state["stdout"] == line + "\n",
           f"standard output {state['stdout']!r}, not {line + chr(10)!r}", page)
    expect(state["draws"] == 0, f"{state['draws']} frames drawn before the failure", page)
    print(f"fails.{name}: {line!r} and status 1")


SCENE_WIDTH, SCENE_HEIGHT = 192, 144  # tests/scene/scene.h

# The scene's buffer as the page holds it: its bytes, base64-encoded.
SCENE_BUFFER = f"""
(() => {{
  const start = Module._quorvel_scene_pixels();
  const bytes = Module.HEAPU8.subarray(start, start + {SCENE_WIDTH * SCENE_HEIGHT * 4});
  let text = '';
  for (let i = 0; i < bytes.length; i += 8192) {{
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  }}
  return btoa(text);
}})()
"""


def first_difference(got, want, size, describe):
    """None when equal, else how many `size`-byte pixels differ and the first of them."""
    differing = [i for i in range(0, len(want), size) if got[i:i + size] != want[i:i + size]]
    if not differing:
        return None
    first = differing[0]
    x, y = (first // size) % SCENE_WIDTH, (first // size) // SCENE_WIDTH
    return (f"{len(differing)} of {SCENE_WIDTH * SCENE_HEIGHT} pixels differ; the first at "
            f"({x}, {y}): expected {describe(want[first:first + size])}, got "
            f"{describe(got[first:first + size])}")


def case_scene(page, reference):
    state = wait_shown(page, 3)
    canvas = state["canvas"]
    expect((canvas["width"], canvas["height"]) == (SCENE_WIDTH, SCENE_HEIGHT),
           f"canvas is {canvas['width']} x {canvas['height']}", page)
    with open(reference, "rb") as f:
        want = f.read()
    got = base64.b64decode(page.evaluate(SCENE_BUFFER))
    expect(len(got) == len(want), f"{len(got)} bytes in the buffer, {len(want)} in {reference}")
    argb = lambda p: "0x%02x%02x%02x%02x" % (p[3], p[2], p[1], p[0])  # noqa: E731
    difference = first_difference(got, want, 4, argb)
    expect(difference is None, f"the page's buffer differs from {reference}: {difference}")
    # What the window shows: each pixel's colour, its alpha not shown.
    shown = bytearray()
    for i in range(0, len(got), 4):
        shown += bytes((got[i + 2], got[i + 1], got[i]))
    width, height, actual = page.screenshot(canvas["x"], canvas["y"], SCENE_WIDTH, SCENE_HEIGHT)
    difference = first_difference(actual, bytes(shown), 3, lambda p: "#" + p.hex())
    if difference is not None:
        pagedriver.write_png("web-scene-actual.png", width, height, actual)
        pagedriver.write_png("web-scene-expected.png", SCENE_WIDTH, SCENE_HEIGHT, bytes(shown))
        raise Failure(f"the canvas does not show the buffer: {difference}; the page as shown: "
                      f"{os.path.abspath('web-scene-actual.png')}")
    print(f"scene: the {SCENE_WIDTH} x {SCENE_HEIGHT} buffer equals {reference} byte for byte, "
          "and the canvas shows exactly its colours")


CASES = ["pixels", "frames", "quit"] + [f"fails.{name}" for name in FAILURES]
OTHER_CASES = ["scene"]  # run with their own arguments, not listed for the program's page


def run(case, page_dir, scene_reference=None):
    setup = FAILURES[case[len("fails."):]][0] if case.startswith("fails.") else None
    name = "quorvel_scene.html" if case == "scene" else "quorvel.html"
    server = pagedriver.PageServer(page_dir, name)
    try:
        browser = pagedriver.Browser()
        try:
            page = pagedriver.Page(browser)
            if setup:
                page.add_init_script(setup)
            page.navigate(server.url(name))
            if case.startswith("fails."):
                case_failure(page, case[len("fails."):])
            elif case == "scene":
                case_scene(page, scene_reference)
            else:
                globals()["case_" + case](page)
        finally:
            browser.close()
    finally:
        server.close()


def run_page(page_dir, name):
    """The program of page `name` to its end: its standard output, and its exit status."""
    server = pagedriver.PageServer(page_dir, name)
    try:
        browser = pagedriver.Browser()
        try:
            page = pagedriver.Page(browser)
            page.navigate(server.url(name))
            state = wait_settled(page)
        finally:
            browser.close()
    finally:
        server.close()
    sys.stdout.write(state["stdout"] or "")
    sys.stderr.write(state["stderr"] or "")
    if state["state"] != "ended":
        print(f"{name}: {state['statusText']}", file=sys.stderr)
        return 1
    return state["exitStatus"]


def case_main(doc, cases, run, holds):
    """The command line of a page test whose cases need only the page's directory:
    --page-dir DIR CASE runs run(CASE, DIR), exit status 0 when it passes and 1 with the reason on
    standard error when it fails; --list prints the cases, one a line. `holds` says what DIR holds,
    for --help."""
    parser = argparse.ArgumentParser(description=doc,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--page-dir", help=f"the directory holding {holds}")
    parser.add_argument("--list", action="store_true", help="print the cases")
    parser.add_argument("case", nargs="?", choices=cases)
    args = parser.parse_args()
    if args.list:
        print("\n".join(cases))
        return 0
    if not args.case or not args.page_dir:
        parser.error("give --page-dir and a case")
    try:
        run(args.case, args.page_dir)
    except (Failure, pagedriver.DriverError) as error:
        print(f"FAIL {args.case}: {error}", file=sys.stderr)
        return 1
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--page-dir", help="the directory holding quorvel.html, .js and .wasm")
    parser.add_argument("--list", action="store_true", help="print the cases")
    parser.add_argument("--scene-reference", help="the buffer the scene must equal")
    parser.add_argument("--run-page", metavar="NAME", help="run the page's program to its end")
    parser.add_argument("case", nargs="?", choices=CASES + OTHER_CASES)
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    if args.run_page and args.page_dir:
        try:
            return run_page(args.page_dir, args.run_page)
        except pagedriver.DriverError as error:
            print(f"FAIL {args.run_page}: {error}", file=sys.stderr)
            return 1
    if not args.case or not args.page_dir:
        parser.error("give --page-dir and a case")
    if args.case == "scene" and not args.scene_reference:
        parser.error("the scene case needs --scene-reference")
    try:
        run(args.case, args.page_dir, args.scene_reference)
    except (Failure, pagedriver.DriverError) as error:
        print(f"FAIL {args.case}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
