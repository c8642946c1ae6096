// A working folder copied from the shipped library, all or nothing.
#include "app/new_folder.hpp"

#include "app/options.hpp"
#include "base/exit_status.hpp"
#include "base/posix_file.hpp"
#include "app/printable.hpp"
#include "sysio/file_copy.hpp"
#include "sysio/host_errors.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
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

// A path in a message, between quotes and through the printable filter: a
// name may hold an Escape or a line end. Built by appending: GCC 12 at -O3
// misreads "'" + text + "'" as an overlapping copy and warns.
std::string quoted(const fs::path& p) {
    std::string out(1, '\'');
    out += printableUtf8(p.string());
    out += '\'';
    return out;
}

// Why a file could not be written, in words: a file-size limit and a full
// disk look alike to the writer.
std::string writeReason(Errno error) {
    if (error == EFBIG || error == ENOSPC || error == EDQUOT) return "the file was too large or the disk is full";
    return hostReason(error);
}

// One file copied byte for byte into `target`, which must not exist yet,
// with the source's permission bits.
void copyFile(const fs::path& source, const fs::path& target) {
    const RegularFile from = openRegularFile(source.string());
    if (from.refusal == RegularFile::Refusal::NotRegular) throw CopyFailure{source, "not a regular file or folder"};
    if (from.refusal != RegularFile::Refusal::None) throw CopyFailure{source, hostReason(from.error)};
    UniqueFd to(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, from.info.st_mode & 0777));
    if (!to.valid()) throw CopyFailure{target, hostReason(errno)};
    Errno error = streamInto(from.fd.get(), to.get());
    if (const Errno closed = to.close(); closed != 0 && !error) error = closed;
    if (error) throw CopyFailure{source, writeReason(error)};
}

// Copies the folder's entries into `to`, which exists and is empty. Follows
// symbolic links (the build tree's library is one); anything that is neither
// a regular file nor a folder is a failure.
void copyEntries(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec) throw CopyFailure{from, hostReason(ec.value())};
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
        const fs::path target = to / entry.filename();
        const fs::file_status status = fs::status(entry, ec);
        if (ec) throw CopyFailure{entry, hostReason(ec.value())};
        if (fs::is_directory(status)) {
            if (!fs::create_directory(target, ec) || ec) throw CopyFailure{target, ec ? hostReason(ec.value()) : "already exists"};
            copyEntries(entry, target);
        } else if (fs::is_regular_file(status)) {
            copyFile(entry, target);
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

// How to go on: a "cd" line to paste as it is. A name that starts with '-'
// gets "./" (cd would take it for an option); one that the printable filter
// changes cannot be pasted, so the line only says what to do.
std::string goOnWith(const std::string& folder) {
    if (printableUtf8(folder) != folder) return "Go on with: cd into the new folder, then halvorin --preview\n";
    const std::string path = folder.starts_with('-') ? "./" + folder : folder;
    return "Go on with: cd " + shellWord(path) + " && halvorin --preview\n";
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
        return {kExitFailure, "", "halvorin: cannot make the folder " + quoted(target) + ": " + hostReason(ec.value()) + "\n"};
    }
    try {
        copyEntries(library, target);
    } catch (const CopyFailure& failure) {
        std::string error = "halvorin: cannot copy " + quoted(failure.path) + ": " + failure.reason;
        fs::remove_all(target, ec);
        error += ec ? "; the unfinished folder " + quoted(target) + " could not be removed: " + hostReason(ec.value())
                    : "; nothing was made";
        return {kExitFailure, "", error + "\n"};
    }
    return {kExitNormal,
            "Made the working folder " + printableUtf8(target.string()) + " from the shipped library.\n" +
                goOnWith(folder),
            ""};
}

}  // namespace halvorin
