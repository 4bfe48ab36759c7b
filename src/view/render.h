#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "follow/tombstone.h"
#include "model/log_level.h"
#include "model/log_record.h"
#include "output/writer.h"
#include "utils/line_scan.h"
#include "view/crash_style.h"
#include "view/line_output.h"
#include "view/token_colors.h"
#include "view/wrap.h"

namespace droidtail {

struct CliArgs;
struct State;

/// Renders log lines: the per-line stages, the columns and the message. Owns
/// what lives from line to line for speed and for the token colours.
class Renderer {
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

    Renderer();

    /// Renders one trimmed input line to every writer (or a banner, or nothing).
    void write_log_line(std::string_view line, State& state, const CliArgs& args, Writers& writers);
    /// The same with what a scan of the line found, so the stages skip what cannot apply.
    void write_log_line(std::string_view line, const LineFacts& facts, State& state, const CliArgs& args,
                        Writers& writers);

    /// Writes what is still held at the end of the input (a tombstone cut short).
    void finish(State& state, const CliArgs& args, Writers& writers);

    /// Whether any line so far was a log record.
    bool read_a_record() const { return read_a_record_; }

    TokenColors& token_colors() { return colors_; }

private:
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

    /// Renders one parsed record: `forced_owner` is the PID it is shown under
    /// when it belongs to another process's crash.
    void write_record(std::string_view line, const LogRecord& record, std::optional<std::string_view> forced_owner,
                      const LineFacts& facts, State& state, const CliArgs& args, Writers& writers);

    TokenColors colors_;
    LineOutput out_;
    /// SGR openers rendered once: of each token colour (by its code) and of each level's badge.
    std::array<std::string, 128> token_openers_;
    std::array<std::string, 8> badge_openers_;
    std::string time_text_;
    std::string fitted_;  ///< a column's text while it is fitted
    MadeColumn time_column_;
    std::array<Column, 5> line_columns_;  ///< the columns of the line being rendered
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
    std::string brief_;  ///< a record rewritten as a brief line
    std::string json_;   ///< the JSON Lines object of a record or banner
    std::string styled_;
    std::string user_highlighted_;
    std::string visible_coloured_;
    TombstoneTracker tombstones_;
    std::array<std::optional<ContinuationPrefixes>, 16> message_prefixes_;
    int message_prefixes_width_ = -1;  ///< the header width they were made for
    /// A Java crash's first line dropped because its PID was not followed (yet).
    std::optional<HeldRecord> java_crash_opener_;
    /// The PID and tag of the ANR report being shown, while its lines come.
    std::string anr_pid_;
    std::string anr_tag_;
    bool read_a_record_ = false;
};

}  // namespace droidtail
