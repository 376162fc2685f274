#!/usr/bin/env python3
"""The save page (save.html, built from tests/web/save_page.cpp) in headless Chromium: a save in
sys.GetPrefPath() survives reloading the page.

    save_test.py --page-dir DIR     exit status 0 when it passes

The first visit finds no save and saves one (a counter in a text file, a PNG); once the page has
stored it in IndexedDB, the page is loaded afresh in the same browser, finds both as they were
saved and saves the next; a third visit finds that one. Each visit ends with the Close button
and exit status 0.
"""

import argparse
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import page_test  # noqa: E402
import pagedriver  # noqa: E402
from page_test import Failure, expect  # noqa: E402


def visit(page, url, visits):
    """Loads the page; checks what it found of `visits` earlier visits, waits for its save to
    be stored, and closes it."""
    page.navigate(url)
    page.wait_for("document.getElementById('stdout') && "
                  "(/saved: |save failed|no directory/.test("
                  "document.getElementById('stdout').textContent) || "
                  f"({page_test._SETTLED}))",
                  "the save lines")
    lines = page.state()["stdout"].splitlines()
    if visits == 0:
        found = "save: visits 0, picture none"
    else:
        found = f"save: visits {visits}, picture {4 + visits}x3 0xff{10 * visits:02x}141e"
    expect(lines[:2] == [found, f"saved: visits {visits + 1}"],
           f"visit {visits + 1} printed {lines!r}, expected {found!r} and its save", page)
    # Stored in IndexedDB by an Update after the save.
    page.wait_for("Module.quorvelStores >= 1", "the save stored in IndexedDB")
    button = page.evaluate(
        "(() => { const b = document.getElementById('close').getBoundingClientRect();"
        " return { x: b.left + b.width / 2, y: b.top + b.height / 2 }; })()")
    page.click(button["x"], button["y"])
    state = page_test.wait_settled(page)
    expect(state["state"] == "ended" and state["exitStatus"] == 0,
           f"visit {visits + 1} {state['state']} with status {state['exitStatus']}", page)
    return lines[0]


def run(page_dir):
    with pagedriver.served_page(page_dir, "save.html") as (page, server):
        for visits in range(3):
            print(visit(page, server.url("save.html"), visits))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--page-dir", required=True, help="the directory holding save.html")
    args = parser.parse_args()
    try:
        run(args.page_dir)
    except (Failure, pagedriver.DriverError) as error:
        print(f"FAIL: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
