#!/usr/bin/env python3
"""Writes the C++ source that holds the page's style and script (src/view/page/)
with the hashes its Content-Security-Policy allows them by: the page runs
its own inline code and nothing else. Usage: embed-page-assets.py OUT CSS JS"""
import base64
import hashlib
import pathlib
import sys

DELIMITER = "droidtail_page"


def literal(name: str, text: str) -> str:
    if f"){DELIMITER}\"" in text:
        sys.exit(f"embed-page-assets: {name} holds the raw string's delimiter")
    return f'const std::string_view {name} = R"{DELIMITER}({text}){DELIMITER}";\n'


def digest(text: str) -> str:
    return "sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode()


def main() -> int:
    out, css, js = (pathlib.Path(arg) for arg in sys.argv[1:4])
    style, script = css.read_text(), js.read_text()
    source = (
        "// Made by scripts/embed-page-assets.py from src/view/page/: edit those.\n"
        '#include "view/page_assets.h"\n\nnamespace droidtail {\n\n'
        + literal("PAGE_STYLE", style)
        + literal("PAGE_SCRIPT", script)
        + f'const std::string_view PAGE_STYLE_HASH = "{digest(style)}";\n'
        + f'const std::string_view PAGE_SCRIPT_HASH = "{digest(script)}";\n\n}}  // namespace droidtail\n'
    )
    if not out.exists() or out.read_text() != source:
        out.write_text(source)
    return 0


if __name__ == "__main__":
    sys.exit(main())
