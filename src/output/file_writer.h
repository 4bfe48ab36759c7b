#pragma once

#include <string>

#include "output/writer.h"
#include "utils/unique_fd.h"

namespace droidtail {

/// Writes raw, unwrapped UTF-8 lines to the output file, which it owns.
class FileWriter : public Writer {
public:
    /// Creates or empties the file at `path`; throws OutputError naming the path and the reason.
    static std::unique_ptr<FileWriter> open(const std::string& path);

    void write(std::string_view text) override;
    void flush() override;
    void close() override;

private:
    FileWriter(UniqueFd fd, std::string shown_path);

    UniqueFd fd_;  ///< open until close()
    FdBuffer file_;
    std::string shown_path_;  ///< the path as messages show it
};

}  // namespace droidtail
