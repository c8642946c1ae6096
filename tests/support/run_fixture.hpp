// Test fixtures for one run of halvorin in its own folder: starting it past
// the introduction, reaching the save prompt, answering it and the normal
// end; and a run that starts at the save prompt.
#pragma once

#include "support/halvorin_run.hpp"
#include "support/tmux_session.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace halvorin::e2e {

class HalvorinRun : public ::testing::Test {
protected:
    void start(const RunOptions& options = {}) {
        session_ = startHalvorin(folder_, options);
        passIntroduction(*session_);
    }

    Screen escapeToPrompt() {
        session_->sendKeys({"Escape"});
        return session_->waitForText("Save As what file name -->");
    }

    void answer(std::string_view typed) {
        if (!typed.empty()) session_->sendText(typed);
        session_->sendKeys({"Enter"});
    }

    // Waits for the credits' last line and the normal end.
    void expectNormalEnd(const std::string& what) {
        session_->waitForText("use this program to with POV-Ray v3.0 beta 7a.");
        EXPECT_EQ(session_->waitForExit(), 0) << what;
    }

    WorkFolder folder_;
    std::unique_ptr<TmuxSession> session_;
};

// The program at its save prompt, in a folder with the templates and a
// one-object catalogue.
class AtSavePrompt : public HalvorinRun {
protected:
    void SetUp() override {
        folder_.templates();
        folder_.catalogue({{"Object", "OBJ.DEF"}});
        session_ = startHalvorin(folder_);
        reachSavePrompt(*session_);
    }
};

}  // namespace halvorin::e2e
