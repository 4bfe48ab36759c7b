#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "follow/events.h"
#include "follow/log_clock.h"
#include "follow/query_filter.h"
#include "model/source_item.h"
#include "model/state.h"
#include "output/writer.h"
#include "utils/pattern.h"
#include "utils/text.h"
#include "view/page_text.h"
#include "view/source_links.h"
#include "view/summary_view.h"

namespace droidtail {

/// What the page of --html is made with, settled at start-up.
struct PageSettings {
    std::string program = "droidtail";  ///< the name the page is titled with
    std::string version;
    std::string source;             ///< what was read: the file, the bug report, the devices
    std::vector<Regex> highlights;  ///< -H
};

/// The run as one self-contained HTML page (--html): the page's style and
/// script first, the records as blocks of JSON data written as they come, and
/// when the input ends the summary (counts, the timeline as SVG, the crashes),
/// which closes the page. A page whose run ends any other way is still closed
/// whole when the view goes. Everything from the log is escaped, and the
/// page's Content-Security-Policy allows its own inline code alone.
class PageView : public EventSink {
public:
    /// `page`: the writer of the page's file, which the view owns and closes.
    /// `summary`: gathers the counts, the timeline and the crashes (it draws nothing).
    PageView(PageSettings settings, std::unique_ptr<Writer> page, std::unique_ptr<SummaryView> summary);
    ~PageView() override;

    /// The packages and PIDs the run follows, once start-up settled them: package:mine reads them.
    void set_followed(const State& state);

    void record(const RecordEvent& event) override;
    void start(const ProcessStart& start) override;
    void death(const ProcessDeath& death) override;
    void end() override;
    /// Input quiet since a block opened: the block is written out, so the page on disk keeps up.
    void quiet() override;
    /// The alarm the view sets when a block opens; without one, a block waits for more records.
    void set_quiet_alarm(QuietAlarm& alarm) { alarm_ = &alarm; }
    /// Where the app's frames link to (--source-root); null: no links.
    void set_source_links(const SourceLinks* links) { links_ = links; }
    /// A record of no message is one the page holds, as --json does.
    bool takes_empty_messages() const override { return true; }

    /// Records in a data block before it is written out.
    static constexpr std::size_t BLOCK_ITEMS = 2000;

private:
    using Index = std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>>;
    /// The index of `text` in a table of the page, added to the block's new entries when new.
    std::size_t index_of(Index& index, std::string& added, std::string_view text, std::string_view entry_suffix = {});
    std::size_t tag_index(std::string_view tag);
    void append_extra(const RecordEvent& event, int device);
    void append_highlights(std::string_view message);
    /// The links of the lines shown, as [line, from, to, url] in the page's units; false when none.
    bool append_links(const RecordEvent& event);
    /// The fields a banner ends with (its time, its device), and the banner added.
    void end_banner(std::string_view time, std::string_view device);
    /// An item is added to the block open; a full or old block is written out.
    void item_added();
    void write_block();
    void write_head();
    /// The end of the page: what the run came to, the closing tags; then the file is closed.
    void write_end(bool ended);

    PageSettings settings_;
    std::unique_ptr<Writer> page_;
    std::unique_ptr<SummaryView> summary_;
    Index tags_, names_, devices_;
    const Index::value_type* last_tag_ = nullptr;     ///< the last record's tag (entries of a map stay put)
    std::string new_tags_, new_names_, new_devices_;  ///< the block's new table entries, JSON
    PageBuffer items_;                                ///< the block's items, JSON
    std::size_t block_items_ = 0;
    std::chrono::steady_clock::time_point block_opened_;
    QuietAlarm* alarm_ = nullptr;
    const SourceLinks* links_ = nullptr;
    State followed_;  ///< its named_processes, catchall_packages and pids_only, for package:mine
    LogClock clock_;
    OpenReport report_;
    std::string item_;                    ///< an item's part written apart (its extra fields, a banner)
    std::array<std::string, 4> decoded_;  ///< the texts of a line that is not plain, decoded
    bool closed_ = false;
};

}  // namespace droidtail
