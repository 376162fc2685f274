#!/usr/bin/env python3
"""Frames per second and CPU use of the page from dist/web/ in headless Chromium.

    measure.py --page-dir DIR [--seconds S]

After a warm-up of 20 shown frames it counts, over S seconds (default 10), the draws onto the
page's canvas (one per frame the program presents) and the browser's animation frames that
showed a new picture, and the CPU time of each of Chromium's processes (DevTools'
SystemInfo.getProcessInfo) as a share of one core. Then it closes the program through the page's
Close button and reports its exit status.
"""

import argparse
import statistics
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import pagedriver  # noqa: E402
import page_test  # noqa: E402


def cpu_times(browser):
    """{(process type, pid): CPU seconds} of every Chromium process."""
    info = browser.send("SystemInfo.getProcessInfo")["processInfo"]
    return {(p["type"], p["id"]): p["cpuTime"] for p in info}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--page-dir", required=True)
    parser.add_argument("--seconds", type=float, default=10.0)
    args = parser.parse_args()

    server = pagedriver.PageServer(args.page_dir)
    browser = pagedriver.Browser()
    try:
        page = pagedriver.Page(browser)
        page.navigate(server.url("quorvel.html"))
        page_test.wait_shown(page, 20)

        before, cpu_before, wall_before = page.state(), cpu_times(browser), time.monotonic()
        time.sleep(args.seconds)
        after, cpu_after, wall_after = page.state(), cpu_times(browser), time.monotonic()
        times = page.evaluate(
            f"window.__quorvelProbe.drawTimes.filter(t => t > {before['now']} && "
            f"t <= {after['now']})")

        elapsed = (after["now"] - before["now"]) / 1000
        wall = wall_after - wall_before
        intervals = [b - a for a, b in zip(times, times[1:])]
        print(f"page:                 {server.url('quorvel.html')} in {pagedriver.find_chromium()}")
        print(f"interval:             {elapsed:.2f} s")
        print(f"frames presented:     {after['draws'] - before['draws']} "
              f"({(after['draws'] - before['draws']) / elapsed:.1f} per second)")
        print(f"frames shown:         {after['shown'] - before['shown']} "
              f"({(after['shown'] - before['shown']) / elapsed:.1f} per second)")
        if intervals:
            intervals.sort()
            p95 = intervals[min(len(intervals) - 1, int(len(intervals) * 0.95))]
            print(f"frame interval:       median {statistics.median(intervals):.1f} ms, "
                  f"95th percentile {p95:.1f} ms")
        total = 0.0
        for key in sorted(cpu_after):
            used = cpu_after[key] - cpu_before.get(key, 0.0)
            total += used
            name = f"{key[0]} {key[1]}:"
            print(f"CPU, {name:<40} {100 * used / wall:5.1f} % of one core")
        print(f"CPU, {'all processes:':<40} {100 * total / wall:5.1f} % of one core")

        button = page.evaluate(
            "(() => { const b = document.getElementById('close').getBoundingClientRect();"
            " return { x: b.left + b.width / 2, y: b.top + b.height / 2 }; })()")
        page.click(button["x"], button["y"])
        end = page_test.wait_settled(page)
        print(f"exit status:          {end['exitStatus']} ({end['statusText']})")
        return 0 if end["exitStatus"] == 0 else 1
    except (pagedriver.DriverError, page_test.Failure) as error:
        print(f"measure: {error}", file=sys.stderr)
        return 1
    finally:
        browser.close()
        server.close()


if __name__ == "__main__":
    sys.exit(main())
