// The error vocabulary of every layer: error numbers, their messages, the
// report line, the failure site, and the exceptions that carry a failure (or
// the run's end) from deep inside a service to the run's top.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace halvorin {

// Where a service was called from. Every service takes one as its last
// argument, defaulted to the caller's place, so a failure names the call.
// (The compiler builtins work with both GCC and Clang, which
// std::source_location does not with every standard library.)
class CallSite {
public:
    static constexpr CallSite current(const char* file = __builtin_FILE(),
                                      unsigned line = __builtin_LINE()) noexcept {
        return CallSite(file, line);
    }
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr unsigned line() const noexcept { return line_; }

private:
    constexpr CallSite(const char* file, unsigned line) : file_(file), line_(line) {}
    const char* file_;
    unsigned line_;
};

enum ErrorNumber : int {
    IllegalFunctionCall = 5,
    Overflow = 6,
    OutOfMemory = 7,
    SubscriptOutOfRange = 9,
    OutOfStringSpace = 14,
    TypeMismatch = 13,
    DeviceTimeout = 24,
    DeviceFault = 25,
    OutOfPaper = 27,
    BadFileNameOrNumber = 52,
    FileNotFound = 53,
    BadFileMode = 54,
    FileAlreadyOpen = 55,
    DeviceIOError = 57,
    DiskFull = 61,
    InputPastEndOfFile = 62,
    BadFileName = 64,
    TooManyFiles = 67,
    DeviceUnavailable = 68,
    PermissionDenied = 70,
    DiskNotReady = 71,
    DiskMediaError = 72,
    PathFileAccessError = 75,
    PathNotFound = 76,
};

// The two groups of the report's address: a 16-bit code of the source file's
// name and the line of the call.
struct FailureSite {
    std::uint16_t file = 0;
    std::uint16_t line = 0;
    bool operator==(const FailureSite&) const = default;
};

// FNV-1a of the file's base name, folded to 16 bits. tools/failure-site
// prints the same code for every source file so a report can be traced.
FailureSite failureSite(const CallSite& where);
std::uint16_t fileCode(std::string_view path);

// The message for an error number; "Unprintable error" when it has none.
std::string_view errorMessage(int number);

// "File not found in module HALVORIN at address 0B3E:01A4" (no line ends).
std::string reportLine(int number, FailureSite site);

// A failing service throws this; only the program's top catches it.
class FatalError : public std::exception {
public:
    FatalError(int number, FailureSite site);
    int number() const { return number_; }
    FailureSite site() const { return site_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    int number_;
    FailureSite site_;
    std::string text_;
};

// Ctrl-C or Ctrl-Break during line entry.
class BreakRequest : public std::exception {
public:
    const char* what() const noexcept override { return "*Break*"; }
};

// The system cannot begin: the message is shown alone, exit status 2.
class StartupFailure : public std::exception {
public:
    explicit StartupFailure(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// The run ends normally (the console's endProgram, the end of the keyboard's
// input); the run's top ends it.
struct ProgramEnd {};

[[noreturn]] void fatalError(int number, const CallSite& where = CallSite::current());

}  // namespace halvorin
