// The credits screen and its texts.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace halvorin {

extern const std::array<std::string_view, 7> kFirstLogoBlock;   // 55 characters a row
extern const std::array<std::string_view, 7> kSecondLogoBlock;  // 37 characters a row
extern const std::string_view kBanner;
// The first two are shown when the saved scene's path is not known.
extern const std::array<std::string_view, 5> kNotices;
inline constexpr std::size_t kLongestNotice = 77;

// The first notice for a scene saved at `path` (code page 437 bytes, as the
// screen shows them): "Saved as PATH; render it with POV-Ray:", a path too
// long for the line cut in the middle, so that its start and its file name
// stay (a name too long for that keeps its end) and the line is at most
// kLongestNotice characters.
std::string savedNotice(std::string_view path);
// The second notice for a scene saved under the name typed (code page 437
// bytes, relative to the working folder or absolute): the command that
// renders it as a shell takes it, the name quoted where a shell would split
// it, and the picture it writes where the line has room; a command too long
// for the line has its name cut in the middle.
std::string renderNotice(std::string_view typed);

struct Program;

// Stage 8: the credits, then the end of the run.
[[noreturn]] void showCredits(Program& program);

}  // namespace halvorin
