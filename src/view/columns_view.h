#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "follow/events.h"
#include "model/log_level.h"
#include "output/writer.h"
#include "utils/pattern.h"
#include "view/crash_style.h"
#include "view/line_output.h"
#include "view/source_links.h"
#include "view/token_colors.h"
#include "view/user_highlight.h"
#include "view/view_settings.h"
#include "view/wrap.h"

namespace droidtail {

/// Draws the session's events as aligned, coloured columns: time, PID,
/// package, tag, badge and the message wrapped to each writer's width, with
/// banners, crash markers and highlights. Owns what lives from line to line
/// for speed and for the token colours.
class ColumnsView : public EventSink {
public:
    /// A column of a rendered line as each kind of writer takes it, the space
    /// after it included: inside its opener and a reset where colours show.
    struct Column {
        std::string_view styled;
        std::string_view plain;
    };

    /// A column's two texts, made once: `text` fitted, and the opener of its style (none: unstyled).
    struct MadeColumn {
        std::string styled;
        std::string plain;
        void make(std::string_view text, std::string_view opener);
        Column view() const { return {styled, plain}; }
    };

    /// `highlight_patterns`: the -H patterns, highlighted on the colour console;
    /// `range`: the writers drawn to; `links`: where the app's frames link to
    /// on a writer that takes links (null: none do).
    ColumnsView(const ColumnSettings& settings, Writers& writers, std::vector<Regex> highlight_patterns = {},
                WriterRange range = {}, const SourceLinks* links = nullptr);

    void record(const RecordEvent& event) override;
    void start(const ProcessStart& start) override;
    void death(const ProcessDeath& death) override;

    TokenColors& token_colors() { return colors_; }
    /// Draws the next record as the first one: its tag named, as after a banner
    /// (a view that draws records out of their order starts each run so).
    void forget_last_record() {
        last_tag_.reset();
        last_device_.clear();
    }

private:
    /// What the columns of one record came to.
    struct Header {
        std::span<const Column> columns;
        int width = 4;  ///< cells before the message
    };
    /// A message as each kind of writer takes it, and how it may be written.
    struct Message {
        std::string_view raw;       ///< for writers without colours, controls made visible
        std::string_view coloured;  ///< for the colour console
        std::string_view wrapped;   ///< the printable text as wrapping takes it (tabs made spaces)
        MessageRole role = MessageRole::Plain;
        bool printable = false;  ///< printable ASCII as wrapped: the common line's path
        bool emphasised = false;
        bool user_highlighted = false;
        bool open_style = false;  ///< it leaves a colour open: a reset ends its line
    };

    /// The continuation prefixes of a message of `level`: made once per level and colour setting.
    const ContinuationPrefixes& message_prefixes(LogLevel level, bool show_colors, int header_width) {
        const auto& made = message_prefixes_[(static_cast<std::size_t>(level) & 7) * 2 + (show_colors ? 1 : 0)];
        if (made && header_width == message_prefixes_width_) return *made;
        return make_message_prefixes(level, show_colors, header_width);
    }
    /// What opens the emphasis of `role` again after a cut, made once.
    std::string_view reopening_codes_of(MessageRole role);
    /// message_prefixes when they are still to be made.
    const ContinuationPrefixes& make_message_prefixes(LogLevel level, bool show_colors, int header_width);

    /// The header width of a banner or crash marker: every column shown.
    int full_header_width() const;
    /// The columns before the message, fitted once per token.
    Header make_header(const RecordEvent& event);
    /// The PID and package columns of the owner, made once per process.
    void add_owner_columns(std::string_view owner, std::optional<std::string_view> known, std::size_t& count,
                           int& width);
    /// The TID column (blank for a record without one), put in at `at`.
    void add_tid_column(const LogRecord& record, std::size_t at, std::size_t& count, int& width);
    /// The tag's column, or a blank one when the tag is the last line's.
    Column tag_column(std::string_view tag);
    Column badge_column(const LogRecord& record);
    Message make_message(const RecordEvent& event);
    /// Whether the message goes out as it came to every writer: printable,
    /// neither highlighted nor emphasised. Such a line takes put_ordinary_line.
    bool is_ordinary_message(const RecordEvent& event);
    /// Writes the whole line of an ordinary record for every writer, each into its room.
    void put_ordinary_line(const RecordEvent& event);
    /// Appends the lines of a record shown as decoded, for every writer: a line each decoded line.
    void put_decoded(const RecordEvent& event);
    /// Appends one record's line, as `writer` takes it, to `buffer`.
    /// Returns whether the line holds no escape sequence.
    bool put_line(const Writer& writer, std::string& buffer, const Header& header, const Message& message,
                  LogLevel level);
    /// put_line, then the frame's hyperlink put in where `writer` takes links.
    bool put_linked_line(std::size_t writer, const Header& header, const Message& message, LogLevel level);

    const ColumnSettings settings_;
    const SourceLinks* links_;
    Writers& writers_;
    WriterRange range_;
    /// The tag of the last record shown, absent after a banner or a crash
    /// marker: a record of the same tag leaves its tag column blank. Views
    /// the key of its tag_columns_ entry, or kept_last_tag_ once they are cleared.
    std::optional<std::string_view> last_tag_;
    std::string kept_last_tag_;
    HighlightPatterns highlight_patterns_;
    TokenColors colors_;
    LineOutput out_;
    /// SGR openers rendered once: of each token colour (by its code) and of each level's badge.
    std::array<std::string, 128> token_openers_;
    std::array<std::string, 8> badge_openers_;
    std::string time_text_;
    std::string fitted_;  ///< a column's text while it is fitted
    MadeColumn time_column_;
    MadeColumn tid_column_;
    std::array<Column, 7> line_columns_;  ///< the columns of the line being rendered
    /// The device column of each device (--show-device), made the first time it shows.
    struct DeviceColumn {
        MadeColumn column;
        Color color{};
    };
    std::unordered_map<std::string, DeviceColumn, TextHash, std::equal_to<>> device_columns_;
    Column device_column(std::string_view device);
    std::string last_device_;  ///< the device of the last record shown
    /// A tag's fitted column and its colour, made the first time the tag shows.
    struct TagColumn {
        MadeColumn column;
        Color color{};
    };
    std::unordered_map<std::string, TagColumn, TextHash, std::equal_to<>> tag_columns_;
    MadeColumn blank_tag_column_;  ///< the column of a tag shown on the line before
    /// The badge of each level letter (A to Z, then any other), made the first time it shows.
    std::array<MadeColumn, 27> badge_columns_;
    int tag_columns_width_ = -1;  ///< the tag width and justification they were fitted for
    bool tag_columns_right_ = false;
    /// The PID and package columns of a process, and the name they were made from.
    struct OwnerColumns {
        std::string name;
        MadeColumn pid_column;
        MadeColumn package_column;
        Color pid_color{};
        Color package_color{};
        bool known = false;  ///< the name came from the PID map (else it is made of the PID)
        bool valid = false;
    };
    /// The column settings the owner columns were made for.
    struct OwnerSettings {
        int pid_width = -1;
        int package_width = -1;
        bool show_pid = false;
        bool show_package = false;
        bool operator==(const OwnerSettings&) const = default;
    };
    static constexpr std::size_t MAX_OWNER_COLUMNS = 4096;
    static constexpr std::size_t MAX_TAG_COLUMNS = 4096;
    std::unordered_map<std::string, OwnerColumns, TextHash, std::equal_to<>> owner_columns_;
    std::pair<const std::string, OwnerColumns>* last_owner_ = nullptr;  ///< the entry of the last line's PID
    OwnerSettings owner_settings_;
    std::string unknown_;                         ///< the name shown for a PID the map does not know
    std::string visible_;                         ///< a column or message with its controls made visible
    std::string tabbed_;                          ///< a message with its tabs made spaces, for wrapping
    std::array<std::string, 4> reopening_codes_;  ///< by MessageRole
    std::string highlighted_;
    std::string styled_;
    std::string user_highlighted_;
    std::string visible_coloured_;
    std::array<std::optional<ContinuationPrefixes>, 16> message_prefixes_;
    int message_prefixes_width_ = -1;  ///< the header width they were made for
};

}  // namespace droidtail
