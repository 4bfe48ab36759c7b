#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace droidtail {

/// A Java frame, "at CLASS.METHOD(FILE:LINE)", cut into its parts: views into
/// the message, so that a part's place in it is where its view points.
struct JavaFrame {
    std::string_view indent;      ///< the blanks before "at "
    std::string_view call;        ///< "CLASS.METHOD(WHERE)": the frame without "at " and the blanks
    std::string_view class_name;  ///< up to the method's dot (may be empty: ".m(…)")
    std::string_view method;
    std::string_view where;  ///< inside the parentheses: "File.kt:12", "Unknown Source", "Native Method"
    std::string_view file;   ///< `where` without its ":LINE"
    std::optional<std::int32_t> line;
};

/// The Java frame `message` is, if it is one: blanks, "at ", a name without
/// blanks that holds a dot, and a WHERE without parentheses that ends the message
/// (trailing blanks and a carriage return aside).
std::optional<JavaFrame> parse_java_frame(std::string_view message);

/// parse_java_frame's test without the cutting, for a look at every line: the
/// frame's `call`, or empty when `message` is no Java frame.
std::string_view java_frame_call(std::string_view message);

/// The method of a Mono (Xamarin, .NET for Android) frame, "at Ns.Type.Method
/// (ARGS) [0x00012] in <4a5b…>:0" (the IL offset and the place may be missing),
/// leading blanks allowed: "Ns.Type.Method"; empty when `message` is none.
std::string_view mono_frame_method(std::string_view message);

/// A native frame of a tombstone or backtrace, "#NN pc ADDR  PATH (offset 0xN)
/// (SYMBOL+OFF) (BuildId: ID)": the offset, the symbol, the build ID and (on
/// older Androids) the "pc" word may be missing. Views into the message.
struct NativeFrame {
    std::string_view indent;    ///< the blanks before '#'
    std::string_view number;    ///< the frame's digits after '#'
    std::string_view address;   ///< hexadecimal, without "0x"
    std::string_view path;      ///< the library as the device names it
    std::string_view offset;    ///< in an APK: the library's offset, "0x…"; empty without one
    std::string_view symbol;    ///< "name+OFF" as logged, without its parentheses; empty without one
    std::string_view build_id;  ///< lower-case hexadecimal, empty when the frame has none
    bool pc_word = false;       ///< the address follows "pc" (a stack dump's lines have none)

    /// The library's file name: the path's last part (after a '/' or an APK's '!').
    std::string_view file_name() const {
        const std::size_t cut = path.find_last_of("/!");
        return cut == std::string_view::npos ? path : path.substr(cut + 1);
    }
};

/// The native frame `message` is, if it is one.
std::optional<NativeFrame> parse_native_frame(std::string_view message);

/// A native frame as --symbols decodes it, "INDENT→ FUNCTION FILE:LINE:COLUMN"
/// (the line and column may be missing or 0).
struct SymbolizedLine {
    std::string_view call;  ///< "FUNCTION FILE:LINE:COLUMN": after the arrow, to the end
    std::string_view function;
    std::string_view file;
    std::optional<std::int32_t> line;
    std::optional<std::int32_t> column;
};

/// The symbolized frame `line` is, if it is one: what a decoded native frame's later lines hold.
std::optional<SymbolizedLine> parse_symbolized_line(std::string_view line);

/// The arrow that starts a symbolized frame's text.
inline constexpr std::string_view SYMBOLIZED_ARROW = "\xE2\x86\x92 ";  // →

/// Where `part` (a view into `text`) starts in `text`.
inline std::size_t offset_in(std::string_view text, std::string_view part) {
    return static_cast<std::size_t>(part.data() - text.data());
}

}  // namespace droidtail
