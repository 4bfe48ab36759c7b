/*
 * Checks how a long log message is cut into pieces that continue under the message column, from
 * the wrapping function up to the built program. Tables of exact strings cover widths, tabs, wide
 * characters, colour sequences and continuation marks, while the helpers for segments, active
 * codes and open styles get tables of their own. wrap_by_steps then rebuilds the wrapping from
 * those helpers, and random messages must give the same text both ways. The last tests send whole
 * log lines through the view and through the program, where the room for a piece is the console
 * width less the header width.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "follow/session.h"
#include "model/state.h"
#include "support/capture_writer.h"
#include "support/run_droidtail.h"
#include "support/sgr.h"
#include "support/wrap_oracles.h"
#include "utils/text.h"
#include "view/columns_view.h"
#include "view/wrap.h"

namespace droidtail {
namespace {

using testing::get_ansi_segments;
using testing::get_wrapped_indent;
using testing::insert_ansi_codes_in_range;
using testing::strip_ansi;

using testing::RESET;
using testing::sgr;
const std::string ESC = "\x1b[";
// Marks are three cells wide and are followed by one space, so a continuation line spends four
// cells of the header width on them. MORE stands before a piece that has another one after it,
// LAST before the final piece.
const std::string MORE = " ╠═";
const std::string LAST = " ╚═";
// Default-constructed, so it holds no value: the absence of a colour, which differs from any
// colour that could be named.
const std::optional<ColorValue> NONE;
const std::optional<ColorValue> BLACK = Color::Black;
const std::optional<ColorValue> BRIGHT_CYAN = Color::BrightCyan;
const std::optional<ColorValue> BRIGHT_GREEN = Color::BrightGreen;

/// The 38 visible characters c0 … c37 of the worked example.
const std::string C38 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL";

// The defaults use two different colours, which makes the continuation lines show connector marks
// instead of a run of the continuation character. Colours are off, so the marks appear bare in the
// expected strings.
std::string wrap(const std::string& message, std::optional<int> width, int header_width, bool show_colors = false,
                 const std::string& continuation_char = " ", const std::optional<ColorValue>& foreground = BLACK,
                 const std::optional<ColorValue>& background = BRIGHT_CYAN) {
    return get_wrapped_indent(message, width, header_width, show_colors, continuation_char, foreground, background);
}

/// Whether `text` holds an SGR sequence of its own.
bool has_own_colours(const std::string& text) { return strip_ansi(text) != text; }

/// `expected` as a writer without colours gets it from a text without colours
/// of its own: nothing was opened, so no reset closes a piece.
std::string without_colours(const std::string& expected, const std::string& text) {
    // A text with its own sequences keeps its resets even on a writer without colours, since a
    // style left open at a cut would otherwise run into the mark and the next line.
    if (has_own_colours(text)) return expected;
    std::string plain = expected;
    for (std::size_t at; (at = plain.find(RESET)) != std::string::npos;) plain.erase(at, RESET.size());
    return plain;
}

// Width 24 less header 10 leaves an area of 14, so 38 characters become pieces of 14, 14 and 10.
// The indentation is 10 - 4 = 6 cells, followed by the three-cell mark and a space, which puts
// each continuation at column 10 again.
TEST(WrappedIndent, WorkedExampleWithMessageBadgeAndBannerMarks) {
    const std::string line1 = C38.substr(0, 14) + RESET + "\n";
    const std::string piece2 = C38.substr(14, 14) + RESET + "\n";
    const std::string piece3 = C38.substr(28) + RESET;
    const std::string plain1 = C38.substr(0, 14) + "\n";
    const std::string plain2 = C38.substr(14, 14) + "\n";
    const std::string plain3 = C38.substr(28);
    const std::string six(6, ' ');
    // Foreground and background decide the look of the continuation lines. Different colours give
    // a plain indentation and a styled connector; equal colours fill both indentation and mark
    // with the continuation character. That choice holds with colours off too, where the banner
    // still shows nine ▓ but without sequences.
    struct Case {
        const char* name;
        bool show_colors;
        std::string continuation_char;
        std::optional<ColorValue> foreground, background;
        std::string expected;
    } cases[] = {
        {"message, colours on", true, " ", BLACK, BRIGHT_CYAN,
         line1 + six + sgr("30;106") + MORE + RESET + " " + piece2 + six + sgr("30;106") + LAST + RESET + " " + piece3},
        {"message, colours off", false, " ", BLACK, BRIGHT_CYAN,
         plain1 + six + MORE + " " + plain2 + six + LAST + " " + plain3},
        {"banner line", true, "▓", BRIGHT_GREEN, BRIGHT_GREEN,
         line1 + sgr("92;102") + "▓▓▓▓▓▓" + RESET + sgr("92;102") + "▓▓▓" + RESET + " " + piece2 + sgr("92;102") +
             "▓▓▓▓▓▓" + RESET + sgr("92;102") + "▓▓▓" + RESET + " " + piece3},
        {"banner line, colours off", false, "▓", BRIGHT_GREEN, BRIGHT_GREEN,
         plain1 + "▓▓▓▓▓▓▓▓▓ " + plain2 + "▓▓▓▓▓▓▓▓▓ " + plain3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(get_wrapped_indent(C38, 24, 10, c.show_colors, c.continuation_char, c.foreground, c.background),
                  c.expected)
            << c.name;
    }
}

// The area is 8 - 4 = 4, so the cuts fall before c4 and c8. A style is closed before each newline
// and reopened after the mark, which keeps the mark itself out of the message's colour.
TEST(WrappedIndent, ColoursInForceAtACutOpenTheNextPiece) {
    // Visible c0 … c9 with 91 before c2 and a reset before c8; wrap area 4.
    const std::string message = "ab" + sgr("91") + "cdefgh" + RESET + "ij";
    // The reset sits at position 8, exactly at the second cut. It does not count as being before
    // the cut, so the third piece first reopens 91 and then meets the message's own reset in front
    // of "ij".
    const std::string expected = "ab" + sgr("91") + "cd" + RESET + "\n" + MORE + " " +  //
                                 sgr("91") + "efgh" + RESET + "\n" + LAST + " " +       //
                                 sgr("91") + RESET + "ij" + RESET;
    EXPECT_EQ(wrap(message, 8, 4), expected);
}

// An absent, zero or negative width returns the message untouched, tabs included. With a positive
// width tabs become four spaces first, even where the header leaves no area and nothing is cut:
// width 10 with header 10 still expands the tab.
TEST(WrappedIndent, EdgeCases) {
    const std::string banner = sgr("92;102");
    // The members with defaults come last so that most rows can stop after the expected text; a
    // row that needs colours or another continuation character has to spell out the members before
    // it as well.
    struct Case {
        const char* name;
        std::string message;
        std::optional<int> width;
        int header_width;
        std::string expected;
        bool show_colors = false;
        std::string continuation_char = " ";
        std::optional<ColorValue> foreground = BLACK, background = BRIGHT_CYAN;
    } cases[] = {
        {"no width: tabs stay, no reset", "a\tb" + std::string(40, 'x'), std::nullopt, 4,
         "a\tb" + std::string(40, 'x')},
        {"width 0", "a\tbcdef", 0, 4, "a\tbcdef"},
        {"width -1", "a\tbcdef", -1, 4, "a\tbcdef"},
        {"length equal to the area", "a\tb", 10, 4, "a    b"},
        {"one more than the area", "a\tbc", 10, 4, "a    b" + RESET + "\n" + LAST + " c" + RESET},
        {"width equal to the header", "a\tbcdefgh", 10, 10, "a    bcdefgh"},
        {"width below the header", "abcdefgh", 3, 10, "abcdefgh"},
        {"tab counts four wherever it stands", "abc\tde", 9, 4, "abc  " + RESET + "\n" + LAST + "   de" + RESET},
        {"piece opening with a space keeps it", "abcd efg", 8, 4, "abcd" + RESET + "\n" + LAST + "  efg" + RESET},
        {"sequence at a cut opens the next piece", sgr("31") + "abcd" + sgr("1") + "ef", 8, 4,
         sgr("31") + "abcd" + RESET + "\n" + LAST + " " + sgr("31") + sgr("1") + "ef" + RESET},
        {"wrapped: sequence after the last character dropped", "abcdef" + sgr("32"), 8, 4,
         "abcd" + RESET + "\n" + LAST + " ef" + RESET},
        {"fits: sequence after the last character kept", "ab" + sgr("32"), 8, 4, "ab" + sgr("32")},
        {"newline alone in the last piece", "abcd\n", 8, 4, "abcd" + RESET + "\n" + LAST + " \n" + RESET},
        {"other escapes are visible and cut", "ab\x1b[2K", 7, 4, "ab\x1b" + RESET + "\n" + LAST + " [2K" + RESET},
        {"cuts between code points", "äö€\U0001F600e\u0301", 7, 4,
         "äö€" + RESET + "\n" + LAST + " \U0001F600e\u0301" + RESET},
        // Cells, not code points: a mark takes none, a wide character two and never splits.
        {"combining mark stays with its base", "abe\u0301c", 6, 3, "abe\u0301" + RESET + "\n" + LAST + " c" + RESET},
        {"a mark alone takes no cell: fits", "abe\u0301", 6, 3, "abe\u0301"},
        {"wide character that does not fit starts the next piece", "ab漢字", 7, 4,
         "ab" + RESET + "\n" + MORE + " 漢" + RESET + "\n" + LAST + " 字" + RESET},
        {"wide characters fill a piece exactly", "漢字かなabc", 8, 4,
         "漢字" + RESET + "\n" + MORE + " かな" + RESET + "\n" + LAST + " abc" + RESET},
        {"area of one cell: a wide character still takes a piece", "a漢b", 5, 4,
         "a" + RESET + "\n" + MORE + " 漢" + RESET + "\n" + LAST + " b" + RESET},
        // An area of one cell: a mark stays with the wide character it follows,
        // and a wide character alone in the last piece gets the last mark.
        {"area of one cell: a mark stays with a wide character", "漢\u0301ab", 5, 4,
         "漢\u0301" + RESET + "\n" + MORE + " a" + RESET + "\n" + LAST + " b" + RESET},
        {"area of one cell: a wide character last", "a漢", 5, 4, "a" + RESET + "\n" + LAST + " 漢" + RESET},
        {"area of one cell: a wide character and its mark last", "a" + sgr("1") + "漢\u0301", 5, 4,
         "a" + RESET + "\n" + LAST + " " + sgr("1") + "漢\u0301" + RESET},
        {"mark after a sequence at a full piece stays in it", "abc" + sgr("1") + "\u0301d", 7, 4,
         "abc" + sgr("1") + "\u0301" + RESET + "\n" + LAST + " " + sgr("1") + "d" + RESET},
        {"wide character after a sequence: the sequence opens the next piece", "ab" + sgr("1") + "漢", 7, 4,
         "ab" + RESET + "\n" + LAST + " " + sgr("1") + "漢" + RESET},
        {"header 4: styled empty indentation", "abcdef\n", 8, 4,
         "abcd" + RESET + "\n" + banner + RESET + banner + "▓▓▓" + RESET + " " + "ef\n" + RESET, true, "▓",
         BRIGHT_GREEN, BRIGHT_GREEN},
        {"header below 4: no indentation", "abcdefg", 5, 2,
         "abc" + RESET + "\n" + MORE + " def" + RESET + "\n" + LAST + " g" + RESET},
        {"true-colour badge background", "abcde", 8, 4,
         "abcd" + RESET + "\n" + sgr("30;48;2;250;65;25") + LAST + RESET + " e" + RESET, true, " ", BLACK,
         ColorValue(true_color(250, 65, 25))},
        {"distinct colours, indentation plain", "abcdefg", 9, 6,
         "abc" + RESET + "\n" + "  " + sgr("91") + MORE + RESET + " def" + RESET + "\n" + "  " + sgr("91") + LAST +
             RESET + " g" + RESET,
         true, " ", Color::BrightRed, NONE},
        {"both colours absent: nothing styled", "abcde", 8, 6,
         "ab" + RESET + "\n" + "     " + " cd" + RESET + "\n" + "     " + " e" + RESET, true, " ", NONE, NONE},
    };
    // Rows are written with the resets of a coloured writer. For a row with colours off,
    // without_colours removes them again if the message has no sequences: "abcd efg" is listed
    // with a reset after each piece but compared without any.
    for (const Case& c : cases) {
        EXPECT_EQ(get_wrapped_indent(c.message, c.width, c.header_width, c.show_colors, c.continuation_char,
                                     c.foreground, c.background),
                  c.show_colors ? c.expected : without_colours(c.expected, c.message))
            << c.name;
    }
}

// The wrapping appends and must neither clear the buffer nor measure what is already there. The
// area comes from the arguments alone, 8 - 4 = 4, although "header " is seven characters long.
TEST(WrappedIndent, AppendsBehindWhatTheBufferHolds) {
    std::string out = "header ";
    append_wrapped_indent(out, "abcde", 8, 4, false, " ", BLACK, BRIGHT_CYAN);
    EXPECT_EQ(out, "header abcd\n" + LAST + " e");
}

// Only a 0, written out or as an empty parameter, closes what was opened; off codes such as 55
// neither open nor close. Extended colours consume their values first: in 58;5;9;0 the 5 and 9
// belong to 58, so the final 0 is a code and resets, whereas in 38;5;0 the 0 is the colour's
// value.
TEST(LeavesStyleOpen, AnyCodeButAnOffCodeAfterTheLastResetIsOpen) {
    const std::pair<std::string, bool> cases[] = {
        {"plain", false},
        {"a" + sgr("31") + "b" + RESET, false},
        {sgr("31") + "a", true},
        // codes that wrapping does not restore still open a style
        {"x" + sgr("53"), true},
        {"x" + sgr("21"), true},
        {"x" + sgr("11"), true},
        {"x" + sgr("20"), true},
        {"x" + sgr("51"), true},
        {"x" + sgr("52"), true},
        {"x" + sgr("60"), true},
        {"x" + sgr("65"), true},
        {"x" + sgr("73"), true},
        {"x" + sgr("58;5;9"), true},
        {"x" + sgr("999"), true},
        // the values of an extended colour are not codes: a 0 there is no reset
        {"x" + sgr("58;2;0;0;0"), true},
        {"x" + sgr("38;5;0"), true},
        {"x" + sgr("48;2;1;0;0"), true},
        {"x" + sgr("58;5;9;0"), false},
        {"x" + sgr("38;2;1;2;3;0"), false},
        // a reset in or after the sequence closes it; off codes alone open nothing
        {"x" + sgr("53;0"), false},
        {"x" + sgr("53") + sgr(""), false},
        {"x" + sgr("53;"), false},
        {"x" + sgr("22;23;24;25;26;27;28;29;39;49;54;55;59"), false},
        {"x" + sgr("53") + sgr("55"), true},  // an extra reset after an off code is harmless
        {"x" + sgr("0;53"), true},
        // other escape sequences are text, not styles
        {"x\x1b[53", false},
        {"x\x1b[53:1m", false},
    };
    // The leading :: is needed because a plain testing inside droidtail means the project's own
    // namespace. PrintToString shows the escape characters as readable text instead of sending
    // them to the terminal.
    for (const auto& [text, open] : cases) EXPECT_EQ(leaves_style_open(text), open) << ::testing::PrintToString(text);
}

// Codes are kept in slots, such as foreground, background and bold, listed in the order they were
// first filled. After 31, 1, 32 the foreground slot is overwritten in place, giving 32 before 1. A
// reset empties the slots, but 22 does not remove bold. An extended colour is restored as its
// whole original sequence, which is why 1;38;2;250;65;25 yields 1 and then the full text again.
TEST(ActiveCodes, RestoreWhatIsInForceBeforeThePosition) {
    const std::string true_colour = sgr("1;38;2;250;65;25");
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{sgr("31"), sgr("1"), sgr("32")}, {sgr("32"), sgr("1")}},
        {{true_colour}, {sgr("1"), true_colour}},
        {{sgr("31;0;1")}, {sgr("1")}},
        {{sgr("1"), sgr("22")}, {sgr("1")}},
        {{sgr("91"), sgr("0")}, {}},
        {{sgr("031")}, {sgr("31")}},
        // beyond the table: empty parameters read as 0, huge numbers do nothing,
        // a refilled slot keeps its place, 39/49 are colours, the rest after 48 is not read
        {{sgr("31"), sgr("")}, {}},
        {{sgr("4;31;")}, {}},
        {{sgr("4"), sgr("99999999999999999999999999;7")}, {sgr("4"), sgr("7")}},
        {{sgr("4"), sgr("4294967327"), sgr("18446744073709551647")}, {sgr("4")}},  // 2^32 + 31, 2^64 + 31
        {{sgr("38;5;208"), sgr("4"), sgr("32")}, {sgr("32"), sgr("4")}},
        {{sgr("39;49"), sgr("103")}, {sgr("39"), sgr("103")}},
        {{sgr("48;5;1;0;4")}, {sgr("48;5;1;0;4")}},
        {{sgr("0;9;2;21;55;98;108")}, {sgr("9"), sgr("2")}},
    };
    for (const auto& [codes, expected] : cases) {
        std::vector<AnsiSegment> segments;
        // The sequences of a case share position 3, so their order in the vector alone decides
        // which is later. Asking at 4 includes them and asking at 3 must not: the comparison is
        // strictly before the position.
        for (const std::string& code : codes) segments.push_back({code, 3});
        EXPECT_EQ(get_active_codes_at_pos(segments, 4), expected) << ::testing::PrintToString(codes);
        EXPECT_TRUE(get_active_codes_at_pos(segments, 3).empty()) << "a sequence at the position does not count";
    }
}

// Positions count the visible code points in front of a sequence, not bytes. Here é is one,
// \x1b[2K adds four, x and the lone escape bring it to 7, and two neighbouring sequences share
// that position. Then ü and the five characters of the unfinished \x1b[1;2 lead to 13, because
// text that is no complete SGR sequence counts as visible.
TEST(AnsiSegments, OnlySgrSequencesAreFoundAndPositionsCountCodePoints) {
    const std::string message = "é" + sgr("31") + "\x1b[2Kx\x1b" + sgr("") + sgr("1;2") + "ü\x1b[1;2" + sgr("0");
    const std::vector<AnsiSegment> expected = {{sgr("31"), 1}, {sgr(""), 7}, {sgr("1;2"), 7}, {sgr("0"), 13}};
    EXPECT_EQ(get_ansi_segments(message), expected);
    EXPECT_EQ(strip_ansi(message), "é\x1b[2Kx\x1bü\x1b[1;2");
    EXPECT_EQ(count_code_points(strip_ansi(message)), 13u);
    EXPECT_TRUE(get_ansi_segments("plain").empty());
    EXPECT_EQ(strip_ansi(""), "");
}

TEST(AnsiSegments, InsertPlacesTheRangeSequencesBeforeTheirCharacters) {
    // Message "ab" 31 "cd" 1 4 "éf" 0 — the piece c2 … c4 ("cdé").
    const std::vector<AnsiSegment> segments = {{sgr("31"), 2}, {sgr("1"), 4}, {sgr("4"), 4}, {sgr("0"), 6}};
    // The range is half open, 2 up to but not including 5. The codes passed in come first, then 31
    // at position 2 before "c", and 1 and 4 at position 4 before "é".
    EXPECT_EQ(insert_ansi_codes_in_range("cdé", segments, 2, 5, {sgr("7")}),
              sgr("7") + sgr("31") + "cd" + sgr("1") + sgr("4") + "é");
    // Sequences before the range are not added on their own: 31, 1 and 4 are missing here because
    // the list of codes is empty. A caller that wants them in force has to pass them in.
    EXPECT_EQ(insert_ansi_codes_in_range("f", segments, 5, 6, {}), "f")
        << "a sequence at `end` belongs to the next piece";
}

/// Wrapping composed of the individual steps, rescanning for the active codes
/// at every cut; header 4 and colours off, so every mark is a bare connector
/// and a reset closes a piece only of a text with colours of its own.
/// The steps index characters; the cuts fall where the next character would
/// take its piece past `area` cells.
std::string wrap_by_steps(std::string message, std::size_t area) {
    // Tabs go first because positions, widths and offsets below must all refer to the same
    // expanded text. The loop ends since the four spaces bring in no new tab.
    for (std::size_t tab; (tab = message.find('\t')) != std::string::npos;) message.replace(tab, 1, "    ");
    const std::string visible = strip_ansi(message);
    const std::size_t length = count_code_points(visible);
    std::vector<std::size_t> widths;  // of each character
    for (std::size_t i = 0; i < length; ++i) {
        // Widths are kept per character while substr works on bytes, so each index is turned into
        // a byte offset before the character is cut out and measured.
        const std::size_t from = code_point_offset(visible, i);
        widths.push_back(
            display_width(std::string_view(visible).substr(from, code_point_offset(visible, i + 1) - from)));
    }
    const std::size_t total = display_width(visible);
    // A message that fits is returned as it is, with no closing reset and with a sequence after
    // its last character kept. Once it is cut, such a sequence lies outside the half-open ranges
    // of the pieces and is dropped.
    if (total <= area) return message;
    const std::vector<AnsiSegment> segments = get_ansi_segments(message);
    std::string out;
    std::size_t written = 0;  // cells before `current`
    for (std::size_t current = 0; current < length;) {
        std::size_t end = current;
        // While the piece holds no cells the next character is taken whatever its width, so the
        // loop moves on even if a wide character exceeds the area. Zero-width marks join the piece
        // even when it is full. With area 1, "a漢b" gives "a", then 漢 with two cells, then "b".
        std::size_t cells = 0;
        while (end < length && (cells == 0 || widths[end] == 0 || cells + widths[end] <= area)) cells += widths[end++];
        const std::size_t from = code_point_offset(visible, current);
        const std::string piece = visible.substr(from, code_point_offset(visible, end) - from);
        // At a later cut the codes in force before it are looked up again from the full list. The
        // first piece has nothing before it, and sequences at position 0 are inserted with its own
        // range.
        const auto codes = current > 0 ? get_active_codes_at_pos(segments, current) : std::vector<std::string>{};
        out += insert_ansi_codes_in_range(piece, segments, current, end, codes);
        written += cells;
        // Decides the mark for the next line after the cells of this piece are counted. The next
        // piece is the last if the rest fits the area, or if the rest is just one character wider
        // than the area, with or without marks: for "a漢" and area 1, two cells remain and equal
        // the width of 漢. The test for end < length must come first, as widths[end] does not exist
        // at the end.
        const bool last = end < length && (total - written <= area || total - written == widths[end]);
        const std::string reset = has_own_colours(message) ? RESET : "";
        // The reset goes before the newline so that the style is closed on the line that opened
        // it. The final piece gets the reset alone, without newline or mark.
        out += end < length ? reset + "\n" + (last ? LAST : MORE) + " " : reset;
        current = end;
    }
    return out;
}

TEST(WrappedIndent, CarriedCodesAgreeWithRescanningAtEveryCut) {
    // The mixture puts zero-, one- and two-cell characters, tabs, lone escapes and several kinds
    // of sequence next to each other, so that cuts fall beside them in combinations the tables do
    // not list.
    const std::vector<std::string> atoms = {
        "a",
        "b",
        " ",
        "\t",
        "é",
        "漢",
        "\u0301",
        "\n",
        "\x1b",
        "\x1b[2K",
        sgr("31"),
        sgr("1"),
        sgr("0"),
        sgr(""),
        sgr("22"),
        sgr("38;5;208"),
        sgr("1;48;2;1;2;3"),
        sgr("39;49"),
        sgr("031;4"),
        sgr("7;0"),
        sgr("104"),
    };
    // The fixed seed makes a failing round repeat on the same standard library. Another library
    // may draw different messages, since the algorithm of uniform_int_distribution is not
    // prescribed.
    std::mt19937 random(20261218);
    for (int round = 0; round < 400; ++round) {
        std::string message;
        const int length = std::uniform_int_distribution<>(0, 40)(random);
        for (int i = 0; i < length; ++i) message += atoms[random() % atoms.size()];
        const int area = std::uniform_int_distribution<>(1, 9)(random);
        // Header 4 is the width of mark and space, so there is no indentation and 4 + area leaves
        // exactly the drawn area. This matches the bare marks that wrap_by_steps writes.
        ASSERT_EQ(wrap(message, 4 + area, 4), wrap_by_steps(message, area)) << ::testing::PrintToString(message);
    }
}

TEST(WrappedIndent, RendererWrapsForTheConsoleOnlyAtTheHeaderWidthOfTheLine) {
    using testing::CaptureWriter;
    ColumnSettings columns;
    columns.tag_width = 6;  // header width 4 + 7 = 11, message area 40 - 11 = 29
    State state;
    Writers writers;
    ColumnsView view(columns, writers);
    Session session(state, FollowSettings{.all = true}, view);
    // The writers are added after the view was built, yet both are expected to receive the line,
    // so the view has to work on this list and not on a copy from its construction.
    writers.push_back(std::make_unique<CaptureWriter>(40, false));
    writers.push_back(std::make_unique<CaptureWriter>(std::nullopt, false));
    // With the tab expanded the first part is 5 + 4 + 20 = 29 cells, exactly the message area, so
    // the cut falls right before the 29 x. Had the tab counted as one cell, x characters would
    // move up into the first piece.
    const std::string message = "first\tpiece of a message.." + std::string(29, 'x');
    session.feed("W/Tag( 42): " + message);

    const std::string header = "Tag     W  ";
    const std::string expanded = "first    piece of a message.." + std::string(29, 'x');
    EXPECT_EQ(static_cast<CaptureWriter&>(*writers[0]).text(),
              header + expanded.substr(0, 29) + "\n" + std::string(7, ' ') + LAST + " " + expanded.substr(29) + "\n");
    // A writer without a width gets the message unbroken and with its original tab, so expanding
    // tabs for the first writer must not change the message that the second one receives.
    EXPECT_EQ(static_cast<CaptureWriter&>(*writers[1]).text(), header + message + "\n");
}

// End to end: the built program on a piped log, default options (header width 25).

std::vector<std::string> output_lines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream stream(out);
    // getline returns no extra empty line after a final newline, so the size of the result is the
    // number of lines printed.
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

/// The rendered log lines of a run: everything after the capturing notice.
std::vector<std::string> run_log(const std::string& input, const std::string& columns) {
    // The console width reaches the program through the COLUMNS environment variable, which lets
    // each run choose its own width although the output is captured.
    const auto result = testing::run_droidtail({}, input, {{"COLUMNS", columns}});
    EXPECT_EQ(result.status, 0) << result.err;
    auto lines = output_lines(result.out);
    // EXPECT_EQ does not stop the function when a run fails, so an empty output has to leave here
    // before front() and erase() would touch a line that does not exist.
    if (lines.empty()) return lines;
    EXPECT_NE(lines.front().find("Capturing logcat messages"), std::string::npos) << lines.front();
    lines.erase(lines.begin());
    return lines;
}

const std::string LONG_MESSAGE =
    "The quick brown fox jumps over the lazy dog while the log keeps on streaming ever longer.";

// Console width 40 less the header's 25 leaves 15 cells, and 89 characters make five full pieces
// and one of 14.
TEST(WrapEndToEnd, PiecesFitTheConsoleAndContinueUnderTheMessageColumn) {
    const auto lines = run_log("I/ActivityManager( 321): " + LONG_MESSAGE + "\n", "40");
    ASSERT_EQ(lines.size(), 6u);  // 89 characters in pieces of 15
    std::string rejoined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string visible = strip_ansi(lines[i]);
        EXPECT_LE(count_code_points(visible), 40u) << visible;
        // Column 25 is not byte 25 on a continuation line: 21 spaces, the mark and a space are 25
        // characters but 29 bytes, because the two box characters take three bytes each in UTF-8.
        const std::size_t message_start = code_point_offset(visible, 25);
        if (i > 0) {
            EXPECT_EQ(visible.substr(0, message_start),
                      std::string(21, ' ') + (i + 1 < lines.size() ? MORE : LAST) + " ")
                << visible;
        }
        rejoined += visible.substr(message_start);
    }
    // Joining the pieces must give the message back exactly, which shows that no character is
    // lost, doubled or added at a cut.
    EXPECT_EQ(rejoined, LONG_MESSAGE);
}

TEST(WrapEndToEnd, ConsoleWidthOfEachRunSetsTheCut) {
    const std::string input = "D/Tag( 7): " + LONG_MESSAGE + "\n";
    const auto narrow = run_log(input, "40");
    const auto wide = run_log(input, "60");
    // These stop the test if a run did not wrap, and they also guard the access to the first line
    // below.
    ASSERT_GE(narrow.size(), 2u);
    ASSERT_GE(wide.size(), 2u);
    // A byte offset is enough on the first line, which carries the header and no box characters.
    // The pieces there are 40 - 25 = 15 and 60 - 25 = 35 characters long; at 35 the 89 characters
    // need three lines.
    EXPECT_EQ(strip_ansi(narrow[0]).substr(25), LONG_MESSAGE.substr(0, 15));
    EXPECT_EQ(strip_ansi(wide[0]).substr(25), LONG_MESSAGE.substr(0, 35));
    EXPECT_EQ(wide.size(), 3u);
}

TEST(WrapEndToEnd, MessageColoursAreRestoredOnEveryContinuationLine) {
    const std::string magenta = sgr("35");
    const std::string bold = sgr("1");
    const auto lines =
        run_log("E/Tag( 7): " + bold + "warning:" + magenta + " " + std::string(40, 'm') + RESET + "\n", "40");
    // The text is 8 + 1 + 40 = 49 visible characters, giving pieces of 15, 15, 15 and 4.
    ASSERT_EQ(lines.size(), 4u);  // 49 visible characters in pieces of 15
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // On a continuation line the first reset followed by a space is the end of the styled
        // mark, so the restored codes must start right behind that space. Bold comes before
        // magenta because it was set first in the message.
        const std::size_t opened = lines[i].find(RESET + " ");
        ASSERT_NE(opened, std::string::npos) << lines[i];
        EXPECT_EQ(lines[i].substr(opened + RESET.size() + 1, bold.size() + magenta.size()), bold + magenta) << lines[i];
        // The subtraction cannot fall below zero, as the search above has already found a reset in
        // this line. The line must end in one so that the message's colours stop before the next
        // mark.
        EXPECT_EQ(lines[i].substr(lines[i].size() - RESET.size()), RESET) << lines[i];
    }
}

}  // namespace
}  // namespace droidtail
