// Error messages, failure sites and the report line of the fatal stop.
#include "base/fatal.hpp"

#include <array>
#include <cstdio>
#include <utility>

namespace halvorin {

namespace {

// The order is free, because errorMessage walks the table from the front and takes the first
// match. The size is written out, so a new message needs the count raised with it; a count too
// high would leave a pair of 0 and empty text at the end.
constexpr std::array<std::pair<int, std::string_view>, 24> kMessages{{
    {IllegalFunctionCall, "Illegal function call"},
    {Overflow, "Overflow"},
    {OutOfMemory, "Out of memory"},
    {SubscriptOutOfRange, "Subscript out of range"},
    {TypeMismatch, "Type mismatch"},
    {OutOfStringSpace, "Out of string space"},
    {DeviceTimeout, "Device timeout"},
    {DeviceFault, "Device fault"},
    {OutOfPaper, "Out of paper"},
    {BadFileNameOrNumber, "Bad file name or number"},
    {FileNotFound, "File not found"},
    {BadFileMode, "Bad file mode"},
    {FileAlreadyOpen, "File already open"},
    {DeviceIOError, "Device I/O error"},
    {DiskFull, "Disk full"},
    {InputPastEndOfFile, "Input past end of file"},
    {BadFileName, "Bad file name"},
    {TooManyFiles, "Too many files"},
    {DeviceUnavailable, "Device unavailable"},
    {PermissionDenied, "Permission denied"},
    {DiskNotReady, "Disk not ready"},
    {DiskMediaError, "Disk-media error"},
    {PathFileAccessError, "Path/File access error"},
    {PathNotFound, "Path not found"},
}};

constexpr std::string_view kModuleName = "HALVORIN";

}  // namespace

// Folders are cut off first, so src/base/fatal.cpp and fatal.cpp give one code whatever path the
// compiler was handed; files of the same name in different folders share it.
std::uint16_t fileCode(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::uint32_t hash = 2166136261u;
    for (const char c : base) {
        // Without the cast, a byte above 0x7F could be sign-extended and flip the upper 24 bits of
        // the hash as well.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    // Both halves count: 0x12345678 folds to 0x1234 ^ 0x5678 = 0x444C.
    return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFFu));
}

FailureSite failureSite(const CallSite& where) {
    return {fileCode(where.file_name()), static_cast<std::uint16_t>(where.line())};
}

std::string_view errorMessage(int number) {
    for (const auto& [n, text] : kMessages) {
        if (n == number) return text;
    }
    return "Unprintable error";
}

std::string reportLine(int number, FailureSite site) {
    // Four digits, a colon, four digits and the final null fill the ten bytes exactly; 16-bit
    // fields cannot print wider.
    char address[10];
    std::snprintf(address, sizeof address, "%04X:%04X", site.file, site.line);
    std::string line(errorMessage(number));
    line += " in module ";
    line += kModuleName;
    line += " at address ";
    line += address;
    return line;
}

// The text is built here, so what() only hands out a stored pointer.
FatalError::FatalError(int number, FailureSite site)
    : number_(number), site_(site), text_(reportLine(number, site)) {}

void fatalError(int number, const CallSite& where) { throw FatalError(number, failureSite(where)); }

}  // namespace halvorin
