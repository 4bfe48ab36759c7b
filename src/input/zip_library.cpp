/*
 * Fills a table of libzip function pointers at run time through dlopen and dlsym. The first call
 * of zip_library loads the library and looks up each entry; later calls return the same table. A
 * library or symbol that cannot be found becomes a std::runtime_error, so callers get a complete
 * table or none.
 */
#include "input/zip_library.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace droidtail {

namespace {

/// The function `name` of the library, or an error that names both.
template <typename Function>
void resolve(void* library, const char* name, Function& function) {
    void* symbol = ::dlsym(library, name);
    if (!symbol) throw std::runtime_error(std::string(DROIDTAIL_LIBZIP_SONAME " has no ") + name);
    // The type comes from the field passed in; nothing checks that `name` matches that field.
    function = reinterpret_cast<Function>(symbol);
}

ZipLibrary load() {
    // RTLD_NOW makes unresolved functions fail here, not at a later call.
    void* library = ::dlopen(DROIDTAIL_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = ::dlerror();
        throw std::runtime_error("cannot load " DROIDTAIL_LIBZIP_SONAME ", which reads zip archives: " +
                                 std::string(reason ? reason : "unknown reason"));
    }
    ZipLibrary zip{};
    resolve(library, "zip_fdopen", zip.fdopen);
    resolve(library, "zip_discard", zip.discard);
    resolve(library, "zip_name_locate", zip.name_locate);
    resolve(library, "zip_fopen_index", zip.fopen_index);
    resolve(library, "zip_fread", zip.fread);
    resolve(library, "zip_fclose", zip.fclose);
    resolve(library, "zip_strerror", zip.strerror);
    resolve(library, "zip_file_strerror", zip.file_strerror);
    resolve(library, "zip_error_init_with_code", zip.error_init_with_code);
    resolve(library, "zip_error_strerror", zip.error_strerror);
    resolve(library, "zip_error_fini", zip.error_fini);
    return zip;  // the library stays loaded for the rest of the run
}

}  // namespace

const ZipLibrary& zip_library() {
    // If load throws, the static stays uninitialised and the next call tries again.
    static const ZipLibrary zip = load();
    return zip;
}

}  // namespace droidtail
