/*
 * Writes a run as one HTML page that grows while the run goes on. The constructor writes the head;
 * records, process starts and deaths then become JSON items gathered in items_, and write_block
 * puts them out as a script element of data. Tags, names and devices are numbered when first met,
 * and each block carries only the new ones, so the blocks have to be read in order. item_ is
 * scratch shared by the methods that build an item. The end, or failing that the destructor,
 * writes the last block and closes the document.
 */
#include "view/page_view.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "follow/stack_frame.h"
#include "view/crash_style.h"
#include "view/page_assets.h"
#include "view/page_text.h"
#include "view/summary_json.h"
#include "view/summary_svg.h"

namespace droidtail {

namespace {

// A block is written out once it is this old, so a live page on disk keeps up.
constexpr auto BLOCK_AGE = std::chrono::seconds(1);
// The summary's timeline columns: the SVG scales to the page's width.
constexpr std::size_t TIMELINE_COLUMNS = 120;

// The flags of a record, as the page's script reads them.
constexpr unsigned IN_CRASH = 1, STACKTRACE = 2, MINE = 4, MARKER = 8, HEADER = 16, OWN_FRAME = 32, FRAMEWORK = 64;

// The tag colours, the page's classes c0 to c5, in the order the console gives them.
constexpr std::size_t PALETTE = 6;
// The room of a record's item besides its texts: its numbers, letter, commas and brackets.
constexpr std::size_t RECORD_ROOM = 96;

// The 24 chars hold any 64-bit integer, which takes 20 with its sign. to_chars writes no
// terminator, so the end it returns bounds the append.
template <typename Number>
void append_number(std::string& out, Number number) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, written.ptr);
}

/// Writes a number where room for its digits was made.
template <typename Number>
char* put_number(char* at, Number number) {
    return std::to_chars(at, at + 24, number).ptr;
}

// N counts the literal's terminating null, which is left out: "null" has N = 5 and copies 4 bytes.
template <std::size_t N>
char* put_literal(char* at, const char (&text)[N]) {
    std::memcpy(at, text, N - 1);
    return at + N - 1;
}

unsigned frame_flags(FrameKind kind) {
    switch (kind) {
        case FrameKind::OwnFrame: return OWN_FRAME;
        case FrameKind::FrameworkFrame: return FRAMEWORK;
        case FrameKind::NotAFrame: break;
    }
    return 0;
}

/// How the record's message is drawn (a crash line, a kind of frame) and whether
/// is:stacktrace holds, which reads the message as logged: one look at each.
unsigned message_flags(const RecordEvent& event) {
    const FrameKind logged = classify_frame(event.record.message);
    // The same address and size mean the same bytes, so one classification serves both. Equal text
    // at another address is merely classified again.
    const bool same =
        event.message.data() == event.record.message.data() && event.message.size() == event.record.message.size();
    const FrameKind shown = same ? logged : classify_frame(event.message);
    const unsigned stacktrace = logged != FrameKind::NotAFrame ? STACKTRACE : 0;
    // A crash line takes HEADER in place of a frame flag, while STACKTRACE depends on the logged
    // text alone. An own frame shown as logged, with no crash, gives 2 | 32 = 34.
    return stacktrace | (event.crash ? HEADER : frame_flags(shown));
}

/// A record's time as the column shows it: to the millisecond.
std::string_view shown_time(std::string_view time) { return time.substr(0, 12); }

}  // namespace

// The head goes out during construction, so the writer must be ready by then. If that write
// throws, no destructor runs and no tail is written.
PageView::PageView(PageSettings settings, std::unique_ptr<Writer> page, std::unique_ptr<SummaryView> summary)
    : settings_(std::move(settings)), page_(std::move(page)), summary_(std::move(summary)), clock_(local_now()) {
    write_head();
}

PageView::~PageView() {
    // A run that ended without its end (a failure before the input): the page is still closed whole.
    if (closed_) return;
    // An exception that left a destructor would end the program, so a failed write is dropped
    // here. The false leaves out the summary, as the run did not reach its end.
    try {
        write_end(false);
    } catch (...) {}
}

// record reads followed_ for the MINE flag, so a call affects only the records that come after it.
void PageView::set_followed(const State& state) {
    followed_.named_processes = state.named_processes;
    followed_.catchall_packages = state.catchall_packages;
    followed_.pids_only = state.pids_only;
}

void PageView::write_head() {
    std::string head =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src '";
    head += PAGE_STYLE_HASH;
    head += "'; script-src '";
    head += PAGE_SCRIPT_HASH;
    head +=
        "'; img-src data:; base-uri 'none'; form-action 'none'\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"generator\" content=\"";
    append_html_text(head, settings_.program + (settings_.version.empty() ? "" : " " + settings_.version));
    head += "\">\n<title>";
    append_html_text(head, settings_.program + ": " + settings_.source);
    // The browser hashes the exact bytes between the tags. Even a line break added around the
    // style or the script would change the hash, and the policy would then block it.
    head += "</title>\n<style>";
    head += PAGE_STYLE;
    head += "</style>\n<script>";
    head += PAGE_SCRIPT;
    head +=
        "</script>\n</head>\n<body data-records=\"0\" data-shown=\"0\">\n"
        "<header class=\"top\"><h1>";
    append_html_text(head, settings_.program);
    head += "</h1><div class=\"source\">";
    append_html_text(head, settings_.source);
    head +=
        "</div><div id=\"dt-counts\"></div><div id=\"dt-timeline\"></div></header>\n"
        "<div id=\"dt-cards\"></div>\n"
        "<div class=\"bar-q\"><input id=\"dt-q\" type=\"search\" spellcheck=\"false\" autocomplete=\"off\" "
        "aria-label=\"Query\" placeholder=\"A query as -q takes it: level:E tag:Foo -message:bar\">"
        "<span id=\"dt-count\"></span><span id=\"dt-problem\"></span></div>\n"
        "<main id=\"dt-log\"><div id=\"dt-spacer\"><div id=\"dt-rows\"></div></div></main>\n";
    // Flushed at once, so the page can be opened before the first block is there; the age of that
    // block counts from here.
    page_->write(head);
    page_->flush();
    block_opened_ = std::chrono::steady_clock::now();
}

// Returns the number of a text, given in order of first sight: the third new one gets 2. The text
// is added to the block's list in that same order, so its place in the lists of all blocks joined
// is its number. Entries must not be removed from the index, or its size would give a number
// twice.
std::size_t PageView::index_of(Index& index, std::string& added, std::string_view text, std::string_view suffix) {
    const auto known = index.find(text);
    if (known != index.end()) return known->second;
    const std::size_t next = index.size();
    index.emplace(std::string(text), next);
    if (!added.empty()) added += ',';
    append_page_json_string(added, text);
    added += suffix;
    return next;
}

// Numbers a tag as index_of does, but its list entry is a pair of tag and colour: tag number 7
// gets colour 7 % 6 = 1. last_tag_ points at the map's own entry, so the map has to keep its
// entries in place as it grows.
std::size_t PageView::tag_index(std::string_view tag) {
    // Records of one tag often come in a run.
    if (last_tag_ && last_tag_->first == tag) return last_tag_->second;
    const auto known = tags_.find(tag);
    if (known != tags_.end()) {
        last_tag_ = &*known;
        return known->second;
    }
    // A tag keeps the colour it is first given, as on the console.
    const std::size_t next = tags_.size();
    last_tag_ = &*tags_.emplace(std::string(tag), next).first;
    if (!new_tags_.empty()) new_tags_ += ',';
    new_tags_ += '[';
    append_page_json_string(new_tags_, tag);
    new_tags_ += ',';
    // Each new tag takes the colour least recently given, the palette in turn.
    append_number(new_tags_, next % PALETTE);
    new_tags_ += ']';
    return next;
}

// Writes the record as a JSON array of fixed order, with an object of rarer fields last where
// there are any. The tag, name and device are numbered before the item is added, so that their
// texts go out no later than the item that refers to them.
void PageView::record(const RecordEvent& event) {
    if (summary_) summary_->record(event);
    const LogRecord& record = event.record;
    const std::string_view owner = event.owner.value_or(record.pid);
    const auto stamp = clock_.advance(record);
    const auto known = event.pids.find(owner);
    const std::string* name = known != event.pids.end() ? &known->second : nullptr;

    unsigned flags = message_flags(event);
    if (report_.holds(record, event.crash)) flags |= IN_CRASH;
    if (counts_as_mine(name, followed_)) flags |= MINE;
    if (event.opens_crash) flags |= MARKER;
    const std::size_t tag = tag_index(record.tag);
    // A process without a known name gets -1, which no index can be.
    const long long name_index = name ? static_cast<long long>(index_of(names_, new_names_, *name)) : -1;
    const int device =
        event.origin.device.empty() ? -1 : static_cast<int>(index_of(devices_, new_devices_, event.origin.device));

    // Most lines are printable ASCII, their texts valid as they are; the others' are decoded.
    const auto valid = [&](std::string_view text, std::string& scratch) {
        // A decoded text may lie in its scratch string, so each of the four has its own; a shared
        // one would be overwritten before the item is written.
        return event.facts.plain ? text : decode_utf8_view(text, scratch);
    };
    // The time is cut before it is decoded, so a character split by the cut at 12 bytes still
    // comes out as valid UTF-8.
    const std::string_view time = valid(shown_time(record.time), decoded_[0]);
    const std::string_view pid = valid(owner, decoded_[1]);
    const std::string_view tid = valid(record.tid, decoded_[2]);
    const std::string_view message = valid(record.message, decoded_[3]);
    // The item is written in place, in room made for its texts escaped at worst.
    char* at = items_.room(RECORD_ROOM + page_json_room(time.size()) + page_json_room(pid.size()) +
                           page_json_room(tid.size()) + page_json_room(message.size()));
    // block_items_ counts the items already in the block, as item_added raises it only after the
    // item is complete.
    if (block_items_) *at++ = ',';
    *at++ = '[';
    // A record whose time gives no stamp has null here, which keeps the later fields in their
    // places. These writes do not check the end of the room, so a field added to the array must be
    // counted in what was asked for above.
    at = stamp ? put_number(at, *stamp) : put_literal(at, "null");
    *at++ = ',';
    at = put_page_json(at, time);
    *at++ = ',';
    at = put_page_json(at, pid);
    *at++ = ',';
    at = put_page_json(at, tid);
    *at++ = ',';
    at = put_number(at, tag);
    at = put_literal(at, ",\"");
    // The letter as written; one that is no letter is shown as V, the level it ranks as.
    *at++ = (record.letter >= 'A' && record.letter <= 'Z') ? record.letter : 'V';
    at = put_literal(at, "\",");
    at = put_number(at, static_cast<int>(record.level));
    *at++ = ',';
    at = put_page_json(at, message);
    *at++ = ',';
    at = put_number(at, flags);
    *at++ = ',';
    at = put_number(at, name_index);
    // Kept before anything else is appended: append_extra may make items_ grow and move, after
    // which the pointer is no longer valid.
    items_.keep(at);
    append_extra(event, device);
    items_.append("]");
    item_added();
}

// Adds what only some records have as a trailing object, built in item_ so that it can be dropped
// if it stays empty. The array holds the message as logged; "s" holds the shown one where the two
// differ.
void PageView::append_extra(const RecordEvent& event, int device) {
    const LogRecord& record = event.record;
    const bool cut = event.message.data() != record.message.data() || event.message.size() != record.message.size();
    const std::string_view owner = event.owner.value_or(record.pid);
    const bool other_writer = owner != record.pid;
    const bool highlighted = !settings_.highlights.empty() && event.decoded.empty();
    // Each field written below has its condition here: a new field without one would be lost for
    // records that have nothing else.
    if (!cut && !other_writer && !event.opens_crash && event.decoded.empty() && device < 0 && !highlighted && !links_) {
        return;
    }
    std::string& out = item_;
    out.assign(",{");
    // Starts a field, with a comma unless it is the first. With "s" and "w" the text grows from ,{
    // to ,{"s":"…" and then ,{"s":"…","w":"…".
    const auto field = [&](std::string_view name) {
        if (out.back() != '{') out += ',';
        out += '"';
        out += name;
        out += "\":";
    };
    if (cut) {
        field("s");
        append_page_json_string(out, event.message);
    }
    if (other_writer) {
        field("w");
        append_page_json_string(out, record.pid);
    }
    if (event.opens_crash) {
        field("k");
        append_page_json_string(out, crash_label(event.crash.line));
    }
    if (!event.decoded.empty()) {
        field("d");
        out += '[';
        for (std::size_t i = 0; i < event.decoded.size(); ++i) {
            if (i) out += ',';
            append_page_json_string(out, event.decoded[i]);
        }
        out += ']';
    }
    if (device >= 0) {
        field("v");
        append_number(out, static_cast<std::size_t>(device));
    }
    if (links_) {
        // The size is taken before the key, so cutting back to it removes the key and its comma
        // too when there is no link.
        const std::size_t at = out.size();
        field("a");
        if (!append_links(event)) out.resize(at);
    }
    if (highlighted) {
        const std::size_t at = out.size();
        field("h");
        const std::size_t spans = out.size();
        append_highlights(event.message);
        if (out.size() == spans) out.resize(at);  // nothing matched
    }
    // Two characters are the opening ,{ alone: no field was written, and the array ends without
    // the object.
    if (out.size() == 2) return;
    out += '}';
    items_.append(out);
}

// Appends a list of [line, begin, end, url], where line is the index among the decoded lines, or 0
// for the message itself. With no link it writes nothing and returns false, on which append_extra
// relies to take back the key.
bool PageView::append_links(const RecordEvent& event) {
    std::string& out = item_;
    bool any = false;
    const auto add = [&](std::size_t line, std::string_view text) {
        const FrameLink* link = links_->link(text);
        if (!link) return;
        out += any ? ",[" : "[[";
        any = true;
        append_number(out, line);
        out += ',';
        // Offsets are turned from bytes into UTF-16 units: after a leading "é", byte 2 becomes
        // unit 1.
        append_number(out, utf16_length(text, link->begin));
        out += ',';
        append_number(out, utf16_length(text, link->begin + link->size));
        out += ',';
        append_page_json_string(out, link->url);
        out += ']';
    };
    if (event.decoded.empty()) {
        add(0, event.message);
    } else {
        for (std::size_t i = 0; i < event.decoded.size(); ++i) add(i, event.decoded[i]);
    }
    if (any) out += ']';
    return any;
}

// Sorts the matches of all patterns and joins them in one pass: [2,5), [5,8) and [10,12) become
// [2,8] and [10,12]. When nothing matched it appends nothing, which is how the caller knows.
void PageView::append_highlights(std::string_view message) {
    // Matches that overlap or touch make one run, as on the console.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (const Regex& pattern : settings_.highlights) {
        for (const RegexMatch& match : pattern.find_all(message)) {
            // A pattern such as x* also matches the empty text, which has nothing to mark.
            if (match.end() > match.begin()) runs.emplace_back(match.begin(), match.end());
        }
    }
    if (runs.empty()) return;
    std::sort(runs.begin(), runs.end());
    std::string& out = item_;
    out += '[';
    std::size_t from = runs.front().first, to = runs.front().second;
    bool first = true;
    const auto flush = [&] {
        if (!first) out += ',';
        first = false;
        out += '[';
        append_number(out, utf16_length(message, from));
        out += ',';
        append_number(out, utf16_length(message, to));
        out += ']';
    };
    for (const auto& [begin, end] : runs) {
        // Strictly greater, so that a match beginning just where the run ends still joins it.
        if (begin > to) {
            flush();
            from = begin;
        }
        // The larger end is kept, as a match may lie inside the run. After a flush this is the new
        // match's own end, which is past the old one.
        to = std::max(to, end);
    }
    // The loop writes a run only when a later one begins, so the last is still open here.
    flush();
    out += ']';
}

// A process start is an object with "e", where a record is an array. The object is left open for
// end_banner, which adds the shared fields and closes it.
void PageView::start(const ProcessStart& start) {
    if (summary_) summary_->start(start);
    std::string& out = item_;
    out.assign(block_items_ ? "," : "");
    out += "{\"e\":\"start\",\"pid\":";
    append_page_json_string(out, start.started_pid);
    out += ",\"uid\":";
    append_page_json_string(out, start.started_uid);
    out += ",\"gids\":";
    append_page_json_string(out, start.started_gids);
    out += ",\"pkg\":";
    append_page_json_string(out, start.started_package);
    out += ",\"target\":";
    append_page_json_string(out, start.started_target);
    end_banner(start.time, start.device);
}

void PageView::death(const ProcessDeath& death) {
    if (summary_) summary_->death(death);
    std::string& out = item_;
    out.assign(block_items_ ? "," : "");
    out += "{\"e\":\"death\",\"pid\":";
    // A death without a pid or a name gets an empty string, so both keys are there in each death
    // item.
    append_page_json_string(out, death.dead_pid.value_or(""));
    out += ",\"pkg\":";
    append_page_json_string(out, death.dead_process_name.value_or(""));
    end_banner(death.time, death.device);
}

// Finishes the object that start or death left in item_. It begins with a comma, so at least one
// field must be there already.
void PageView::end_banner(std::string_view time, std::string_view device) {
    std::string& out = item_;
    out += ",\"time\":";
    append_page_json_string(out, shown_time(time));
    if (!device.empty()) {
        out += ",\"v\":";
        append_number(out, index_of(devices_, new_devices_, device));
    }
    out += '}';
    items_.append(out);
    item_added();
}

// Counts an item and may write the block at once, so it is to be called only when the item is
// whole in items_.
void PageView::item_added() {
    // The first item of a block sets the alarm, unless one is already due, so that a block can be
    // written without a further item.
    if (block_items_ == 0 && alarm_ && !alarm_->due) alarm_->set(BLOCK_AGE);
    ++block_items_;
    // The clock is asked now and then: a stream that never falls quiet still has its blocks written.
    if (block_items_ >= BLOCK_ITEMS ||
        (block_items_ % 16 == 0 && std::chrono::steady_clock::now() - block_opened_ >= BLOCK_AGE)) {
        write_block();
    }
}

// Writes the gathered items with the tags, names and devices first met since the last block, then
// starts an empty one. The maps are not cleared, so numbers run on from block to block.
void PageView::write_block() {
    if (block_items_ == 0 && new_tags_.empty() && new_names_.empty() && new_devices_.empty()) return;
    std::string head = "<script type=\"application/json\" class=\"dt-data\">{\"tags\":[";
    head += new_tags_;
    head += "],\"names\":[";
    head += new_names_;
    head += "],\"devices\":[";
    head += new_devices_;
    head += "],\"items\":[";
    // The items go to the writer as they are: no copy of the block is made.
    page_->write(head);
    page_->write(items_.view());
    page_->write("]}</script>\n");
    new_tags_.clear();
    new_names_.clear();
    new_devices_.clear();
    items_.clear();
    block_items_ = 0;
    // The age counts from this write, not from the next item: after a pause longer than BLOCK_AGE,
    // the next block is old as soon as it has an item.
    block_opened_ = std::chrono::steady_clock::now();
    page_->flush();
}

void PageView::write_end(bool ended) {
    // Set before the writes, so that if one of them throws, the destructor does not try to close
    // the page again.
    closed_ = true;
    write_block();
    std::string tail;
    if (ended && summary_) {
        // Every crash has its card: none is only counted.
        const SummaryData data = summary_->summary(TIMELINE_COLUMNS, static_cast<std::size_t>(-1));
        tail += "<div hidden>";
        tail += timeline_svg(data);
        tail += "</div>\n<script type=\"application/json\" id=\"dt-end\">";
        // The JSON stands inside a script element, where a "</script>" in one of its strings would
        // end it early; escaping the markup prevents that.
        tail += page_safe_json(summary_json(data));
        tail += "</script>\n";
    }
    tail += "</body>\n</html>\n";
    page_->write(tail);
    page_->flush();
    page_->close();
}

// Writes a block that has grown old while no items came, as item_added looks at the clock only
// when one does.
void PageView::quiet() {
    if (!closed_ && block_items_ && std::chrono::steady_clock::now() - block_opened_ >= BLOCK_AGE) write_block();
}

void PageView::end() {
    // A second call does nothing, and neither does the destructor after the first.
    if (closed_) return;
    write_end(true);
}

}  // namespace droidtail
