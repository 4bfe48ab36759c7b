#pragma once

#include <optional>
#include <string_view>

namespace droidtail {

/// A native frame of a tombstone or backtrace, "#NN pc ADDR  PATH (SYMBOL+OFF)
/// (BuildId: ID)": the symbol, the build ID and (on older Androids) the "pc"
/// word may be missing. Views into the message.
struct NativeFrame {
    std::string_view indent;    ///< the blanks before '#'
    std::string_view address;   ///< hexadecimal, without "0x"
    std::string_view path;      ///< the library as the device names it
    std::string_view build_id;  ///< lower-case hexadecimal, empty when the frame has none

    /// The library's file name: the path's last part (after a '/' or an APK's '!').
    std::string_view file_name() const {
        const std::size_t cut = path.find_last_of("/!");
        return cut == std::string_view::npos ? path : path.substr(cut + 1);
    }
};

/// The native frame `message` is, if it is one.
std::optional<NativeFrame> parse_native_frame(std::string_view message);

}  // namespace droidtail
