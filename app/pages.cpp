// The pages of the --preview run's catalogue: PAGES.TXT read by the
// catalogue's own reader, each page's catalogue read when it is first
// turned to, and a page that cannot be read reported on row 25 and passed
// over, never a stop.
#include "app/pages.hpp"

#include "app/catalogue_grid.hpp"
#include "app/fitted_text.hpp"
#include "app/notice.hpp"
#include "app/program.hpp"
#include "base/numbers.hpp"
#include "sysio/file_data.hpp"
#include "app/catalogue_screen.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>

namespace halvorin {

namespace {

constexpr int kPageLineRow = 2;
constexpr std::size_t kLineRoom = TextScreen::kColumns - 1;  // row 25 never takes column 80

// The keys the --preview run adds, after the frame's own words on rows 24 and 25.
constexpr std::string_view kEnterKeys = "  F2 shows it  F5 the scene";
constexpr std::string_view kEscapeKeys = "  PgDn/PgUp pages  Backspace takes back";
constexpr std::string_view kEnterWords = "Press <Enter> to insert the highlighted object";
constexpr std::string_view kEscapeWords = "Press Escape to save and exit";

// A page's catalogue file is read up to this many bytes (a hole of a sparse
// file counts one): 80 labels and their snippet names need a few thousand.
constexpr std::uint64_t kPageBound = 1024 * 1024;
// readQuietly's failure for a file that gives more.
constexpr int kTooLarge = -1;

// The channels bound to kPageBound while one page is read.
class PageBound {
public:
    explicit PageBound(Channels& files) : files_(files) { files_.boundInputs(kPageBound); }
    ~PageBound() { files_.boundInputs(std::nullopt); }
    PageBound(const PageBound&) = delete;
    PageBound& operator=(const PageBound&) = delete;

private:
    Channels& files_;
};

// A catalogue file read as the catalogue screen reads INSERT.TXT, with the
// same failures (an 81st label has no place on the screen), but drawn only
// once it was read whole, and never past kPageBound. 0 when it was read,
// else the error number or kTooLarge.
int readQuietly(Channels& files, std::string_view fileName, Catalogue& cat) {
    const PageBound bound(files);
    try {
        readCatalogue(files, fileName, cat, [](const std::string&, int item) {
            if (grid::column(item) > TextScreen::kColumns) fatalError(IllegalFunctionCall);
        });
        return 0;
    } catch (const FatalError& failure) {
        files.closeAll();
        return failure.number();
    } catch (const InputTooLarge&) {
        files.closeAll();
        return kTooLarge;
    } catch (const std::bad_alloc&) {
        files.closeAll();
        return OutOfMemory;
    }
}

// What row 25 says about a failure of readQuietly.
std::string failureText(int failure) {
    if (failure == kTooLarge) return "too large (over " + std::to_string(kPageBound / 1024 / 1024) + " MB)";
    return std::string(errorMessage(failure));
}

std::string fitted(std::string text) {
    if (text.size() > kLineRoom) text.resize(kLineRoom);
    return text;
}

void drawPageLine(Program& program) {
    Console& con = program.console;
    const std::string line = fitted(pageLine(program.pages));
    con.setColor(colour::Cyan, colour::Black);
    con.locate(kPageLineRow, 1);
    con.printText(std::string(kLineRoom, ' '));
    con.locate(kPageLineRow, static_cast<int>(1 + (kLineRoom - line.size()) / 2));
    con.printText(line);
}

// Both rows whole, in light blue: the frame's own blue is too dark to read
// on black, and this run is not held to it.
void drawKeys(Console& con) {
    con.setColor(colour::LightBlue, colour::Black);
    con.locate(TextScreen::kWindowRows, 1);
    con.printText(std::string(kEnterWords) + std::string(kEnterKeys));
    con.locate(TextScreen::kRows, 1);
    con.printText(fitted(std::string(kEscapeWords) + std::string(kEscapeKeys) + std::string(kLineRoom, ' ')));
}

// The whole screen of the current page, labels unhighlighted.
void drawPage(Program& program) {
    Console& con = program.console;
    con.setColor(colour::Magenta, colour::Black);
    con.clearScreen();
    drawCatalogueFrame(con);
    drawKeys(con);
    drawPageLine(program);
    const Catalogue& cat = program.catalogue;
    con.setColor(colour::Magenta, colour::Black);
    for (float i = 1; i <= cat.declaredCount; i = i + 1) {
        const int item = toWhole(i);
        con.locate(grid::row(item), grid::column(item));
        con.printText(cat.label(item));
    }
}

// A page passed over: "page 3 of 7 (" + LIGHTS.TXT + "): File not found",
// its name apart so that it can be shortened to fit row 25.
struct Skipped {
    std::string before;
    std::string name;
    std::string after;
};

Skipped skippedPage(const Pages& pages, std::size_t index, const std::string& problem) {
    return {"page " + std::to_string(index + 1) + " of " + std::to_string(pages.list.size()) + " (",
            pages.list[index].catalogueName, "): " + problem};
}

// Reads page `index` when it has not been read yet. Nothing when it is
// ready, else why it cannot be shown.
Reason readPage(Program& program, std::size_t index) {
    Page& page = program.pages.list[index];
    if (page.catalogue) return std::nullopt;
    Catalogue cat;
    if (const int failure = readQuietly(program.channels, page.catalogueName, cat)) {
        return failureText(failure);
    }
    page.catalogue = std::move(cat);
    return std::nullopt;
}

// Makes page `index` the current one: its catalogue becomes the program's,
// the one it replaces goes back to its page.
void makeCurrent(Program& program, std::size_t index) {
    Pages& pages = program.pages;
    if (index != pages.current) {
        // A current page that was never read (none could be) keeps nothing.
        if (program.catalogue.table) pages.list[pages.current].catalogue = std::move(program.catalogue);
        program.catalogue = std::move(*pages.list[index].catalogue);
        pages.list[index].catalogue.reset();
        pages.current = index;
    }
}

// The nearest page from `from` on, `step` at a time, that can be read; the
// ones that cannot are added to `skipped`.
std::optional<std::size_t> nearestReadable(Program& program, long from, int step, std::vector<Skipped>& skipped) {
    const long count = static_cast<long>(program.pages.list.size());
    for (long i = from; i >= 0 && i < count; i += step) {
        const auto index = static_cast<std::size_t>(i);
        if (Reason problem = readPage(program, index)) {
            skipped.push_back(skippedPage(program.pages, index, *problem));
            continue;
        }
        return index;
    }
    return std::nullopt;
}

std::string skippedNotice(const std::vector<Skipped>& skipped) {
    const Skipped& first = skipped.front();
    std::string after = first.after;
    if (skipped.size() > 1) after += " (and " + std::to_string(skipped.size() - 1) + " more)";
    return fittedAround("Skipped " + first.before, first.name, after, kNoticeRoom);
}

}  // namespace

std::string pageLine(const Pages& pages) {
    if (pages.list.empty()) return {};
    return fittedAround("", pages.list[pages.current].title,
                        ", page " + std::to_string(pages.current + 1) + " of " + std::to_string(pages.list.size()),
                        kLineRoom);
}

void showPagedCatalogue(Program& program) {
    Pages& pages = program.pages;
    Catalogue list;
    const int listFailure = readQuietly(program.channels, "PAGES.TXT", list);
    if (listFailure == FileNotFound) {
        // No pages: INSERT.TXT as the run without options reads it.
        showCatalogueScreen(program);
        pages.list = {Page{"Objects", "INSERT.TXT", std::nullopt, 1}};
        pages.current = 0;
        drawKeys(program.console);
        drawPageLine(program);
        program.console.setColor(colour::Magenta, colour::Black);
        return;
    }
    std::vector<Skipped> skipped;
    if (listFailure != 0) {
        skipped.push_back({"", "PAGES.TXT", ": " + failureText(listFailure)});
        pages.list = {Page{"Objects", "INSERT.TXT", std::nullopt, 1}};
    } else {
        for (float i = 1; i <= list.declaredCount; i = i + 1) {
            const int item = toWhole(i);
            pages.list.push_back(Page{list.label(item), list.snippetName(item), std::nullopt, 1});
        }
        if (pages.list.empty()) skipped.push_back({"", "PAGES.TXT", ": it lists no page"});
    }
    // The program's catalogue stays empty (nothing to highlight) when no
    // page can be read, and so does the page list when PAGES.TXT has none.
    pages.current = 0;
    if (const auto first = nearestReadable(program, 0, 1, skipped)) {
        program.catalogue = std::move(*pages.list[*first].catalogue);
        pages.list[*first].catalogue.reset();
        pages.current = *first;
    }
    drawPage(program);
    if (!skipped.empty()) showNotice(program.console, skippedNotice(skipped));
}

bool turnPage(Program& program, int step, int highlighted) {
    Pages& pages = program.pages;
    if (pages.list.empty()) return false;
    std::vector<Skipped> skipped;
    const auto next = nearestReadable(program, static_cast<long>(pages.current) + step, step, skipped);
    if (next) {
        pages.list[pages.current].highlighted = highlighted;
        makeCurrent(program, *next);
        drawPage(program);
    }
    if (!skipped.empty()) showNotice(program.console, skippedNotice(skipped));
    return next.has_value();
}

}  // namespace halvorin
