/*
 * Drives a headless Chromium for the page tests and picks facts out of the HTML it gives back.
 * load_page runs the browser itself under timeout(1), while type_query and click_folds leave it to
 * Python scripts; each goes through RunningDroidtail, which here runs programs other than
 * droidtail. body_attribute and page_records work on text alone, by plain searches for the exact
 * markup they expect.
 */
#include "support/page_browser.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/run_droidtail.h"

namespace droidtail::testing {

namespace {

// An empty PATH entry stands for the current folder, so ":/usr/bin" tries "./name" first. The full
// path matters because RunningDroidtail starts its binary without a PATH search.
std::string on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

}  // namespace

std::string find_chromium() {
    // A path set here is returned as it stands, without a check that it can be run; an empty value
    // counts as unset.
    if (const char* set = std::getenv("DROIDTAIL_CHROMIUM"); set && *set) return set;
    for (const char* name : {"chromium", "chromium-browser"}) {
        if (auto found = on_path(name); !found.empty()) return found;
    }
    return "";
}

PageLoad load_page(const std::string& chromium, const std::string& url, const std::vector<std::string>& arguments,
                   std::chrono::seconds timeout) {
    // A fresh profile for each load keeps cache, cookies and storage of one load out of the next.
    const std::string profile = make_temp_dir();
    // timeout(1) ends Chromium's whole process group when the time runs out.
    std::vector<std::string> words{"-k",
                                   "5",
                                   std::to_string(timeout.count()),
                                   chromium,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile,
                                   "--enable-logging=stderr",
                                   "--v=0",
                                   "--window-size=1280,900"};
    // Chromium's sandbox refuses to run as root.
    if (::geteuid() == 0) words.push_back("--no-sandbox");
    words.insert(words.end(), arguments.begin(), arguments.end());
    words.push_back(url);
    RunningDroidtail browser(words, {}, on_path("timeout"));
    // The extra ten seconds let timeout(1) act first: with 90 seconds it sends SIGTERM at 90 and,
    // through "-k 5", SIGKILL at 95, before the wait here gives up at 100.
    const RunResult run = browser.finish(timeout + std::chrono::seconds(10));
    // The profile can go only after finish has returned, as a running browser still writes to it.
    std::filesystem::remove_all(profile);
    PageLoad load;
    load.status = run.status;
    load.dom = run.out;
    std::stringstream lines(run.err);
    std::string line;
    while (std::getline(lines, line)) {
        // With logging sent to standard error, Chromium marks the page's own console messages with
        // ":CONSOLE"; other log lines are dropped.
        if (line.find(":CONSOLE") != std::string::npos) load.console.push_back(line);
    }
    return load;
}

std::string type_query(const std::string& chromium, const std::string& url, const std::string& text) {
    // The script ends Chromium itself within its own deadline; the wait here bounds the script.
    RunningDroidtail typing({std::string(DROIDTAIL_SOURCE_DIR) + "/tests/support/page_typing.py", chromium, url, text},
                            {}, on_path("python3"));
    const RunResult run = typing.finish(std::chrono::seconds(90));
    // A script that fails and one that runs out of time (status -1) both give the empty text.
    return run.status == 0 ? run.out : "";
}

std::string click_folds(const std::string& chromium, const std::string& url) {
    RunningDroidtail clicking({std::string(DROIDTAIL_SOURCE_DIR) + "/tests/support/page_folds.py", chromium, url}, {},
                              on_path("python3"));
    const RunResult run = clicking.finish(std::chrono::seconds(90));
    return run.status == 0 ? run.out : "";
}

std::optional<std::string> body_attribute(const std::string& dom, const std::string& name) {
    const auto body = dom.find("<body");
    if (body == std::string::npos) return std::nullopt;
    const auto end = dom.find('>', body);
    const std::string tag = dom.substr(body, end - body);
    // The leading space stops "count" from matching inside "data-count". The 3 added below skips
    // that space and the two characters =" to reach the value.
    const auto at = tag.find(" " + name + "=\"");
    if (at == std::string::npos) return std::nullopt;
    const auto from = at + name.size() + 3;
    return tag.substr(from, tag.find('"', from) - from);
}

std::size_t page_records(const std::string& html) {
    const std::string open = "<script type=\"application/json\" class=\"dt-data\">";
    std::size_t records = 0;
    for (auto at = html.find(open); at != std::string::npos; at = html.find(open, at)) {
        // Moving past the opening tag also makes the next search go forward. A block that is not
        // valid JSON or has no "items" throws.
        at += open.size();
        const auto block = nlohmann::json::parse(html.substr(at, html.find("</script>", at) - at));
        // An array is a record and other kinds of item are not: [[1], {}, [2]] adds 2.
        for (const auto& item : block.at("items")) records += item.is_array() ? 1 : 0;
    }
    return records;
}

}  // namespace droidtail::testing
