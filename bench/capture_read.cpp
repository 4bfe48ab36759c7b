// Reads a capture through the capture reader as -f does, and prints what it
// found, the wall time and the peak resident memory: a bug report zip must
// stream, never be held whole.
//
// usage: droidtail_capture_read FILE      (FILE "-": standard input)
// prints: one line of NAME=VALUE pairs
#include <sys/resource.h>
#include <chrono>
#include <cstdio>
#include <string>

#include "input/capture_file.h"
#include "input/capture_formats.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: droidtail_capture_read FILE\n");
        return 2;
    }
    const std::string path = argv[1];
    const auto start = std::chrono::steady_clock::now();
    try {
        droidtail::Capture capture =
            path == "-" ? droidtail::open_standard_input_capture() : droidtail::open_capture(path);
        const auto opened = std::chrono::steady_clock::now();
        std::size_t lines = 0;
        std::size_t bytes = 0;
        std::string_view line;
        while (capture.lines->read_line(line)) {
            ++lines;
            bytes += line.size() + 1;
        }
        const auto end = std::chrono::steady_clock::now();
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf("report=%s", capture.report ? "yes" : "no");
        if (capture.report) {
            const auto& report = *capture.report;
            const auto systemui = report.pid_mappings.find("2420");
            std::printf(" pid_mappings=%zu visible=%zu last_log_line=%llu pid2420=%s", report.pid_mappings.size(),
                        report.visible_packages ? report.visible_packages->size() : 0,
                        static_cast<unsigned long long>(report.last_log_line),
                        systemui == report.pid_mappings.end() ? "-" : systemui->second.c_str());
        }
        std::printf(" log_lines=%zu log_mib=%.1f first_pass_s=%.3f total_s=%.3f max_rss_kib=%ld\n", lines,
                    static_cast<double>(bytes) / (1 << 20), std::chrono::duration<double>(opened - start).count(),
                    std::chrono::duration<double>(end - start).count(), usage.ru_maxrss);
        if (capture.report) std::printf("%s\n", droidtail::bug_report_status_text(*capture.report).c_str());
    } catch (const droidtail::CaptureError& error) {
        std::fprintf(stderr, "droidtail_capture_read: %s\n", error.what());
        return 1;
    }
    return 0;
}
