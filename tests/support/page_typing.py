#!/usr/bin/env python3
"""Types a query into a --html page's query box in headless Chromium, through
its DevTools protocol on a pipe, and prints what the page then shows as JSON:
{"records": …, "shown": …, "hash": …}. Standard library only; other page
scripts drive Chromium through its open_page.
usage: page_typing.py CHROMIUM PAGE_URL TEXT"""
import contextlib
import json
import os
import subprocess
import sys
import tempfile
import time

DEADLINE = time.monotonic() + 60


class Page:
    """A page in a headless Chromium of its own, driven on the protocol's pipe."""

    def __init__(self, to_browser, from_browser):
        self.to_browser, self.from_browser = to_browser, from_browser
        self.pending = b""
        self.next_id = 0
        self.session = None

    def call(self, method, params=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self.pending:
                if time.monotonic() > DEADLINE:
                    raise TimeoutError(method)
                chunk = os.read(self.from_browser, 65536)
                if not chunk:
                    raise EOFError(method)
                self.pending += chunk
            raw, self.pending = self.pending.split(b"\0", 1)
            answer = json.loads(raw)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        return result.get("result", {}).get("value")

    def wait_for(self, expression):
        while not self.evaluate(expression):
            if time.monotonic() > DEADLINE:
                raise TimeoutError(expression)
            time.sleep(0.05)


@contextlib.contextmanager
def open_page(chromium, url, extra_args=()):
    """The page at `url` once its script has started; Chromium ends with the block."""
    to_browser_read, to_browser = os.pipe()
    from_browser, from_browser_write = os.pipe()
    profile = tempfile.mkdtemp(prefix="droidtail-cdp-")
    args = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile, "--remote-debugging-pipe", *extra_args, "about:blank"]
    if os.geteuid() == 0:
        args.append("--no-sandbox")

    def child_fds():
        # Chromium reads the protocol on descriptor 3 and writes it on 4; copies first, so neither end is lost.
        read_end, write_end = os.dup(to_browser_read), os.dup(from_browser_write)
        os.dup2(read_end, 3)
        os.dup2(write_end, 4)

    browser = subprocess.Popen(args, preexec_fn=child_fds, pass_fds=(3, 4), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    os.close(to_browser_read)
    os.close(from_browser_write)
    page = Page(to_browser, from_browser)
    try:
        target = page.call("Target.createTarget", {"url": url})["targetId"]
        page.session = page.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        page.wait_for("document.body && document.body.dataset.readyMs !== undefined")
        yield page
        page.session = None
        page.call("Browser.close")
    finally:
        try:
            browser.wait(timeout=10)
        except subprocess.TimeoutExpired:
            browser.kill()
            browser.wait()
        subprocess.run(["rm", "-rf", profile], check=False)


def main() -> int:
    chromium, url, text = sys.argv[1:4]
    with open_page(chromium, url) as page:
        page.evaluate("document.getElementById('dt-q').focus()")
        before = page.evaluate("document.body.dataset.filterMs")
        page.call("Input.insertText", {"text": text})
        # The box answers on the next frame; the fragment follows it.
        page.wait_for(f"document.body.dataset.filterMs !== {json.dumps(before)} && location.hash !== ''")
        print(json.dumps(page.evaluate(
            "({records: document.body.dataset.records, shown: document.body.dataset.shown, hash: location.hash})")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
