#pragma once

#include <zip.h>

namespace droidtail {

/// libzip's functions, the library loaded the first time a zip is opened: it
/// and the libraries it needs (libcrypto the largest) took more of every
/// start-up than the rest of the program's loading, and most runs read no zip.
struct ZipLibrary {
    decltype(&::zip_fdopen) fdopen;
    decltype(&::zip_discard) discard;
    decltype(&::zip_name_locate) name_locate;
    decltype(&::zip_fopen_index) fopen_index;
    decltype(&::zip_fread) fread;
    decltype(&::zip_fclose) fclose;
    decltype(&::zip_strerror) strerror;
    decltype(&::zip_file_strerror) file_strerror;
    decltype(&::zip_error_init_with_code) error_init_with_code;
    decltype(&::zip_error_strerror) error_strerror;
    decltype(&::zip_error_fini) error_fini;
};

/// The library, loaded once; std::runtime_error says why when it cannot be.
const ZipLibrary& zip_library();

}  // namespace droidtail
