#pragma once

#include <optional>
#include <string>

#include "follow/session.h"
#include "model/state.h"
#include "view/columns_view.h"

namespace droidtail::testing {

/// A columns view over `writers` and the session that feeds it (every package
/// shown), made at the first line, once the test has set the columns and writers.
class RenderedSession {
public:
    ColumnSettings columns;
    State state;
    Writers writers;

    Session& session() {
        if (!session_) {
            view_.emplace(columns, writers);
            session_.emplace(state, FollowSettings{.all = true}, *view_);
        }
        return *session_;
    }
    void render(const std::string& line) { session().feed(line); }

private:
    std::optional<ColumnsView> view_;
    std::optional<Session> session_;
};

}  // namespace droidtail::testing
