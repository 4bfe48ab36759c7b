/*
 * Holds the table of system tag patterns and the tests applied to a tag or a parsed line. Tag
 * tests go through TagMatcher, which walks its entries in order and stops at the first hit. The
 * line test looks only at the owner PID and the run's `all` flag, so its answer changes as the
 * state's PID map does.
 */
#include "filters.h"

#include "model/cli_args.h"
#include "model/state.h"

namespace droidtail {

// Raw strings let a backslash reach the regex unescaped: `VRI\[.*?\]` covers a tag such as
// "VRI[Main]". The array size is part of the type declared in the header, so adding or removing an
// entry means changing 72 in both places.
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

TagMatcher::TagMatcher(std::vector<std::string> entries) : entries_(std::move(entries)) {}

// The search is case-sensitive and finds an entry anywhere in the tag: "Activity" hits
// "ActivityThread". An empty entry would match every tag.
bool TagMatcher::matches(std::string_view tag) const {
    for (const auto& entry : entries_) {
        if (tag.find(entry) != std::string_view::npos) return true;
    }
    // An empty list also ends here; empty() tells that case from a list without a hit.
    return false;
}

bool is_matching_tag(std::string_view tag, const std::vector<std::string>& tags) {
    return TagMatcher(tags).matches(tag);
}

bool is_matching_package(std::string_view, const std::vector<std::string>&, const std::vector<std::string>&) {
    return true;
}

// With `all` set the PID map is not consulted. Otherwise a line from PID 1234 is dropped until
// "1234" is a key in the map.
bool is_line_dropped(std::string_view owner_pid, LogLevel, std::string_view, const State& state, const CliArgs& args) {
    return !args.all && !state.pids_map.contains(owner_pid);
}

void reattribute_backtrace(std::string_view, std::string_view&, std::optional<std::string_view>&, const State&) {}

}  // namespace droidtail
