#!/usr/bin/env python3
"""breakout's page (breakout.html, built from examples/breakout.cpp with examples/breakout.qvr in
its file system as /breakout.qvr) replaying that Linux recording in headless Chromium.

    replay_test.py --page-dir DIR CASE     runs one case; exit status 0 when it passes
    replay_test.py --list                  prints the cases, one a line (CTest registers each)

Cases:
    same_frames  QUORVEL_REPLAY=/breakout.qvr in the module's environment: every frame's hash as
                 recorded on Linux, the same score, status 0.
"""

import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import page_test  # noqa: E402
import pagedriver  # noqa: E402
from page_test import expect  # noqa: E402

CASES = ["same_frames"]


def case_same_frames(page):
    state = page_test.wait_settled(page)
    expect(state["state"] == "ended", f"the program {state['state']}, it did not end", page)
    expect(state["exitStatus"] == 0,
           f"exit status {state['exitStatus']}, not 0: {state['stderr']!r}", page)
    expect("replay:" not in (state["stderr"] or ""), f"stderr: {state['stderr']!r}", page)
    expect("breakout: score 10" in state["stdout"], f"stdout: {state['stdout']!r}", page)
    print(f"same_frames: status 0, {state['stdout'].strip().splitlines()[-1]!r}")


def run(case, page_dir):
    with pagedriver.served_page(page_dir, "breakout.html") as (page, server):
        page.add_init_script(page_test.environment_script({"QUORVEL_REPLAY": "/breakout.qvr"}))
        page.navigate(server.url("breakout.html"))
        globals()["case_" + case](page)


def main():
    return page_test.case_main(__doc__, CASES, run, "breakout.html, .js and .wasm")


if __name__ == "__main__":
    sys.exit(main())
