// The maker's two screens: the splash picture through the outside viewer,
// and the credits with the product's name in line-art letters.
#include "app/credits.hpp"

#include "app/program.hpp"
#include "app/printable.hpp"
#include "run/command_runner.hpp"
#include "console/cp437.hpp"

#include <algorithm>

namespace halvorin {

// Runs the splash viewer and draws the closing credits. showCredits lays both line-art blocks down
// in light cyan, then draws them again in magenta through redrawOffset, shifted so that the
// letters look doubled; the notices follow below and endProgram comes last. The first notice comes
// from savedNotice, which counts bytes as screen columns: that holds for the text screenPath
// makes, one byte a character.
const std::array<std::string_view, 7> kFirstLogoBlock{
    "|       |   "  "      /\\      "  "   |          "  "\\            / ",
    "|       |   "  "     /  \\     "  "   |          "  " \\          /  ",
    "|       |   "  "    /    \\    "  "   |          "  "  \\        /   ",
    "|-------|   "  "   /------\\   "  "   |          "  "   \\      /    ",
    "|       |   "  "  /        \\  "  "   |          "  "    \\    /     ",
    "|       |   "  " /          \\ "  "   |          "  "     \\  /      ",
    "|       |   "  "/            \\"  "   |_______   "  "      \\/       ",
};

const std::array<std::string_view, 7> kSecondLogoBlock{
    "  ------    "  "|-----\\    "  "|   "  "|\\      | ",
    " /      \\   " "|      \\   "  "|   "  "| \\     | ",
    "|        |  "  "|      /   "  "|   "  "|  \\    | ",
    "|        |  "  "|-----/    "  "|   "  "|   \\   | ",
    "|        |  "  "|    \\     "  "|   "  "|    \\  | ",
    " \\      /   " "|     \\    "  "|   "  "|     \\ | ",
    "  ------    "  "|      \\   "  "|   "  "|      \\| ",
};

const std::string_view kBanner = "             Halvorin, made by the Halvorin project";

const std::array<std::string_view, 5> kNotices{
    "Your scene is saved under the name you typed. Render it with POV-Ray:",
    "    povray -D +I<name> +W800 +H600  (sub/a.pov gives the picture sub/a.png)",
    "The objects are DEF\\*.DEF and INSERT.TXT here; edit them or add your own.",
    "A new folder starts as a copy of share/halvorin. Enjoy, and feel free to",
    "use this program to with POV-Ray v3.0 beta 7a.",
};

std::string savedNotice(std::string_view path) {
    constexpr std::string_view before = "Saved as ";
    constexpr std::string_view after = "; render it with POV-Ray:";
    constexpr std::string_view cut = "...";
    // The fixed words take 9 and 25 of the 77 characters, which leaves 43 for the path.
    const std::size_t room = kLongestNotice - before.size() - after.size();
    std::string shown(path);
    if (shown.size() > room) {
        // The start and the end stay: the end is at least half the room
        // and holds the file's own name whole, with its '/', as long as
        // the start keeps kShortestStart characters; a longer name loses
        // its own start.
        constexpr std::size_t kShortestStart = 12;
        const std::size_t slash = shown.rfind('/');
        // The '/' counts as part of the name. Without one the whole path is the name, over 43
        // characters here, so the tail below takes its upper limit of 28.
        const std::size_t name = slash == std::string::npos ? shown.size() : shown.size() - slash;
        const std::size_t half = (room - cut.size() + 1) / 2;
        // The dots leave 40 characters, of which the tail gets 20 to 28. A path of 60 ending in
        // "/scene.pov" (10) keeps 20 at each end; if the name with its '/' takes 26, the start
        // keeps 14. The path is longer than 43 here, so neither substr reaches outside it.
        const std::size_t tail = std::max(half, std::min(name, room - cut.size() - kShortestStart));
        const std::size_t head = room - cut.size() - tail;
        shown = shown.substr(0, head) + std::string(cut) + shown.substr(shown.size() - tail);
    }
    return std::string(before) + shown + std::string(after);
}

namespace {

// Cut in the middle to `room` characters, "..." standing for what went.
std::string cutMiddle(const std::string& text, std::size_t room) {
    constexpr std::string_view cut = "...";
    if (text.size() <= room) return text;
    const std::size_t tail = (room - cut.size() + 1) / 2;
    const std::size_t head = room - cut.size() - tail;
    return text.substr(0, head) + std::string(cut) + text.substr(text.size() - tail);
}

// What a shell takes as one word without quotes.
bool plainWord(std::string_view word) {
    return std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("+-_./,=:@%").find(c) != std::string_view::npos;
    });
}

// The word in single quotes where a shell would split or expand it.
std::string shellWord(std::string_view word) {
    if (plainWord(word)) return std::string(word);
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// POV-Ray's picture for a scene: its name with .png in place of the
// extension, beside it.
std::string pictureOf(std::string_view scene) {
    const std::size_t slash = scene.rfind('/');
    const std::size_t dot = scene.rfind('.');
    const bool extension = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1);
    return std::string(extension ? scene.substr(0, dot) : scene) + ".png";
}

}  // namespace

std::string renderNotice(std::string_view typed) {
    constexpr std::string_view before = "    povray -D ";
    constexpr std::string_view after = " +W800 +H600";
    const std::string command = std::string(before) + shellWord("+I" + std::string(typed)) + std::string(after);
    const std::string withPicture = command + "  (it writes " + pictureOf(typed) + ")";
    if (withPicture.size() <= kLongestNotice) return withPicture;
    if (command.size() <= kLongestNotice) return command;
    const std::size_t room = kLongestNotice - before.size() - after.size();
    return std::string(before) + cutMiddle(shellWord("+I" + std::string(typed)), room) + std::string(after);
}

namespace {

// Redraws every non-blank character of the block one row lower and two
// columns further right, reading the rows from logoRows.
void redrawOffset(Console& con, const std::array<std::string, 8>& logoRows, int top, int left) {
    // Rows and columns count from 1, so r and c add directly to top and left; entry 0 of logoRows
    // is not read.
    for (int r = 1; r <= 7; ++r) {
        const auto n = static_cast<int>(logoRows[static_cast<std::size_t>(r)].size());
        for (int c = 1; c <= n; ++c) {
            const std::string ch = logoRows[static_cast<std::size_t>(r)].substr(static_cast<std::size_t>(c - 1), 1);
            // Blanks are skipped, not printed, so the cyan letters underneath show through the
            // gaps.
            if (ch == " ") continue;
            con.locate(top + r, left + c);
            con.printText(ch);
        }
    }
}

void copyRows(std::array<std::string, 8>& logoRows, const std::array<std::string_view, 7>& block) {
    for (std::size_t k = 0; k < block.size(); ++k) logoRows[k + 1] = std::string(block[k]);
}

}  // namespace

void showCredits(Program& program) {
    Console& con = program.console;
    con.clearScreen();
    con.setColor(colour::Blue);
    con.printLine(kBanner);
    con.setColor(colour::LightCyan);
    for (int k = 1; k <= 7; ++k) {
        con.locate(2 + k, 10);
        con.printText(kFirstLogoBlock[static_cast<std::size_t>(k - 1)]);
    }
    for (int k = 1; k <= 7; ++k) {
        con.locate(10 + k, 20);
        con.printText(kSecondLogoBlock[static_cast<std::size_t>(k - 1)]);
    }
    con.setColor(colour::Magenta);
    std::array<std::string, 8> logoRows;  // entries 1 to 7
    copyRows(logoRows, kFirstLogoBlock);
    redrawOffset(con, logoRows, 3, 11);
    copyRows(logoRows, kSecondLogoBlock);
    redrawOffset(con, logoRows, 11, 21);
    con.printLine("");
    con.setColor(colour::Red);
    con.printLine(program.savedAs.empty() ? std::string(kNotices[0]) : savedNotice(program.savedAs));
    con.printLine(program.savedAs.empty() ? std::string(kNotices[1]) : renderNotice(program.savedTyped));
    for (std::size_t k = 2; k < kNotices.size(); ++k) con.printLine(kNotices[k]);
    con.setColor(colour::LightGrey);
    con.endProgram();
}

}  // namespace halvorin
