/*
 * Decides which processes a run follows and which parsed records it drops, and moves native
 * backtrace frames to the followed application. Process names are tested against the run's two
 * lists of names, while records are tested by PID against the map that recognised starts fill and
 * deaths empty. The functions keep no state of their own: they read State, and the backtrace step
 * rewrites only the views its caller passes in.
 */
#include "follow/filters.h"

#include "model/state.h"
#include "utils/frame_text.h"
#include "utils/text.h"

namespace droidtail {

// Entries are regex source, so literal brackets and dots are escaped: `VRI\[.*?\]` covers
// VRI[Main]. The size is part of the type and repeated in the header; a size larger than the list
// would leave empty entries at the end.
const std::array<std::string_view, 72> SYSTEM_TAGS = {
    R"(Tile)",
    R"(HWUI)",
    R"(skia)",
    R"(libc)",
    R"(libEGL)",
    R"(Dialog)",
    R"(System)",
    R"(OneTrace)",
    R"(PreCache)",
    R"(PlayCore)",
    R"(BpBinder)",
    R"(VRI\[.*?\])",
    R"(AudioTrack)",
    R"(ImeTracker)",
    R"(cutils-dev)",
    R"(JavaBinder)",
    R"(FrameEvents)",
    R"(QualityInfo)",
    R"(ViewExtract)",
    R"(FirebaseApp)",
    R"(AdrenoUtils)",
    R"(ViewRootImpl)",
    R"(nativeloader)",
    R"(WindowManager)",
    R"(OverlayHandler)",
    R"(ActivityThread)",
    R"(SurfaceControl)",
    R"(\[UAH_CLIENT\])",
    R"(DisplayManager)",
    R"(AdrenoGLES-.*?)",
    R"(VelocityTracker)",
    R"(OplusBracketLog)",
    R"(PipelineWatcher)",
    R"(AppWidgetManager)",
    R"(BLASTBufferQueue)",
    R"(InsetsController)",
    R"(FirebaseSessions)",
    R"(ProfileInstaller)",
    R"(ExtensionsLoader)",
    R"(SurfaceSyncGroup)",
    R"(DesktopModeFlags)",
    R"(AppCompatDelegate)",
    R"(AppWidgetProvider)",
    R"(AppWidgetHostView)",
    R"(ApplicationLoaders)",
    R"(OplusGraphicsEvent)",
    R"(OplusAppHeapManager)",
    R"(FirebaseCrashlytics)",
    R"(ViewRootImplExtImpl)",
    R"(BufferQueueConsumer)",
    R"(BufferQueueProducer)",
    R"(OplusCursorFeedback)",
    R"(FirebaseInitProvider)",
    R"(OplusActivityManager)",
    R"(CompatChangeReporter)",
    R"(SessionsDependencies)",
    R"(OplusInputMethodUtil)",
    R"(BufferPoolAccessor.*?)",
    R"(OplusViewDebugManager)",
    R"(WindowOnBackDispatcher)",
    R"(CompactWindowAppManager)",
    R"(OplusScrollToTopManager)",
    R"(ResourcesManagerExtImpl)",
    R"(ScrollOptimizationHelper)",
    R"(OplusActivityThreadExtImpl)",
    R"(DynamicFramerate\s*\[.*?\])",
    R"(OplusViewDragTouchViewHelper)",
    R"(OplusPredictiveBackController)",
    R"(OplusSystemUINavigationGesture)",
    R"(OplusInputMethodManagerInternal)",
    R"(OplusCustomizeRestrictionManager)",
    R"(oplus\.android\.OplusFrameworkFactoryImpl)",
};

namespace {

bool contains_name(const std::vector<std::string>& names, std::string_view name) {
    for (const auto& candidate : names) {
        if (candidate == name) return true;
    }
    return false;
}

}  // namespace

bool is_matching_package(std::string_view token, const std::vector<std::string>& named_processes,
                         const std::vector<std::string>& catchall_packages) {
    // With no names given, every process counts as followed.
    if (named_processes.empty() && catchall_packages.empty()) return true;
    if (contains_name(named_processes, token)) return true;
    const auto colon = token.find(':');
    // A catch-all name covers the process and its colon-suffixed ones: com.app:push is cut to
    // com.app, and without a colon the whole token is compared. A named process must match in
    // full.
    return contains_name(catchall_packages, token.substr(0, colon));
}

bool is_followed_process(std::string_view name, const State& state) {
    // Must come first: with only PIDs named both lists may be empty, which is_matching_package
    // takes as matching everything.
    if (state.pids_only) return false;
    return is_matching_package(name, state.named_processes, state.catchall_packages);
}

bool is_line_dropped_by_lists(std::string_view owner_pid, LogLevel level, std::string_view tag, const State& state,
                              const FollowSettings& follow, bool any_pid) {
    if (!follow.all && !any_pid && !state.pids_map.contains(owner_pid)) return true;
    if (level < state.log_level) return true;
    // The ignore list is tried before the include list, so a tag in both is dropped.
    if (!state.ignore_tags.empty() && state.ignore_tags.matches(tag)) return true;
    if (!state.include_tags.empty() && !state.include_tags.matches(tag)) return true;
    return false;
}

void reattribute_debug_backtrace(std::string_view& message, std::optional<std::string_view>& owner_pid,
                                 const State& state) {
    const std::string_view stripped = strip_unicode_space(message);
    // Only the leading side: the message keeps whatever follows its text.
    const std::string_view frame =
        stripped.empty() ? stripped : message.substr(static_cast<std::size_t>(stripped.data() - message.data()));
    // Only a frame with a pc word is changed; any other message keeps its text and owner.
    const auto native = parse_native_frame(frame);
    if (!native || !native->pc_word) return;
    message = frame;
    // The new owner views state.app_pid, so it must be used before a later start replaces that
    // string.
    owner_pid = state.app_pid ? std::optional<std::string_view>(*state.app_pid) : std::nullopt;
}

}  // namespace droidtail
