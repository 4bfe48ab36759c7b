#!/usr/bin/env python3
"""Opens each fold of a --html page's log with a real mouse click in headless
Chromium, and prints as JSON the rows drawn before and after each click:
{"records", "shown", "before": ROWS, "clicks": [{"fold", "shown", "rows"}]},
ROWS being [{"item", "fold", "text"}] of the drawn rows, and the browser's
own answer to which of them are visible. Standard library only.
usage: page_folds.py CHROMIUM PAGE_URL"""
import json
import sys

from page_typing import open_page

ROWS = """Array.from(document.querySelectorAll('#dt-rows .row')).map((row) => ({
  item: Number(row.dataset.item),
  fold: row.dataset.fold === undefined ? null : Number(row.dataset.fold),
  text: row.querySelector('.msg') ? row.querySelector('.msg').textContent : row.textContent,
  visible: row.checkVisibility() && row.getBoundingClientRect().height > 0}))"""


def main() -> int:
    chromium, url = sys.argv[1:3]
    # Tall enough that the whole small log is drawn at once.
    with open_page(chromium, url, ["--window-size=1200,4000"]) as page:
        report = {"records": page.evaluate("document.body.dataset.records"),
                  "shown": page.evaluate("document.body.dataset.shown"),
                  "before": page.evaluate(ROWS), "clicks": []}
        for fold in [row["fold"] for row in report["before"] if row["fold"] is not None]:
            marker = f"document.querySelector('#dt-rows [data-fold=\"{fold}\"]')"
            box = page.evaluate(f"(() => {{ const r = {marker}.getBoundingClientRect();"
                                " return {x: r.left + 40, y: r.top + r.height / 2}; })()")
            for kind in ("mousePressed", "mouseReleased"):
                page.call("Input.dispatchMouseEvent",
                          {"type": kind, "x": box["x"], "y": box["y"], "button": "left", "clickCount": 1})
            # Opened, the marker turns its arrow down.
            page.wait_for(f"{marker} && {marker}.textContent.includes('▾')")
            report["clicks"].append({"fold": fold, "shown": page.evaluate("document.body.dataset.shown"),
                                     "rows": page.evaluate(ROWS)})
        print(json.dumps(report))
    return 0


if __name__ == "__main__":
    sys.exit(main())
