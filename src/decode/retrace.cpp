#include "decode/retrace.h"

#include <algorithm>
#include <optional>
#include <span>

#include "utils/frame_text.h"
#include "utils/text.h"

namespace droidtail {

namespace {

/// The file names a retraced frame keeps as they are: they say something of
/// the frame. An empty name and "Unknown Source" give way to the class's file, as R8 writes it.
bool is_kept_file(std::string_view file) { return file == "Native Method" || file == "Unknown"; }

/// The outermost class's simple name: "a.b.Outer$Inner" gives "Outer".
std::string_view outer_simple_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name.remove_prefix(dot + 1);
    return name.substr(0, name.find('$'));
}

/// The original line of `line` in a method without an obfuscated range: its one
/// original line where it names one ("m():42:42", "m():42"), else the line as logged.
std::int32_t line_without_range(const MappedMethod& method, std::int32_t line) {
    if (method.original_start == MappedMethod::NONE) return line;
    if (method.original_end == MappedMethod::NONE || method.original_end == method.original_start) {
        return method.original_start;
    }
    return line;
}

/// The consecutive methods from `at` on that make one inline group.
std::span<const MappedMethod> group_at(std::span<const MappedMethod> methods, std::size_t at) {
    std::size_t end = at + 1;
    while (end < methods.size() && methods[end].inlined_with(methods[end - 1])) ++end;
    return methods.subspan(at, end - at);
}

}  // namespace

std::string Retracer::source_file(std::string_view name, std::string_view file) const {
    if (const MappedClass* mapped = index_.by_original(name); mapped && !mapped->source_file.empty()) {
        return std::string(mapped->source_file);
    }
    if (is_kept_file(file)) return std::string(file);
    // A Kotlin file stays one; any other name ("SourceFile", "Main.dummy") gives the Java file, as R8 infers it.
    const std::string_view extension = file.ends_with(".kt") ? std::string_view("kt") : std::string_view("java");
    std::string inferred(outer_simple_name(name));
    inferred += '.';
    inferred += extension;
    return inferred;
}

bool Retracer::frame(std::string_view message, std::vector<std::string>& lines) const {
    lines.clear();
    const auto parsed = parse_java_frame(message);
    if (!parsed || parsed->class_name.empty()) return false;
    const MappedClass* mapped = index_.by_obfuscated(parsed->class_name);
    if (!mapped) return false;

    // A mapping's names are outside text: a control or escape sequence in one is shown as its picture.
    const auto write = [&](std::string_view class_name, std::string_view method, std::optional<std::int32_t> line) {
        std::string text(parsed->indent);
        text += "at ";
        append_visible_controls(text, class_name, false);
        text += '.';
        append_visible_controls(text, method, false);
        text += '(';
        append_visible_controls(text, source_file(class_name, parsed->file), false);
        // Line 0 is a line the compiler did not keep: none is written.
        if (line && *line > 0) text += ':' + std::to_string(*line);
        text += ')';
        return text;
    };
    const auto class_of = [&](const MappedMethod& method) {
        return method.qualifier().empty() ? mapped->original : method.qualifier();
    };

    // Every candidate, each the lines it writes: the groups whose range holds
    // the line, else the methods without a range; for a frame without a line,
    // each group's outermost method. A line outside every range names no
    // method: the frame keeps its name and line, as R8 retraces it.
    std::vector<std::vector<std::string>> candidates;
    const auto add = [&](std::vector<std::string> candidate) {
        if (std::find(candidates.begin(), candidates.end(), candidate) == candidates.end()) {
            candidates.push_back(std::move(candidate));
        }
    };
    const std::span<const MappedMethod> methods = index_.methods(*mapped);
    for (int pass = 0; pass < 3 && candidates.empty(); ++pass) {
        for (std::size_t at = 0; at < methods.size();) {
            const std::span<const MappedMethod> group = group_at(methods, at);
            at += group.size();
            const MappedMethod& innermost = group.front();
            if (innermost.obfuscated != parsed->method) continue;
            if (pass == 0 && parsed->line && innermost.covers(*parsed->line)) {
                std::vector<std::string> candidate;
                for (const MappedMethod& method : group) {
                    candidate.push_back(write(class_of(method), method.name(), method.original_line(*parsed->line)));
                }
                add(std::move(candidate));
            } else if (pass == 1 && parsed->line && !innermost.has_range()) {
                add({write(class_of(innermost), innermost.name(), line_without_range(innermost, *parsed->line))});
            } else if (pass == 2 && !parsed->line) {
                add({write(class_of(group.back()), group.back().name(), parsed->line)});
            }
        }
    }
    if (candidates.empty()) {
        // A method the mapping does not name keeps its name, in its class's original name.
        lines.push_back(write(mapped->original, parsed->method, parsed->line));
    } else {
        lines = std::move(candidates.front());
        if (const std::size_t others = candidates.size() - 1; others > 0) {
            lines.front() +=
                " (or " + std::to_string(others) + (others == 1 ? " other candidate)" : " other candidates)");
        }
    }
    return true;
}

bool Retracer::exception(std::string_view message, bool first_line, std::string& out) const {
    const std::size_t first = message.find_first_not_of(" \t");
    if (first == std::string_view::npos) return false;
    std::size_t start = first;
    for (const std::string_view prefix : {std::string_view("Caused by: "), std::string_view("Suppressed: ")}) {
        if (message.compare(first, prefix.size(), prefix) == 0) start = first + prefix.size();
    }
    if (start == first && !first_line) return false;
    std::size_t end = message.find(": ", start);
    if (end == std::string_view::npos) end = message.size();
    while (end > start && (message[end - 1] == ' ' || message[end - 1] == '\r')) --end;
    const std::string_view name = message.substr(start, end - start);
    if (name.empty() || name.find(' ') != std::string_view::npos) return false;
    const MappedClass* mapped = index_.by_obfuscated(name);
    if (!mapped || mapped->original == name) return false;
    out.assign(message.substr(0, start));
    append_visible_controls(out, mapped->original, false);
    out += message.substr(end);
    return true;
}

}  // namespace droidtail
