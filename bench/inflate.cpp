// Reads a capture's bytes once (a zip's main entry inflated, as -f reads it)
// and drops them: what reading a bug report costs before any line is looked at.
//
// usage: droidtail_inflate FILE
#include <cstdio>
#include <vector>

#include "input/capture_file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: droidtail_inflate FILE\n");
        return 2;
    }
    try {
        droidtail::CaptureFile file = droidtail::CaptureFile::open(argv[1]);
        const auto stream = file.stream();
        std::vector<char> buffer(64 * 1024);
        while (stream->read(buffer.data(), buffer.size()) > 0) {}
    } catch (const droidtail::CaptureError& error) {
        std::fprintf(stderr, "droidtail_inflate: %s\n", error.what());
        return 1;
    }
    return 0;
}
