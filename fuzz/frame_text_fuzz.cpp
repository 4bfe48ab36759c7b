// Cuts the input into a Java frame, a native frame and a symbolized line, and
// checks that every part views the message itself and that the quick test
// agrees with the cut; then draws the input's printable bytes cut into pieces,
// links a span of them, and checks that the line less its links is the line
// drawn, and that no link holds a line end (a wrap mark or an indentation).
//
// Input: 3 control bytes, then the message.
//   0  the wrap area (1 to 64 bytes a piece)
//   1  where the link begins, 2  how long it is (both within the message)

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "utils/frame_text.h"
#include "view/crash_place.h"
#include "view/line_links.h"

namespace droidtail::fuzz {
namespace {

bool views(std::string_view whole, std::string_view part) {
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void check_parts(std::string_view message) {
    const auto java = parse_java_frame(message);
    require(java.has_value() == !java_frame_call(message).empty(), "the quick Java test and the cut disagree", message);
    if (java) {
        for (const std::string_view part :
             {java->indent, java->call, java->class_name, java->method, java->where, java->file}) {
            require(views(message, part), "a Java frame's part lies outside the message", message);
        }
        require(java->call == java_frame_call(message), "the Java frame's call differs from the quick test's", message);
        require(java->where.starts_with(java->file), "a Java frame's file is not the start of its place", message);
    }
    if (const auto native = parse_native_frame(message)) {
        for (const std::string_view part : {native->indent, native->number, native->address, native->path,
                                            native->offset, native->symbol, native->build_id}) {
            require(views(message, part), "a native frame's part lies outside the message", message);
        }
        require(!native->path.empty() && !native->address.empty(), "a native frame without its address or path",
                message);
    }
    if (const auto symbolized = parse_symbolized_line(message)) {
        for (const std::string_view part : {symbolized->call, symbolized->function, symbolized->file}) {
            require(views(message, part), "a symbolized line's part lies outside the message", message);
        }
    }
    (void)frame_place(message);
}

void check_link(ByteReader& control, std::string_view message) {
    std::string shown;
    for (const char c : message) {
        if (c >= ' ' && c <= '~') shown += c;
    }
    const std::size_t area = control.next() % 64 + 1;
    FrameLink link;
    link.begin = shown.empty() ? 0 : control.next() % shown.size();
    link.size = shown.size() - link.begin == 0 ? 0 : control.next() % (shown.size() - link.begin) + 1;
    link.url = "x://f";
    link.opener = hyperlink_opener(link.url);
    if (link.size == 0) return;
    const ContinuationPrefixes prefixes{"\x1b[0m\n    \x1b[90m>\x1b[0m ", "\x1b[0m\n    \x1b[90m<\x1b[0m ", true};
    std::string line = "COL \x1b[1m";
    for (std::size_t at = 0; at < shown.size(); at += area) {
        if (at != 0) line += at + area >= shown.size() ? prefixes.last : prefixes.more;
        line += shown.substr(at, area);
    }
    line += "\x1b[0m\n";
    std::string linked = line;
    add_hyperlink(linked, 4, shown, link, prefixes);
    std::string unlinked;
    bool inside = false;
    for (std::size_t at = 0; at < linked.size();) {
        if (linked.compare(at, link.opener.size(), link.opener) == 0) {
            require(!inside, "a link opened inside a link", linked);
            inside = true;
            at += link.opener.size();
        } else if (linked.compare(at, HYPERLINK_CLOSER.size(), HYPERLINK_CLOSER) == 0) {
            require(inside, "a link closed that was not open", linked);
            inside = false;
            at += HYPERLINK_CLOSER.size();
        } else {
            require(!inside || linked[at] != '\n', "a link holds a line end", linked);
            unlinked += linked[at++];
        }
    }
    require(!inside, "a link left open", linked);
    require(unlinked == line, "the line less its links differs from the line drawn", linked);
    const std::size_t pieces = (link.begin + link.size - 1) / area - link.begin / area + 1;
    require(linked != line || pieces > 127, "a span drawn as it is was not linked", line);
}

}  // namespace
}  // namespace droidtail::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace droidtail::fuzz;
    ByteReader control(data, size);
    control.next();
    control.next();
    control.next();
    const std::string_view message = control.rest();
    check_parts(message);
    ByteReader link_control(data, size);
    check_link(link_control, message);
    return 0;
}
