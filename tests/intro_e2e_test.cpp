// The introduction screen end to end: its text and colours, the keys that
// are thrown away before its prompt and the key that goes on, and the CPU it
// takes while it waits.
#include "support/halvorin_run.hpp"

#include "app/catalogue_grid.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace halvorin::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPrompt = "Press any key to continue";

// Twenty-five objects, so Right and Down both move from item 1.
void twentyFiveObjects(const WorkFolder& folder) {
    std::vector<std::pair<std::string, std::string>> items;
    for (int i = 1; i <= 25; ++i) items.emplace_back("Object " + std::to_string(i), "OBJ" + std::to_string(i) + ".DEF");
    folder.templates();
    folder.catalogue(items);
}

bool onlyHighlighted(const Screen& screen, int item) {
    for (int i = 1; i <= 25; ++i) {
        const bool lit = pcBackground(screen.at(grid::row(i), grid::column(i))) == 3;
        if (lit != (i == item)) return false;
    }
    return true;
}

bool introductionShown(const Screen& screen) {
    return screen.row(25).starts_with(kPrompt) && !screen.contains("Press Escape to save and exit");
}

TEST(Introduction, DrawsItsTextInItsColours) {
    WorkFolder folder;
    twentyFiveObjects(folder);
    auto session = startHalvorin(folder);
    const Screen screen = session->waitForText(kPrompt);

    struct Line {
        int row;
        int column;
        std::string text;  // empty: the row is blank
        int colour;
    };
    const std::vector<Line> lines = {
        {1, 33, "Halvorin v0.1", 11},
        {2, 1, "", 0},
        {3, 1, "     Halvorin is in its earliest stages of development, if you wish, you", 1},
        {4, 1, "may edit the main DEF files to your liking.  Halvorin is not meant to", 1},
        {5, 1, "make full fledged POV files.  This program was desgined to help beginners", 1},
        {6, 1, "and even advanced users more comferatable with the POV-Ray language.", 1},
        {7, 1, "This version was designed to meet the POV-Ray v3.0 public beta test 7a", 1},
        {8, 1, "for Win32s and Win95 specifications, if you have an earlier version this", 1},
        {9, 1, "program may put unwanted data into your POV files...however you can make", 1},
        {10, 1, "this more compatible by editing the NEWPOV.POV, *.DEF, and ENDPOV.POV files.", 1},
        {11, 1, "", 0},
        {12, 1, "", 0},
        {13, 1, "     Anyone who can program in windows, let me know so this can become a", 3},
        {14, 1, "better program, and have a GUI (Graphical User Interface) that will make", 3},
        {15, 1, "people be more at home with the program.", 3},
        {16, 1, "", 0},
        {17, 1, "My e-mail address is: halvorin@example.org", 5},
        {18, 1, "", 0},
        {19, 1, "", 0},
        {20, 1, "", 0},
        {21, 1, "", 0},
        {22, 1, "", 0},
        {23, 1, "", 0},
        {24, 1, "", 0},
        {25, 1, kPrompt, 9},
    };
    for (const Line& line : lines) {
        SCOPED_TRACE("row " + std::to_string(line.row) + "\n" + screen.dump());
        const auto length = static_cast<int>(line.text.size());
        if (line.row != 1) {
            // Every row but the title's is whole: the text and blanks after it.
            EXPECT_EQ(screen.row(line.row), line.text + std::string(static_cast<std::size_t>(80 - length), ' '));
        }
        EXPECT_EQ(screen.text(line.row, line.column, length), line.text);
        for (int c = line.column; c < line.column + length; ++c) {
            if (screen.at(line.row, c).glyph == " ") continue;
            ASSERT_EQ(pcForeground(screen.at(line.row, c)), line.colour) << "column " << c;
            ASSERT_EQ(pcBackground(screen.at(line.row, c)), 0) << "column " << c;
        }
    }
    EXPECT_FALSE(screen.cursor.visible) << screen.dump();
}

// The --preview run's introduction keeps the screen's layout and colours
// (its words light blue, readable on black), and says what holds for this
// run: the POV-Ray it is made for, its keys, where the scene goes.
TEST(Introduction, ThePreviewRunSaysWhatHoldsToday) {
    WorkFolder folder;
    twentyFiveObjects(folder);
    auto session = startHalvorin(folder, {.env = {{"HALVORIN_GRAPHICS", "cells"}}, .arguments = {"--preview"}});
    const Screen screen = session->waitForText(kPrompt);
    const auto rowColour = [&](int row) {
        for (int c = 1; c <= 80; ++c) {
            if (screen.at(row, c).glyph != " ") return pcForeground(screen.at(row, c));
        }
        return -1;
    };
    EXPECT_EQ(screen.text(1, 33, 13), "Halvorin v0.1");
    for (int row = 3; row <= 10; ++row) EXPECT_EQ(rowColour(row), 9) << "row " << row << "\n" << screen.dump();
    for (int row = 13; row <= 15; ++row) EXPECT_EQ(rowColour(row), 3) << "row " << row << "\n" << screen.dump();
    for (const int row : {2, 11, 12, 16, 18, 19, 20, 21, 22, 23, 24}) {
        EXPECT_EQ(rowColour(row), -1) << "row " << row << " is blank\n" << screen.dump();
    }
    EXPECT_EQ(screen.row(17).substr(0, 42), "My e-mail address is: halvorin@example.org");
    EXPECT_TRUE(screen.row(25).starts_with(kPrompt));
    std::string text;
    for (int row = 3; row <= 15; ++row) text += screen.row(row) + " ";
    for (const char* said : {"POV-Ray 3.7", "Enter", "Backspace", "PgDn", "F2", "F5", "Escape", "TEMP.POV",
                             "povray -D +I"}) {
        EXPECT_NE(text.find(said), std::string::npos) << said << "\n" << screen.dump();
    }
    for (const char* stale : {"v3.0", "Win95", "earliest stages"}) {
        EXPECT_EQ(text.find(stale), std::string::npos) << stale << "\n" << screen.dump();
    }
}

// Keys typed while the splash viewer runs, letters and arrows, must all be
// thrown away: the introduction stays, and the arrows never reach the
// catalogue. A stand-in viewer holds the terminal until the test has seen
// the keys echoed, so they are surely waiting when the introduction starts.
TEST(Introduction, KeysTypedBeforeThePromptDoNotDismissIt) {
    WorkFolder folder;
    twentyFiveObjects(folder);
    const std::string interpreter =
        writeStandInViewer(folder, "#!/bin/sh\necho SPLASH\nwhile [ ! -e GO ]; do sleep 0.02; done\n");
    auto session = startHalvorin(folder, {.env = {{"COMSPEC", interpreter}}});
    session->waitForText("SPLASH");
    session->sendText("qwertyuiop");
    session->sendKeys({"Down", "Down", "Right", "Enter", "Down"});
    session->sendText("END");
    session->waitForText("END");
    folder.write("GO", "");
    session->waitFor("the introduction's prompt", introductionShown);

    // The key pressed now is the sentinel: the catalogue it leads to has the
    // highlight still on item 1 and nothing inserted, so none of the keys
    // typed before reached it, nor left the introduction before the sentinel.
    const Screen reached = pressUntil(*session, "a", "the catalogue after the introduction, item 1 highlighted",
                                      [](const Screen& s) { return onlyHighlighted(s, 1); });
    EXPECT_TRUE(onlyHighlighted(reached, 1)) << reached.dump();
    EXPECT_EQ(folder.read("TEMP.POV"), folder.read("NEWPOV.POV")) << "only the header; no Enter was taken";
    session->sendKeys({"Down"});
    const Screen moved =
        session->waitFor("item 2 highlighted after one Down", [](const Screen& s) { return onlyHighlighted(s, 2); });
    EXPECT_TRUE(onlyHighlighted(moved, 2)) << moved.dump();
}

// A key of several bytes at the prompt goes on and is used up whole: one
// Down afterwards moves the highlight exactly one place.
TEST(Introduction, AnExtendedKeyAtThePromptGoesOnAndIsConsumedWhole) {
    for (const char* key : {"Down", "Right", "F5", "F12", "Home", "NPage", "Escape"}) {
        SCOPED_TRACE(std::string("key ") + key);
        WorkFolder folder;
        twentyFiveObjects(folder);
        auto session = startHalvorin(folder);
        session->waitForText(kPrompt);
        session->sendKeys({key});
        session->waitForText("Press Escape to save and exit");
        session->sendKeys({"Down"});
        const Screen screen = session->waitFor(std::string("item 2 highlighted after ") + key + " and Down",
                                               [](const Screen& s) { return onlyHighlighted(s, 2); });
        EXPECT_TRUE(onlyHighlighted(screen, 2)) << screen.dump();
    }
}

// utime + stime of a process, in clock ticks.
long cpuTicks(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int n = 3; fields >> field; ++n) {
        if (n == 14) utime = std::stol(field);
        if (n == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

// The wait sleeps between keys. Prints the figure; fails only on a busy loop.
TEST(Introduction, WaitsWithoutSpinning) {
    WorkFolder folder;
    twentyFiveObjects(folder);
    auto session = startHalvorin(folder);
    session->waitForText(kPrompt);
    const int pid = session->programPid();
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const long before = cpuTicks(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);
    const long after = cpuTicks(pid);
    const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const long cpuMs = (after - before) * 1000 / ticksPerSecond;
    std::printf("CPU while the introduction waits: %ld ms in %lld ms\n", cpuMs,
                static_cast<long long>(wall.count()));
    EXPECT_LT(cpuMs, 300) << "a busy loop at the introduction's prompt";
    session->sendText(" ");
    session->waitForText("Press Escape to save and exit");
}

}  // namespace
}  // namespace halvorin::e2e
