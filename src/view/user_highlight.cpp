#include "view/user_highlight.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "model/ansi_segment.h"
#include "view/wrap.h"

namespace droidtail {

namespace {

constexpr std::string_view HIGHLIGHT_OPENER = "\x1b[30;43m";  // black on yellow: legible on any theme
constexpr std::string_view RESET = "\x1b[0m";

/// A range of visible bytes.
struct Run {
    std::size_t begin;
    std::size_t end;
};

/// One SGR sequence of the message: its bytes and the visible bytes before it.
struct Sequence {
    std::size_t begin;
    std::size_t end;
    std::size_t visible;
};

/// Every match of every pattern on `visible`, sorted and merged where they
/// overlap or touch. Each pattern's work on the line is bounded: where one ran
/// out, the rest of the line is searched by none, so it shows no highlight at all.
std::vector<Run> matched_runs(std::string_view visible, const std::vector<Regex>& patterns) {
    thread_local std::vector<RegexMatch> matches;
    std::vector<Run> runs;
    std::size_t searched_to = std::string_view::npos;
    for (const Regex& pattern : patterns) {
        matches.clear();
        SearchBudget budget = SearchBudget::for_subject(visible.size());
        searched_to = std::min(searched_to, pattern.find_all_within(visible, budget, matches));
        for (const RegexMatch& match : matches) {
            // An empty match has nothing to show.
            if (match.end() > match.begin()) runs.push_back({match.begin(), match.end()});
        }
    }
    std::erase_if(runs, [&](const Run& run) { return run.begin >= searched_to; });
    if (runs.empty()) return runs;
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.begin < b.begin; });
    std::size_t kept = 0;
    for (std::size_t i = 1; i < runs.size(); ++i) {
        if (runs[i].begin <= runs[kept].end) {
            runs[kept].end = std::max(runs[kept].end, runs[i].end);
        } else {
            runs[++kept] = runs[i];
        }
    }
    runs.resize(kept + 1);
    return runs;
}

bool is_ascii(std::string_view text) {
    // Eight bytes a step: a message is looked at once more for this alone.
    std::uint64_t seen = 0;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        seen |= word;
    }
    for (; at < text.size(); ++at) seen |= static_cast<unsigned char>(text[at]);
    return (seen & 0x8080808080808080u) == 0;
}

/// highlight_user_patterns with the patterns for the visible text, chosen by `choose` (or none).
bool highlight(std::string_view message, const std::vector<Regex>& patterns, const HighlightPatterns* choose,
               std::string& highlighted);

}  // namespace

HighlightPatterns::HighlightPatterns(std::vector<Regex> patterns) : patterns_(std::move(patterns)) {
    // Patterns with literals are searched on the few lines that hold them: an
    // ASCII form would not repay the look at every message that chooses it.
    if (std::all_of(patterns_.begin(), patterns_.end(), [](const Regex& p) { return p.has_required_literals(); })) {
        for (const Regex& pattern : patterns_) any_literal_.add(pattern.required_literal_set());
        return;
    }
    // A pattern of other characters is left whole: how it folds case is Unicode's business.
    std::vector<Regex> ascii;
    for (const Regex& pattern : patterns_) {
        if (!is_ascii(pattern.pattern())) return;
        ascii.emplace_back(pattern.pattern(), RegexUse::AsciiBudgeted);
    }
    ascii_ = std::move(ascii);
}

const std::vector<Regex>& HighlightPatterns::for_text(std::string_view visible) const {
    return !ascii_.empty() && is_ascii(visible) ? ascii_ : patterns_;
}

std::vector<Regex> compile_highlight_patterns(const std::vector<std::string>& patterns) {
    std::vector<Regex> compiled;
    compiled.reserve(patterns.size());
    for (const std::string& pattern : patterns) {
        try {
            compiled.emplace_back(pattern, RegexUse::Budgeted);
        } catch (const RegexError& error) {
            throw HighlightPatternError("invalid highlight pattern '" + visible_pattern(pattern) +
                                        "': " + error.what());
        }
    }
    return compiled;
}

bool highlight_user_patterns(std::string_view message, const std::vector<Regex>& patterns, std::string& highlighted) {
    return highlight(message, patterns, nullptr, highlighted);
}

bool highlight_user_patterns(std::string_view message, const HighlightPatterns& patterns, std::string& highlighted) {
    return highlight(message, {}, &patterns, highlighted);
}

namespace {

bool highlight(std::string_view message, const std::vector<Regex>& patterns, const HighlightPatterns* choose,
               std::string& highlighted) {
    if ((choose ? choose->empty() : patterns.empty()) || message.empty()) return false;

    // The visible text, and where the message's own sequences stand in it.
    std::vector<Sequence> sequences;
    std::string stripped;
    std::string_view visible = message;
    if (std::memchr(message.data(), '\x1b', message.size())) {
        std::size_t pos = 0;
        for_each_sgr(message, [&](std::size_t begin, std::size_t end) {
            stripped.append(message, pos, begin - pos);
            sequences.push_back({begin, end, stripped.size()});
            pos = end;
        });
        stripped.append(message, pos);
        visible = stripped;
    }

    if (choose && !choose->may_match(visible)) return false;
    const std::vector<Run> runs = matched_runs(visible, choose ? choose->for_text(visible) : patterns);
    if (runs.empty()) return false;

    // The sequences as the colour tracker reads them, placed by visible bytes.
    std::vector<AnsiSegment> segments;
    segments.reserve(sequences.size());
    for (const Sequence& sequence : sequences) {
        segments.push_back(
            {std::string(message.substr(sequence.begin, sequence.end - sequence.begin)), sequence.visible});
    }

    highlighted.clear();
    highlighted.reserve(message.size() + runs.size() * 24);
    std::size_t run = 0;
    bool in_run = false;
    // Writes the visible bytes `from` to `to`, which start at `at` in the
    // message, opening and closing runs on the way.
    const auto write_text = [&](std::size_t at, std::size_t from, std::size_t to) {
        std::size_t v = from;
        while (v < to) {
            std::size_t stop = to;
            if (!in_run && run < runs.size() && runs[run].begin < to) stop = runs[run].begin;
            if (in_run && runs[run].end <= to) stop = runs[run].end;
            highlighted.append(message, at + (v - from), stop - v);
            v = stop;
            if (!in_run && run < runs.size() && runs[run].begin == v && v < to) {
                highlighted += HIGHLIGHT_OPENER;
                in_run = true;
            } else if (in_run && runs[run].end == v) {
                highlighted += RESET;
                for (const std::string& code : get_active_codes_at_pos(segments, v)) highlighted += code;
                in_run = false;
                ++run;
            }
        }
    };

    std::size_t pos = 0;
    std::size_t visible_pos = 0;
    for (const Sequence& sequence : sequences) {
        write_text(pos, visible_pos, sequence.visible);
        // A sequence inside a run would change its colours: it counts from the run's end.
        if (!in_run) highlighted.append(message, sequence.begin, sequence.end - sequence.begin);
        pos = sequence.end;
        visible_pos = sequence.visible;
    }
    write_text(pos, visible_pos, visible.size());
    return true;
}

}  // namespace

}  // namespace droidtail
