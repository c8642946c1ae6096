// A working folder copied from the shipped library, all or nothing.
#include "app/new_folder.hpp"

#include "app/options.hpp"
#include "base/exit_status.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <vector>

namespace halvorin {

namespace fs = std::filesystem;

namespace {

// A copy failure: the file it met and why.
struct CopyFailure {
    fs::path path;
    std::string reason;
};

// Built by appending: GCC 12 at -O3 misreads "'" + text + "'" as an
// overlapping copy and warns.
std::string quoted(const fs::path& p) {
    std::string out(1, '\'');
    out += p.string();
    out += '\'';
    return out;
}

// Copies the folder's entries into `to`, which exists and is empty. Follows
// symbolic links (the build tree's library is one); anything that is neither
// a regular file nor a folder is a failure.
void copyEntries(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec) throw CopyFailure{from, ec.message()};
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
        const fs::path target = to / entry.filename();
        const fs::file_status status = fs::status(entry, ec);
        if (ec) throw CopyFailure{entry, ec.message()};
        if (fs::is_directory(status)) {
            if (!fs::create_directory(target, ec) || ec) throw CopyFailure{target, ec ? ec.message() : "already exists"};
            copyEntries(entry, target);
        } else if (fs::is_regular_file(status)) {
            if (!fs::copy_file(entry, target, ec) || ec) throw CopyFailure{entry, ec ? ec.message() : "not copied"};
        } else {
            throw CopyFailure{entry, "not a regular file or folder"};
        }
    }
}

// Whether `inner` is `outer` or lies inside it, both made absolute.
bool within(const fs::path& inner, const fs::path& outer) {
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(inner, ec);
    const fs::path b = fs::weakly_canonical(outer, ec);
    if (ec) return false;
    auto [end, rest] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    return end == b.end();
}

}  // namespace

std::string shellWord(const std::string& word) {
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("/._-+,:@%").find(c) != std::string_view::npos;
    });
    if (plain) return word;
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

NewFolderResult makeWorkingFolder(const fs::path& library, const std::string& folder) {
    const fs::path target = folder;
    std::error_code ec;
    if (library.empty() || !fs::is_directory(library, ec)) {
        return {kExitFailure, "",
                "halvorin: the shipped library is missing" + (library.empty() ? "" : " from " + quoted(library)) +
                    "; reinstall Halvorin\n"};
    }
    const NewFolderResult exists{kExitUsage, "",
                                 "halvorin: " + quoted(target) + " already exists; --new makes a new folder\n"};
    if (fs::exists(fs::symlink_status(target, ec))) return exists;
    if (within(target, library)) {
        return {kExitUsage, "", "halvorin: " + quoted(target) + " is inside the shipped library\n"};
    }
    if (!fs::create_directory(target, ec) || ec) {
        if (ec == std::errc::file_exists) return exists;
        return {kExitFailure, "", "halvorin: cannot make the folder " + quoted(target) + ": " + ec.message() + "\n"};
    }
    try {
        copyEntries(library, target);
    } catch (const CopyFailure& failure) {
        std::string error = "halvorin: cannot copy " + quoted(failure.path) + ": " + failure.reason;
        fs::remove_all(target, ec);
        error += ec ? "; the unfinished folder " + quoted(target) + " could not be removed: " + ec.message()
                    : "; nothing was made";
        return {kExitFailure, "", error + "\n"};
    }
    return {kExitNormal,
            "Made the working folder " + target.string() + " from the shipped library.\n" +
                "Go on with: cd " + shellWord(folder) + " && halvorin\n",
            ""};
}

}  // namespace halvorin
