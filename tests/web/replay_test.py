#!/usr/bin/env python3
"""breakout's page (breakout.html, built from examples/breakout.cpp with examples/breakout.qvr in
its file system as /breakout.qvr) replaying that Linux recording in headless Chromium.

    replay_test.py --page-dir DIR CASE     runs one case; exit status 0 when it passes
    replay_test.py --list                  prints the cases, one a line (CTest registers each)

Cases:
    same_frames  QUORVEL_REPLAY=/breakout.qvr in the module's environment: every frame's hash as
                 recorded on Linux, the same score, status 0.
"""

import argparse
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import page_test  # noqa: E402
import pagedriver  # noqa: E402
from page_test import Failure, expect  # noqa: E402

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
    server = pagedriver.PageServer(page_dir, "breakout.html")
    try:
        browser = pagedriver.Browser()
        try:
            page = pagedriver.Page(browser)
            page.add_init_script(page_test.environment_script({"QUORVEL_REPLAY": "/breakout.qvr"}))
            page.navigate(server.url("breakout.html"))
            globals()["case_" + case](page)
        finally:
            browser.close()
    finally:
        server.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--page-dir", help="the directory holding breakout.html, .js and .wasm")
    parser.add_argument("--list", action="store_true", help="print the cases")
    parser.add_argument("case", nargs="?", choices=CASES)
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    if not args.case or not args.page_dir:
        parser.error("give --page-dir and a case")
    try:
        run(args.case, args.page_dir)
    except (Failure, pagedriver.DriverError) as error:
        print(f"FAIL {args.case}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
