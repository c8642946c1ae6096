// What the end-to-end tests of previews share: a run whose preview cache
// (XDG_CACHE_HOME) and render folders (TMPDIR) are folders of its own, the
// Down keys that move the highlight to an item, F2 on an item and F5, and
// the wait for row 25's outcome.
#pragma once

#include "support/halvorin_run.hpp"
#include "support/tmux_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

namespace halvorin::e2e {

// XDG_CACHE_HOME=<folder>/cache and TMPDIR=<folder>/tmp, the tmp folder
// made (empty), so that a run's cache and render folders are its own.
inline std::vector<std::pair<std::string, std::string>> ownPreviewFolders(const WorkFolder& folder) {
    std::filesystem::create_directories(folder.path() / "tmp");
    return {{"XDG_CACHE_HOME", (folder.path() / "cache").string()}, {"TMPDIR", (folder.path() / "tmp").string()}};
}

// Presses Down `times` times, one key each.
inline void pressDown(TmuxSession& session, int times) {
    for (int i = 0; i < times; ++i) session.sendKeys({"Down"});
}

// Moves the highlight from item `from` down to item `item` (1-based, on
// one page).
inline void highlightFrom(TmuxSession& session, int from, int item) { pressDown(session, item - from); }

// A row without its trailing blanks.
inline std::string trimmedRow(const Screen& screen, int row) {
    std::string text = screen.row(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Waits until row 25 holds exactly `text` (trailing blanks aside).
inline Screen waitForRow25(TmuxSession& session, const std::string& text,
                           std::chrono::milliseconds timeout = TmuxSession::kDefaultTimeout,
                           const std::source_location& where = std::source_location::current()) {
    return session.waitFor("row 25: " + text, [&](const Screen& s) { return trimmedRow(s, 25) == text; }, timeout,
                           where);
}

// Waits until row 25 holds `text` anywhere; for a render's outcome, which
// may take kRenderTimeout.
inline Screen waitForRow25Holding(TmuxSession& session, const std::string& text,
                                  std::chrono::milliseconds timeout = kRenderTimeout,
                                  const std::source_location& where = std::source_location::current()) {
    return session.waitFor("row 25 with \"" + text + "\"",
                           [&](const Screen& s) { return s.row(25).find(text) != std::string::npos; }, timeout,
                           where);
}

// One run with previews in a folder of its own: start() adds the run's own
// XDG_CACHE_HOME and TMPDIR to the options and passes the introduction;
// the highlight is then on item 1, and highlight() and pressF2On() move it
// with Down keys.
class PreviewFixture : public ::testing::Test {
protected:
    void start(RunOptions options = {}) {
        auto own = ownPreviewFolders(folder_);
        options.env.insert(options.env.begin(), own.begin(), own.end());
        session_ = startHalvorin(folder_, options);
        passIntroduction(*session_);
        current_ = 1;
    }

    // Down keys from the item highlighted now to `item`.
    void highlight(int item) {
        highlightFrom(*session_, current_, item);
        current_ = item;
    }

    void pressF2On(int item) {
        highlight(item);
        session_->sendKeys({"F2"});
    }

    void pressF5() { session_->sendKeys({"F5"}); }

    Screen waitForRow25(const std::string& text, std::chrono::milliseconds timeout = TmuxSession::kDefaultTimeout,
                        const std::source_location& where = std::source_location::current()) {
        return e2e::waitForRow25(*session_, text, timeout, where);
    }

    WorkFolder folder_;
    std::unique_ptr<TmuxSession> session_;
    int current_ = 1;
};

}  // namespace halvorin::e2e
