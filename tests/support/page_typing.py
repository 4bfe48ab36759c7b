#!/usr/bin/env python3
"""Types a query into a --html page's query box in headless Chromium, through
its DevTools protocol on a pipe, and prints what the page then shows as JSON:
{"records": …, "shown": …, "hash": …}. Standard library only.
usage: page_typing.py CHROMIUM PAGE_URL TEXT"""
import json
import os
import subprocess
import sys
import tempfile
import time

DEADLINE = time.monotonic() + 60


def main() -> int:
    chromium, url, text = sys.argv[1:4]
    to_browser_read, to_browser = os.pipe()
    from_browser, from_browser_write = os.pipe()
    profile = tempfile.mkdtemp(prefix="droidtail-cdp-")
    args = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile, "--remote-debugging-pipe", "about:blank"]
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
    pending = b""
    next_id = 0

    def call(method, params=None, session=None):
        nonlocal pending, next_id
        next_id += 1
        message = {"id": next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(to_browser, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in pending:
                if time.monotonic() > DEADLINE:
                    raise TimeoutError(method)
                chunk = os.read(from_browser, 65536)
                if not chunk:
                    raise EOFError(method)
                pending += chunk
            raw, pending = pending.split(b"\0", 1)
            answer = json.loads(raw)
            if answer.get("id") == next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})

    def evaluate(expression, session):
        result = call("Runtime.evaluate", {"expression": expression, "returnByValue": True}, session)
        return result.get("result", {}).get("value")

    def wait_for(expression, session):
        while not evaluate(expression, session):
            if time.monotonic() > DEADLINE:
                raise TimeoutError(expression)
            time.sleep(0.05)

    try:
        target = call("Target.createTarget", {"url": url})["targetId"]
        session = call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        wait_for("document.body && document.body.dataset.readyMs !== undefined", session)
        evaluate("document.getElementById('dt-q').focus()", session)
        before = evaluate("document.body.dataset.filterMs", session)
        call("Input.insertText", {"text": text}, session)
        # The box answers on the next frame; the fragment follows it.
        wait_for(f"document.body.dataset.filterMs !== {json.dumps(before)} && location.hash !== ''", session)
        print(json.dumps(evaluate(
            "({records: document.body.dataset.records, shown: document.body.dataset.shown, hash: location.hash})",
            session)))
        call("Browser.close")
    finally:
        try:
            browser.wait(timeout=10)
        except subprocess.TimeoutExpired:
            browser.kill()
            browser.wait()
        subprocess.run(["rm", "-rf", profile], check=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
