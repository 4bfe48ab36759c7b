#include "driver.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "cli/command_line.h"
#include "cli/completion.h"
#include "cli/options.h"
#include "decode/decoder.h"
#include "device/bridge.h"
#include "device/device_set.h"
#include "device/live_mode.h"
#include "device/server_startup.h"
#include "device/server_watch.h"
#include "devices_run.h"
#include "follow/filters.h"
#include "follow/process_evidence.h"
#include "follow/query.h"
#include "follow/query_parser.h"
#include "follow/query_setup.h"
#include "follow/session.h"
#include "input/bugreport.h"
#include "input/capture_formats.h"
#include "input/descriptors.h"
#include "input/marked_lines.h"
#include "model/state.h"
#include "output/console_width.h"
#include "output/console_writer.h"
#include "output/file_writer.h"
#include "output/interrupt.h"
#include "output/output_guard.h"
#include "output/status.h"
#include "read_loop.h"
#include "settings.h"
#include "utils/line_scan.h"
#include "utils/metadata.h"
#include "utils/text.h"
#include "view/page_view.h"
#include "view/run_view.h"
#include "view/screen_settings.h"
#include "view/summary_view.h"
#include "view/user_highlight.h"

namespace droidtail {

namespace {

/// Adds the applications that a bug report saw on the screen to the packages.
void merge_visible_packages(const BugReportSummary& report, std::vector<std::string>& packages) {
    if (report.visible_packages) {
        packages.insert(packages.end(), report.visible_packages->begin(), report.visible_packages->end());
    }
}

std::string program_name() {
    try {
        return get_metadata().name;
    } catch (const MetadataError&) {
        return "droidtail";
    }
}

/// A choice of options that cannot work together, found once the run started:
/// reported as a command-line error.
class UsageProblem : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Refuses an output file (`path`, of the option `option`) that is a file the run reads (the
/// capture, a mapping, a symbol file, the symbolizer): opening it would empty it before it is read.
void refuse_output_on_input(const CliArgs& args, bool live, const std::string& path, std::string_view option) {
    const FilesRead read{args.file, !live && !args.file, args.mappings, args.symbols,
                         args.symbols.empty() ? std::string() : args.symbolizer};
    if (const auto problem = output_overwrites_input(path, read)) {
        throw UsageProblem("argument " + std::string(option) + ": " + *problem);
    }
}

/// What the page of --html names as read: the bug report, the file, or the devices.
std::string page_source(const CliArgs& args, const std::optional<Capture>& capture, bool live) {
    if (capture && capture->report) return bug_report_status_text(*capture->report);
    if (args.file) return "File " + *args.file;
    if (live) {
        if (args.all_devices) return "Every device that adb lists";
        if (!args.serials.empty())
            return (args.serials.size() == 1 ? "Device " : "Devices ") + join(args.serials, ", ");
        return args.use_emulator ? "The emulator" : "The device";
    }
    // A file redirected to standard input has a name.
    struct stat input {};
    char path[4096];
    if (::fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode)) {
        const ssize_t size = ::readlink("/proc/self/fd/0", path, sizeof path);
        if (size > 0 && static_cast<std::size_t>(size) < sizeof path) return "File " + std::string(path, size);
    }
    return "Standard input";
}

/// The view of --html, its page begun: its file is opened (emptied) at once, as -o's is.
std::unique_ptr<PageView> open_page(const CliArgs& args, Writers& writers, const std::optional<Capture>& capture,
                                    bool live) {
    refuse_output_on_input(args, live, args.html_path, "--html");
    // The -o file is open by now: one file cannot take both.
    struct stat page {
    }, copy{};
    if (!args.output_path.empty() && ::stat(args.html_path.c_str(), &page) == 0 &&
        ::stat(args.output_path.c_str(), &copy) == 0 && page.st_dev == copy.st_dev && page.st_ino == copy.st_ino) {
        throw UsageProblem("argument --html: '" + visible_outside_text(args.html_path) +
                           "' is the file of -o/--output");
    }
    PageSettings settings;
    settings.program = program_name();
    try {
        settings.version = get_metadata().version.value_or("");
    } catch (const MetadataError&) {}
    settings.source = page_source(args, capture, live);
    settings.highlights = compile_highlight_patterns(args.highlight);
    // It gathers what the page's top shows; it draws to none of the writers.
    auto summary = std::make_unique<SummaryView>(SummarySettings{false, local_now()}, writers, WriterRange{0, 0});
    return std::make_unique<PageView>(std::move(settings), FileWriter::open(args.html_path), std::move(summary));
}

/// What start-up settles before the log is read.
struct Startup {
    std::optional<Capture> capture;
    bool live = false;
    Command base_command;
    Command logcat_command;
    std::vector<std::string> packages;
    std::vector<Regex> highlight_patterns;
    State state;
    std::unique_ptr<Decoder> decoder;    ///< --mapping and --symbols; null without them
    std::unique_ptr<SourceLinks> links;  ///< --source-root; null without it
    std::vector<DeviceAddress> devices;  ///< with several devices, each one's server and serial
    DeviceSettings device;
    TagLists tags;
    bool all = false;                ///< every process shown: -a, or implied when no package is named
    std::unique_ptr<PageView> page;  ///< --html; null without it
};

/// Opening the inputs: the capture, the writers, the packages and the device's start-up.
/// Returns the exit status when the run must end before the log.
std::optional<ExitStatus> open_inputs(const CliArgs& args, Writers& writers, Startup& run) {
    // A capture named on the command line is opened first: one that cannot be
    // read ends the run before anything else runs.
    if (args.file) run.capture = open_capture(*args.file);
    // So is a mapping or symbol folder that cannot be read.
    run.decoder = make_decoder(decode_settings(args));
    // Standard output holds nothing but JSON then.
    if (args.json) send_status_to_standard_error();

    // In live mode the device filters by the pattern; a capture is filtered here, as the device would.
    run.live = !run.capture && ::isatty(STDIN_FILENO) == 1;
    run.device = device_settings(args, run.live);
    run.base_command = get_adb_command(run.device);
    run.logcat_command = run.base_command;
    // The time column needs the device's times, and so do a restart from the last record (-R), the
    // TID column, and the query's and time window's terms.
    run.logcat_command.insert(
        run.logcat_command.end(),
        {"logcat", "-v",
         args.show_time || args.reconnect || args.show_tid || query_settings(args).reads_threadtime() ? "threadtime"
                                                                                                      : "brief"});
    for (const auto& buffer : args.buffers) run.logcat_command.insert(run.logcat_command.end(), {"-b", buffer});
    if (args.last_boot) run.logcat_command.push_back("-L");

    run.links = make_source_links(link_settings(args));
    // A link is an escape sequence of its own: only a terminal showing colours takes it.
    const bool console_links = run.links && !args.no_color && !args.json && stdout_is_terminal();
    // The full screen draws the console itself: its writer takes no line, and no width is asked for it.
    writers.push_back(
        std::make_unique<ConsoleWriter>(args.interactive ? 0 : get_console_width(), !args.no_color, console_links));

    run.packages = remove_duplicates(args.package);
    run.tags = prepare_tag_lists(args);
    // Compiled before anything is opened or asked, so a bad pattern stops the run at once.
    run.state.ignore_tags = TagMatcher(run.tags.ignore);
    run.state.include_tags = TagMatcher(run.tags.include);
    run.highlight_patterns = compile_highlight_patterns(args.highlight);

    if (!run.live && args.regex && !args.regex->empty()) {
        run.state.message_filter = compile_option_pattern(*args.regex, "regex");
    }

    if (!args.output_path.empty()) {
        refuse_output_on_input(args, run.live, args.output_path, "-o/--output");
        writers.push_back(FileWriter::open(args.output_path));
        writers.back()->banner_colors = !args.no_color;
    }

    if (!args.html_path.empty()) run.page = open_page(args, writers, run.capture, run.live);

    // A report on standard input may say which applications were visible, so
    // -c needs to know what standard input holds before the package list is settled.
    if (args.current_app && !run.live && !run.capture) run.capture = open_standard_input_capture();
    if (args.current_app) {
        // A bug report says which applications were visible; no device is asked then.
        if (run.capture && run.capture->report) {
            merge_visible_packages(*run.capture->report, run.packages);
        } else if (!run.device.several()) {  // several: each device's own, later
            merge_current_apps(run.base_command, run.packages);
        }
    }
    if (args.regex && !args.regex->empty()) run.logcat_command.insert(run.logcat_command.end(), {"-e", *args.regex});
    if (run.live) {
        // The device sends the records from --since on (the log it holds is kept).
        if (const auto since = logcat_since(query_settings(args), local_now())) {
            run.logcat_command.insert(run.logcat_command.end(), {"-T", *since});
        }
    }

    if (run.live) return run_live_startup(run.base_command, run.device, pause_unless_interrupted, &run.devices);
    return std::nullopt;
}

/// Settling the processes: the packages followed and the PIDs known before the first line.
void settle_processes(const CliArgs& args, Startup& run) {
    run.all = args.all;
    // Several devices with -c: each follows its own current apps.
    if (run.packages.empty() && !(args.current_app && !run.devices.empty())) {
        run.all = true;
        print_status("Capturing logcat messages\xE2\x80\xA6", StatusStyle::Info, args.no_color);
    } else {
        print_status("Capturing logcat messages from packages: [" + visible_outside_text(join(run.packages, ", ")) +
                         "]\xE2\x80\xA6",
                     StatusStyle::Info, args.no_color);
    }

    if (!run.live && !run.capture) run.capture = open_standard_input_capture();
    if (run.capture && run.capture->report) {
        print_status(bug_report_status_text(*run.capture->report), StatusStyle::Info, args.no_color);
    }

    State& state = run.state;
    PackageLists lists = split_packages(run.packages);
    state.catchall_packages = std::move(lists.catchall_packages);
    state.named_processes = std::move(lists.named_processes);
    if (run.live) {
        // Several devices read their own process tables, each for its session.
        if (run.devices.empty()) state.pids_map = get_processes(run.base_command, state.catchall_packages, run.all);
    } else if (run.capture->report) {
        // The report lists the processes that ran, as the device's process table would.
        state.pids_map = preloaded_pid_map(*run.capture->report, state.catchall_packages, run.all);
    }
    // A PID given for a package is followed from the first line, its name known
    // once a start names it.
    state.pids_only = !lists.pids.empty() && state.catchall_packages.empty() && state.named_processes.empty();
    for (auto& pid : lists.pids) state.pids_map.try_emplace(std::move(pid));
    state.log_level = args.log_level;
}

/// "PID 2420" or "PIDs 2420, 3115".
std::string pids_text(const std::vector<std::string>& pids) {
    return (pids.size() == 1 ? "PID " : "PIDs ") + join(pids, ", ");
}

/// The processes of the followed packages that started before a capture's first
/// line, or whose start it does not show: a capture that can be read twice is
/// read once first for the PIDs that the system's own lines name for them.
std::vector<FollowFrom> follows_named_by(Capture& capture, const State& state, bool no_color) {
    if (!capture.rereadable || (state.catchall_packages.empty() && state.named_processes.empty())) return {};
    // First the lines that name a followed package; then, only up to the last
    // PID's first naming, the starts and deaths that may end what a PID ran before.
    // A regular file is read where it is mapped: no second copy of its bytes.
    // Nothing is drawn yet, so a file cut short under the mapping ends the run with its error.
    const auto search = [&](std::span<const std::string_view> markers, const VisitMarkedLine& visit) {
        if (const auto mapped = capture.rereadable->in_place()) {
            const BusErrorExit cut_short(status_line(program_name() + ": cannot read capture '" +
                                                         visible_outside_text(capture.rereadable->name()) +
                                                         "': it was cut short while it was read",
                                                     StatusStyle::Error, no_color));
            return for_each_marked_line(*mapped, markers, visit);
        }
        for_each_marked_line(*capture.rereadable->stream(), markers, visit);
    };
    ProcessEvidence evidence;
    search(package_markers(state), [&](std::size_t index, std::string_view line) {
        evidence.feed_raw(index, line, state);
        return true;
    });
    if (const auto last = evidence.last_named_at()) {
        search(lifecycle_markers(), [&](std::size_t index, std::string_view line) {
            if (index >= *last) return false;
            evidence.feed_end_raw(index, line);
            return true;
        });
    }
    std::vector<FollowFrom> follows;
    for (const auto& named : evidence.named()) {
        std::vector<std::string> taken;
        for (const FollowFrom& follow : evidence.follows()) {
            if (followed_package_of(follow.process, state) != named.package || state.pids_map.contains(follow.pid)) {
                continue;
            }
            follows.push_back(follow);
            taken.push_back(follow.pid);
        }
        if (taken.empty()) continue;
        print_status(visible_outside_text(named.package) + ": following " + pids_text(taken) +
                         " (named by the capture's process records)",
                     StatusStyle::Note, no_color);
    }
    return follows;
}

/// At the end of a capture that could not be read twice: what it named for the
/// packages it never showed as followed processes.
void tell_unfollowed_packages(const Session& session, bool no_color) {
    for (const auto& named : session.unfollowed_packages()) {
        print_status(visible_outside_text(named.package) + " never started in this input; it named " +
                         pids_text(named.pids) + " for it: droidtail " + join(named.pids, " ") + " < FILE follows it",
                     StatusStyle::Note, no_color);
    }
}

/// Feeds every line of `source` to the session. Ctrl-C (or SIGTERM, SIGHUP)
/// ends the input as its end does: what the session holds is released before
/// the stop notice, and before the writers close; so it is before a failure's
/// message.
void read_log(LogSource& source, Session& session, EventSink& view, QuietAlarm& alarm, Writers& writers,
              bool no_color) {
    bool stopped = false;
    const std::vector<Session*> sessions{&session};
    try {
        LineItems items(source);
        read_items(items, ReadTargets{sessions, view, alarm, writers, {}});
    } catch (const Interrupted&) {
        stopped = true;
    } catch (...) {
        // The run fails, but what the session held is still shown where it can be.
        try {
            session.finish();
        } catch (...) {}
        throw;
    }
    session.finish();
    tell_limited_records(sessions, no_color);
    if (stopped) throw Interrupted();
}

/// --show-device with one device: its serial as given, else its model; none for a capture.
std::vector<std::string> name_the_device(const CliArgs& args, const Startup& run) {
    if (!args.show_device || !run.live) return {};
    std::string name = run.device.device_serial && !run.device.device_serial->empty()
                           ? parse_serial_choice(*run.device.device_serial).serial
                           : get_device_model(run.base_command);
    if (name.empty()) return {};
    return {std::move(name)};
}

/// Whether any of the queries has an age: term.
bool reads_age(const std::vector<std::string>& queries) {
    std::vector<QueryTree> trees;
    for (const auto& text : queries) trees.push_back(parse_query(text));
    return !trees.empty() && Query(std::move(trees)).reads_age();
}

/// Where the full-screen view's age: terms count back from: as the session's would.
TimeAnchor screen_anchor(const CliArgs& args, bool live) {
    TimeAnchor anchor{std::nullopt, local_now(), live};
    QuerySettings queries = query_settings(args);
    queries.terms = args.query;
    if (!live && reads_age(queries.terms)) anchor.end = read_capture_end(queries, anchor.now);
    return anchor;
}

/// The full-screen view's maker, for the settings the run settles.
ScreenFactory screen_factory(MakeScreenView make_screen, const CliArgs& args, const Startup& run) {
    ScreenSettings settings;
    settings.highlights = args.highlight;
    settings.queries = args.query;
    settings.anchor = screen_anchor(args, run.live);
    settings.named_processes = run.state.named_processes;
    settings.catchall_packages = run.state.catchall_packages;
    settings.pids_only = run.state.pids_only;
    if (!run.devices.empty()) {
        for (const DeviceAddress& device : run.devices) {
            if (!settings.source.empty()) settings.source += ", ";
            settings.source += device.serial;
        }
    } else if (run.live) {
        settings.source = run.device.device_serial && !run.device.device_serial->empty()
                              ? *run.device.device_serial
                              : get_device_model(run.base_command);
        if (settings.source.empty()) settings.source = "device";
    } else {
        settings.source = args.file ? std::filesystem::path(*args.file).filename().string() : "standard input";
    }
    settings.history = static_cast<std::size_t>(args.history);
    settings.no_color = args.no_color;
    return [make_screen, settings](const ColumnSettings& columns, QuietAlarm& alarm, const SourceLinks* links) {
        ScreenSettings made = settings;
        made.columns = columns;
        return make_screen(std::move(made), alarm, links);
    };
}

/// Start-up, then the read loop; returns the exit status.
ExitStatus run_session(const CliArgs& args, Writers& writers, MakeScreenView make_screen) {
    if (args.interactive) {
        if (!stdout_is_terminal()) throw UsageProblem("argument --interactive: standard output is not a terminal");
        if (!make_screen) throw UsageProblem("argument --interactive: this program was built without the full screen");
    }
    Startup run;
    if (const auto status = open_inputs(args, writers, run)) return *status;
    settle_processes(args, run);
    if (run.page) run.page->set_followed(run.state);
    ScreenFactory screen;
    if (args.interactive) screen = screen_factory(make_screen, args, run);
    if (!run.devices.empty()) {
        return run_devices(args, writers,
                           DevicesRun{std::move(run.devices), std::move(run.packages), run.state, run.tags, run.all,
                                      run.device, std::move(run.logcat_command), std::move(run.highlight_patterns),
                                      run.decoder.get(), std::move(run.page), std::move(screen), run.links.get()});
    }

    std::unique_ptr<LogSource> source;
    ServerWatch watch(run.device.adb_servers, args.no_color);
    if (run.live) {
        std::optional<Reconnect> reconnect;
        if (args.reconnect) {
            const auto reread = [&](bool rebooted) {
                reread_processes(run.state, run.base_command, run.all, rebooted);
            };
            reconnect = Reconnect{run.base_command, args.no_color, reread};
            if (watch.size() > 0) reconnect->wait_for_server = watch.reconnect_hook(0);
        }
        source = start_logcat(run.logcat_command, std::move(reconnect));
    } else {
        source = std::move(run.capture->lines);
    }

    std::vector<FollowFrom> follows;
    if (!run.live && !run.capture->report) follows = follows_named_by(*run.capture, run.state, args.no_color);
    const std::vector<std::string> device_names = name_the_device(args, run);
    const LogSettings settings = settle_log_settings(args, Settled{run.all, device_names, run.packages});
    QuietAlarm alarm;
    const std::unique_ptr<EventSink> view = make_run_view(settings.view, writers, std::move(run.highlight_patterns),
                                                          alarm, std::move(run.page), screen, run.links.get());
    Session session(run.state, settings.follow, *view);
    if (!device_names.empty()) session.set_device(device_names.front());
    if (run.live && !args.adb_servers.empty()) session.set_server(args.adb_servers.front());
    session.set_decoder(run.decoder.get());
    // A report's log sections hold logcat's own statistics and errors beside its records.
    if (!run.live && !run.capture->report && source->keeps_previous_line()) session.keep_unread_lines();
    session.follow_from(std::move(follows));
    const bool gathers = !run.live && !run.capture->report && !run.capture->rereadable;
    if (gathers) session.gather_evidence();
    std::optional<QueryFilter> query = make_query_filter(query_settings(args), run.live, local_now());
    if (query) session.use_query(*query);
    read_log(*source, session, *view, alarm, writers, args.no_color);
    if (gathers) tell_unfollowed_packages(session, args.no_color);
    // A capture in a format droidtail does not read would otherwise show nothing, silently.
    if (!run.live && session.read_a_line() && !session.read_a_record()) {
        print_status(no_records_note(session.empty_records(), session.first_unread_line()),
                     session.empty_records() > 0 ? StatusStyle::Note : StatusStyle::Error, args.no_color);
    }
    // A named server that went away ended the stream: said as for several devices.
    if (run.live && !args.reconnect && watch.size() > 0) watch.note_stream_end(0);
    return finish_log(*source, args.no_color);
}

/// Flushes, then closes, each writer in list order; returns the first failure's message.
std::optional<std::string> shut_down(Writers& writers) {
    std::optional<std::string> failure;
    for (auto& writer : writers) {
        try {
            writer->flush();
        } catch (const std::exception& error) {
            const bool quiet = dynamic_cast<const StdoutClosed*>(&error) || dynamic_cast<const Interrupted*>(&error);
            if (!failure && !quiet) failure = error.what();
        }
        try {
            writer->close();
        } catch (const std::exception& error) {
            if (!failure) failure = error.what();
        }
    }
    return failure;
}

}  // namespace

ExitStatus run(int argc, char** argv, MakeScreenView make_screen) {
    // A closed standard input must read as empty, not as the interrupt pipe.
    open_closed_standard_descriptors();
    // A reader that goes away must surface as EPIPE, so the run can end cleanly.
    std::signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    if (const auto completion = completion_request(words, program_name())) {
        return write_exit_texts(completion->stdout_text, completion->stderr_text, completion->status, program_name());
    }
    auto parsed = parse_args(words);
    if (const auto* exit = std::get_if<CliExit>(&parsed)) {
        return write_exit_texts(exit->stdout_text, exit->stderr_text, exit->status, program_name());
    }
    const CliArgs args = std::get<CliArgs>(std::move(parsed));

    install_interrupt_handler();
    Writers writers;
    ExitStatus status = ExitStatus::Success;
    std::optional<std::string> failure;
    try {
        status = run_session(args, writers, make_screen);
    } catch (const ViewClosed&) {
        status = ExitStatus::Success;
    } catch (const Interrupted&) {
        print_status(program_name() + " stopped by user!", StatusStyle::Info, args.no_color);
        status = ExitStatus::Success;
    } catch (const StdoutClosed&) {
        status = ExitStatus::Success;
    } catch (const UsageProblem& error) {
        const CliExit exit = command_line_error(error.what());
        write_all(STDERR_FILENO, exit.stderr_text);
        status = exit.status;
    } catch (const OptionPatternError& error) {
        const CliExit exit = command_line_error(error.what());
        write_all(STDERR_FILENO, exit.stderr_text);
        status = exit.status;
    } catch (const std::exception& error) {
        failure = error.what();
        status = ExitStatus::Failure;
    }
    const auto shutdown_failure = shut_down(writers);
    if (!failure) failure = shutdown_failure;
    if (failure) {
        print_status(program_name() + ": " + visible_outside_text(*failure), StatusStyle::Error, args.no_color);
        if (status == ExitStatus::Success) status = ExitStatus::Failure;
    }
    return status;
}

}  // namespace droidtail
