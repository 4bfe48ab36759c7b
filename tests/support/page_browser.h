#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace droidtail::testing {

/// The headless Chromium that the page tests drive: DROIDTAIL_CHROMIUM when
/// set, else chromium (or chromium-browser) on PATH; empty when there is none.
std::string find_chromium();

/// A page as headless Chromium left it.
struct PageLoad {
    int status = -1;                   ///< Chromium's exit status, -1 when it ran out of time
    std::string dom;                   ///< --dump-dom: the DOM once the page's script ran
    std::vector<std::string> console;  ///< the page's console messages (errors, CSP refusals)
};

/// Loads `url` in a headless Chromium of its own (an empty profile, no
/// network), with `arguments` such as "--dump-dom" or "--screenshot=PATH";
/// killed with its children when `timeout` runs out.
PageLoad load_page(const std::string& chromium, const std::string& url, const std::vector<std::string>& arguments,
                   std::chrono::seconds timeout = std::chrono::seconds(90));

/// Types `text` into the query box of the page at `url` (tests/support/page_typing.py,
/// through Chromium's DevTools protocol), and returns what the page then shows:
/// {"records", "shown", "hash"} as JSON text; empty when it could not.
std::string type_query(const std::string& chromium, const std::string& url, const std::string& text);

/// Clicks, with the mouse, each fold marker of the page's log at `url` in turn
/// (tests/support/page_folds.py), and returns the rows drawn before and after
/// each click as JSON text; empty when it could not.
std::string click_folds(const std::string& chromium, const std::string& url);

/// The value of the attribute `name` of the <body> element of `dom`.
std::optional<std::string> body_attribute(const std::string& dom, const std::string& name);

/// The records in a page's data blocks, counted without a browser.
std::size_t page_records(const std::string& html);

}  // namespace droidtail::testing
