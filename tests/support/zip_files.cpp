/*
 * Writes zip archives and plain byte files as input for tests; a failure while writing an archive
 * throws.
 */
#include "support/zip_files.h"

#include <zip.h>
#include <fstream>
#include <stdexcept>

namespace droidtail::testing {

void write_zip(const std::string& path, const ZipEntries& entries) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) throw std::runtime_error("cannot create " + path);
    for (const auto& [name, content] : entries) {
        // The last argument 0 leaves the buffer with the caller: libzip neither copies nor frees
        // it.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
            // A source belongs to the archive only once it has been added, so after a failure it
            // is freed here.
            zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("cannot add " + name + " to " + path);
        }
    }
    // The buffers are read here, while `entries` is still alive.
    if (zip_close(archive) < 0) {
        // A failed zip_close leaves the archive open, so it still has to be discarded.
        zip_discard(archive);
        throw std::runtime_error("cannot write " + path);
    }
}

void write_bytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

}  // namespace droidtail::testing
