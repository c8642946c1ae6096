// The main of every test binary: each run of it (ctest runs one test at a
// time) gets a TMPDIR of its own, and fails when anything is left in it at
// the end: a render folder, a temporary file, whatever a test or a program
// it started did not remove.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A new folder in the TMPDIR the binary was started with (short, so that
// socket paths under it stay within their limit).
fs::path makeOwnTmpdir() {
    const char* outer = std::getenv("TMPDIR");
    std::string pattern = std::string(outer && *outer ? outer : "/tmp") + "/halvorin-t-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "test main: cannot make %s: %s\n", pattern.c_str(), std::strerror(errno));
        std::exit(2);
    }
    // As open as /tmp itself: some tests run the program as another user.
    ::chmod(pattern.c_str(), 01777);
    return pattern;
}

std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path own = makeOwnTmpdir();
    ::setenv("TMPDIR", own.c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();
    const std::vector<std::string> left = entriesOf(own);
    if (!left.empty()) {
        std::fprintf(stderr, "\nLeft behind in this test's TMPDIR (%s):\n", own.c_str());
        for (const std::string& name : left) std::fprintf(stderr, "  %s\n", name.c_str());
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(own, ignored);
    return status;
}
