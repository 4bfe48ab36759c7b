#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "decode/source_index.h"
#include "utils/text.h"

namespace droidtail {

/// What --source-root and --link-format ask for.
struct LinkSettings {
    std::vector<std::string> source_roots;
    std::string link_format;  ///< empty: file://HOST/PATH
    bool no_color = false;    ///< status lines without colours
    bool operator==(const LinkSettings&) const = default;
};

/// Why `format` cannot be a --link-format, or nothing when it can: printable
/// ASCII without blanks, {path} in it, and no placeholder but {path}, {line} and {column}.
std::optional<std::string> link_format_error(std::string_view format);

/// Where one frame of a text links to, and which of its bytes the link covers.
struct FrameLink {
    std::size_t begin = 0;  ///< the frame from its class (or function) to its end: no indentation
    std::size_t size = 0;
    std::string path;         ///< the source file, absolute
    std::int32_t line = 0;    ///< 0: the frame names none
    std::int32_t column = 0;  ///< 0: not known
    std::string url;          ///< percent-encoded: no byte of it comes from the log as it is
    std::string opener;       ///< the OSC 8 sequence that opens a link to `url`
};

/// The links from the app's frames to its sources: one maker for every view
/// (console, page, interactive screen), so that one frame links alike everywhere.
class SourceLinks {
public:
    /// `format`: a checked --link-format, or empty; `host`: the machine's name for file:// links.
    SourceLinks(SourceIndex index, std::string format, std::string host);

    /// The link of `text` (a message as logged, or one of its decoded lines)
    /// when it is a frame of the app's own code whose source is found: a Java
    /// frame by its class and file, a symbolized native frame by its path.
    /// Null when none is. Valid until the next call: each text is looked up once.
    const FrameLink* link(std::string_view text) const;

    /// The target of a link to `path` at `line` and `column` (0: unknown, 1 is written).
    std::string url(std::string_view path, std::int32_t line, std::int32_t column) const;

    const SourceIndex& index() const { return index_; }

private:
    /// link for a text not looked up before.
    std::optional<FrameLink> find(std::string_view text) const;

    SourceIndex index_;
    std::string format_;
    std::string host_;
    /// The links of the texts looked up: a crash's frames come again and again.
    mutable std::unordered_map<std::string, std::optional<FrameLink>, TextHash, std::equal_to<>> found_;
};

/// The links --source-root asks for, its trees indexed (a root that cannot be
/// read is said on standard error); null without a root.
std::unique_ptr<SourceLinks> make_source_links(const LinkSettings& settings);

/// `text` percent-encoded for a URL: every byte but letters, digits, "-._~" and '/'.
std::string percent_encoded(std::string_view text);

/// The OSC 8 sequence that opens a hyperlink to `url` (percent-encoded), and the one that closes it.
std::string hyperlink_opener(std::string_view url);
inline constexpr std::string_view HYPERLINK_CLOSER = "\x1b]8;;\x1b\\";

}  // namespace droidtail
