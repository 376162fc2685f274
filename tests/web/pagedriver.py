"""Drives the real page in headless Chromium: a static file server on localhost, a browser on the
DevTools protocol over --remote-debugging-pipe, a probe that counts the frames the page draws,
and PNG reading and writing for screenshots. Python's standard library only."""

import base64
import contextlib
import fcntl
import functools
import http.server
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib


class DriverError(Exception):
    """The browser or the page did not do what the driver asked for."""


# The static file server ---------------------------------------------------------------------


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    """Python's own static file handler, as `python3 -m http.server` serves, without the log."""

    def log_message(self, format, *args):
        pass


class PageServer:
    """Serves `directory`, which holds `page`, on 127.0.0.1 at a free port until close()."""

    def __init__(self, directory, page="quorvel.html"):
        if not os.path.isfile(os.path.join(directory, page)):
            raise DriverError(f"no {page} in {directory}: build it with scripts/web.sh build")
        handler = functools.partial(_QuietHandler, directory=directory)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, name):
        return f"http://127.0.0.1:{self.httpd.server_address[1]}/{name}"

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


# The browser --------------------------------------------------------------------------------


# Runs the browser with the two descriptors given first on its fd 3 and 4, the originals closed.
_AT_3_AND_4 = (
    "import os, sys; r, w = int(sys.argv[1]), int(sys.argv[2]); os.dup2(r, 3); os.dup2(w, 4);"
    " os.close(r); os.close(w); os.execv(sys.argv[3], sys.argv[3:])"
)


def _move_above(fd, lowest):
    moved = fcntl.fcntl(fd, fcntl.F_DUPFD, lowest)
    os.close(fd)
    return moved


def find_chromium():
    """The browser to run: $QUORVEL_CHROMIUM if set, else chromium (or a namesake) on PATH."""
    wanted = os.environ.get("QUORVEL_CHROMIUM")
    names = [wanted] if wanted else ["chromium", "chromium-browser", "google-chrome"]
    for name in names:
        path = shutil.which(name)
        if path:
            return path
    raise DriverError(f"no browser found (tried {', '.join(names)}); set QUORVEL_CHROMIUM")


class Browser:
    """Headless Chromium with a new, empty profile, spoken to over the DevTools pipe (the browser
    reads commands on its fd 3 and answers on fd 4, each message JSON ended by a NUL byte)."""

    def __init__(self, chromium=None):
        self.workdir = tempfile.mkdtemp(prefix="quorvel-chromium-")
        profile = os.path.join(self.workdir, "profile")
        os.mkdir(profile)
        args = [
            chromium or find_chromium(),
            "--headless=new",
            "--disable-gpu",
            "--disable-quic",
            "--no-first-run",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--no-default-browser-check",
            "--mute-audio",
            # No GPU here: WebGL runs on SwiftShader, which Chromium wants opted into by name.
            "--enable-unsafe-swiftshader",
            "--force-color-profile=srgb",
            "--force-device-scale-factor=1",
            "--user-data-dir=" + profile,
            "--remote-debugging-pipe",
        ]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium's sandbox refuses to start as root
        args.append("about:blank")

        commands_read, commands_write = os.pipe()
        answers_read, answers_write = os.pipe()
        # The browser's ends, moved above 4 so that putting them at 3 and 4 cannot clash.
        commands_read = _move_above(commands_read, 5)
        answers_write = _move_above(answers_write, 5)
        self.log_path = os.path.join(self.workdir, "chromium.log")
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                [sys.executable, "-c", _AT_3_AND_4, str(commands_read), str(answers_write)] + args,
                pass_fds=(commands_read, answers_write),
                stdin=subprocess.DEVNULL,
                stdout=log,
                stderr=log,
                start_new_session=True,
            )
        os.close(commands_read)
        os.close(answers_write)
        self._commands = commands_write
        self._answers = answers_read

        self._lock = threading.Condition()
        self._responses = {}
        self.events = []
        self._next_id = 0
        self._ended = False
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        pending = bytearray()
        while True:
            chunk = os.read(self._answers, 1 << 16)
            if not chunk:
                break
            pending += chunk
            while True:
                end = pending.find(b"\0")
                if end < 0:
                    break
                message = json.loads(pending[:end])
                del pending[: end + 1]
                with self._lock:
                    if "id" in message:
                        self._responses[message["id"]] = message
                    else:
                        self.events.append(message)
                    self._lock.notify_all()
        with self._lock:
            self._ended = True
            self._lock.notify_all()

    def events_of(self, session):
        """The events received so far for one session, oldest first."""
        with self._lock:
            return [e for e in self.events if e.get("sessionId") == session]

    def log_tail(self, lines=20):
        """The end of the browser's own log, without its complaints about a missing D-Bus."""
        try:
            with open(self.log_path, errors="replace") as log:
                kept = [line for line in log if ":ERROR:dbus/" not in line]
        except OSError:
            return ""
        return "".join(kept[-lines:])

    def send(self, method, params=None, session=None, timeout=30):
        """Sends one command and returns its result; a protocol error raises DriverError."""
        with self._lock:
            self._next_id += 1
            ident = self._next_id
        message = {"id": ident, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        data = json.dumps(message).encode() + b"\0"
        try:
            while data:
                data = data[os.write(self._commands, data) :]
        except BrokenPipeError:
            raise DriverError(f"{method}: the browser has gone\n{self.log_tail()}") from None
        deadline = time.monotonic() + timeout
        with self._lock:
            while ident not in self._responses:
                left = deadline - time.monotonic()
                if self._ended or left <= 0:
                    why = "the browser has gone" if self._ended else f"no answer in {timeout} s"
                    raise DriverError(f"{method}: {why}\n{self.log_tail()}")
                self._lock.wait(left)
            response = self._responses.pop(ident)
        if "error" in response:
            raise DriverError(f"{method}: {response['error']}")
        return response["result"]

    def close(self):
        try:
            self.send("Browser.close", timeout=10)
        except DriverError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, 9)  # the browser's own process group, started above
            self.process.wait()
        os.close(self._commands)
        self._reader.join(timeout=5)
        os.close(self._answers)
        shutil.rmtree(self.workdir, ignore_errors=True)


# The probe, run in the page before any of its own scripts -------------------------------------

# Counts what reaches the page's canvas (#canvas): `draws` are draw calls onto its visible
# drawing buffer (WebGL draws with no framebuffer bound, or 2D image puts and draws), and
# `shown` counts the browser's animation frames that found new draws since the previous one,
# that is frames the page actually showed. It also notes the draw count when the Close button
# is clicked (before the page's own handler runs) and when the program's state leaves running.
PROBE = r"""
(() => {
  const probe = { draws: 0, drawTimes: [], shown: 0, drawsAtClose: null, drawsAtEnd: null };
  window.__quorvelProbe = probe;
  const onPageCanvas = (canvas) => canvas instanceof HTMLCanvasElement && canvas.id === 'canvas';
  const counted = (original, isVisible) => function (...args) {
    if (onPageCanvas(this.canvas) && isVisible(this)) {
      probe.draws += 1;
      probe.drawTimes.push(performance.now());
    }
    return original.apply(this, args);
  };
  const noFramebuffer = (gl) => gl.getParameter(gl.FRAMEBUFFER_BINDING) === null;
  for (const type of [window.WebGLRenderingContext, window.WebGL2RenderingContext]) {
    if (!type) continue;
    for (const name of ['drawArrays', 'drawElements']) {
      type.prototype[name] = counted(type.prototype[name], noFramebuffer);
    }
  }
  for (const name of ['putImageData', 'drawImage']) {
    const proto = CanvasRenderingContext2D.prototype;
    proto[name] = counted(proto[name], () => true);
  }
  let seen = 0;
  const frame = () => {
    if (probe.draws !== seen) {
      probe.shown += 1;
      seen = probe.draws;
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  document.addEventListener('click', (event) => {
    if (event.target instanceof Element && event.target.id === 'close') {
      probe.drawsAtClose = probe.draws;
    }
  }, true);
  new MutationObserver(() => {
    const status = document.getElementById('status');
    if (probe.drawsAtEnd === null && status && status.dataset.state !== 'loading' &&
        status.dataset.state !== 'running') {
      probe.drawsAtEnd = probe.draws;
    }
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-state'] });
})();
"""

# What the page shows, in one object.
STATE = r"""
(() => {
  const status = document.getElementById('status');
  const canvas = document.getElementById('canvas');
  const probe = window.__quorvelProbe || {};
  const text = (id) => { const e = document.getElementById(id); return e ? e.textContent : null; };
  const box = canvas ? canvas.getBoundingClientRect() : null;
  return {
    state: status ? status.dataset.state : null,
    statusText: status ? status.textContent : null,
    exitStatus: status && status.dataset.exitStatus !== undefined
        ? Number(status.dataset.exitStatus) : null,
    title: document.title,
    stdout: text('stdout'),
    stderr: text('stderr'),
    canvas: canvas ? { width: canvas.width, height: canvas.height, x: box.left, y: box.top,
                       cssWidth: box.width, cssHeight: box.height } : null,
    now: performance.now(), draws: probe.draws, shown: probe.shown,
    drawsAtClose: probe.drawsAtClose, drawsAtEnd: probe.drawsAtEnd,
  };
})()
"""


class Page:
    """One tab of the browser, at scale 1, with the probe installed before anything loads."""

    def __init__(self, browser):
        self.browser = browser
        target = browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = browser.send(
            "Target.attachToTarget", {"targetId": target, "flatten": True}
        )["sessionId"]
        self.call("Page.enable")
        self.call("Runtime.enable")
        self.call(
            "Emulation.setDeviceMetricsOverride",
            {"width": 1000, "height": 800, "deviceScaleFactor": 1, "mobile": False},
        )
        self.add_init_script(PROBE)

    def call(self, method, params=None, timeout=30):
        return self.browser.send(method, params, session=self.session, timeout=timeout)

    def add_init_script(self, source):
        """Runs `source` in every document this tab loads, before the document's own scripts."""
        self.call("Page.addScriptToEvaluateOnNewDocument", {"source": source})

    def navigate(self, url):
        result = self.call("Page.navigate", {"url": url})
        if result.get("errorText"):
            raise DriverError(f"loading {url}: {result['errorText']}")

    def evaluate(self, expression, timeout=30):
        """The value of a JavaScript expression in the page; a promise is awaited."""
        result = self.call(
            "Runtime.evaluate",
            {"expression": expression, "returnByValue": True, "awaitPromise": True},
            timeout=timeout,
        )
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise DriverError(f"in the page: {text}")
        return result["result"].get("value")

    def state(self):
        return self.evaluate(STATE)

    def wait_for(self, condition, what, timeout=60):
        """Waits in the page until the JavaScript expression `condition` is truthy and returns
        its value. `timeout` only guards against a hang; nothing is asserted about speed."""
        script = f"""
            new Promise((resolve, reject) => {{
              const deadline = performance.now() + {timeout * 1000};
              const poll = () => {{
                const value = ({condition});
                if (value) resolve(value);
                else if (performance.now() > deadline) reject(new Error('timed out'));
                else setTimeout(poll, 10);
              }};
              poll();
            }})"""
        try:
            return self.evaluate(script, timeout=timeout + 15)
        except DriverError as error:
            raise DriverError(f"waiting for {what}: {error}\npage: {self.describe()}") from None

    def describe(self):
        """The page's state and its console, for a failure message."""
        try:
            state = json.dumps(self.state())
        except DriverError as error:
            state = f"(unreadable: {error})"
        console = []
        for event in self.browser.events_of(self.session):
            params = event.get("params", {})
            if event.get("method") == "Runtime.consoleAPICalled":
                args = " ".join(str(a.get("value", a.get("description", "")))
                                for a in params["args"])
                console.append(f"console.{params['type']}: {args}")
            elif event.get("method") == "Runtime.exceptionThrown":
                details = params["exceptionDetails"]
                console.append("exception: " + str(details.get("exception", {}).get(
                    "description", details.get("text"))))
        return state + "".join("\n  " + line for line in console[-20:])

    def screenshot(self, x, y, width, height):
        """The composited pixels of the page's area (x, y, width, height), as (width, height,
        rgb bytes)."""
        result = self.call(
            "Page.captureScreenshot",
            {"format": "png",
             "clip": {"x": x, "y": y, "width": width, "height": height, "scale": 1}},
        )
        return read_png(base64.b64decode(result["data"]))

    def click(self, x, y):
        """A real left click at page coordinates (x, y), as the user's mouse makes it."""
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            self.call(
                "Input.dispatchMouseEvent",
                {"type": kind, "x": x, "y": y, "button": "left" if kind != "mouseMoved" else "none",
                 "clickCount": 0 if kind == "mouseMoved" else 1},
            )


# PNG ----------------------------------------------------------------------------------------


@contextlib.contextmanager
def served_page(page_dir, html):
    """page_dir served on localhost and a fresh headless Chromium with one page: yields the Page
    and the PageServer (whose url() names html and its neighbours), and closes both, browser
    first, however the body ends."""
    server = PageServer(page_dir, html)
    try:
        browser = Browser()
        try:
            yield Page(browser), server
        finally:
            browser.close()
    finally:
        server.close()


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(data):
    """(width, height, rgb bytes) of an 8-bit, non-interlaced RGB or RGBA PNG; alpha is dropped."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise DriverError("not a PNG")
    pos, idat, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos : pos + 8])
        body = data[pos + 8 : pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    width, height, depth, color, _, _, interlace = header
    if depth != 8 or color not in (2, 6) or interlace != 0:
        raise DriverError(
            f"unsupported PNG: depth {depth}, colour type {color}, interlace {interlace}")
    channels = 3 if color == 2 else 4
    stride = width * channels
    raw = zlib.decompress(b"".join(idat))
    previous = bytearray(stride)
    rgb = bytearray()
    for row in range(height):
        start = row * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1 : start + 1 + stride])
        if kind == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 0xFF
        elif kind == 2:
            line = bytearray((a + b) & 0xFF for a, b in zip(line, previous))
        elif kind == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                upper_left = previous[i - channels] if i >= channels else 0
                line[i] = (line[i] + _paeth(left, previous[i], upper_left)) & 0xFF
        elif kind != 0:
            raise DriverError(f"bad PNG filter {kind} in row {row}")
        previous = line
        if channels == 4:
            line = bytearray(line)
            del line[3::4]  # alpha
        rgb += line
    return width, height, bytes(rgb)


def write_png(path, width, height, rgb):
    """Writes 8-bit RGB pixels as a PNG file, for looking at a failing picture."""

    def chunk(kind, body):
        crc = zlib.crc32(kind + body)
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)

    stride = width * 3
    rows = b"".join(b"\0" + rgb[y * stride : (y + 1) * stride] for y in range(height))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(rows)))
        out.write(chunk(b"IEND", b""))
