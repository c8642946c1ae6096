// Landlock through its three system calls. The kernel's own header may be
// older than the kernel, so the rights and structures of the later versions
// are spelled out here with the values the kernel defines for them.
#include "base/write_confinement.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace halvorin {

namespace {

// Filesystem rights (version 1 unless named).
constexpr std::uint64_t kWriteFile = 1ULL << 1;
constexpr std::uint64_t kRemoveDir = 1ULL << 4;
constexpr std::uint64_t kRemoveFile = 1ULL << 5;
constexpr std::uint64_t kMakeChar = 1ULL << 6;
constexpr std::uint64_t kMakeDir = 1ULL << 7;
constexpr std::uint64_t kMakeReg = 1ULL << 8;
constexpr std::uint64_t kMakeSock = 1ULL << 9;
constexpr std::uint64_t kMakeFifo = 1ULL << 10;
constexpr std::uint64_t kMakeBlock = 1ULL << 11;
constexpr std::uint64_t kMakeSym = 1ULL << 12;
constexpr std::uint64_t kRefer = 1ULL << 13;     // version 2
constexpr std::uint64_t kTruncate = 1ULL << 14;  // version 3
constexpr std::uint64_t kIoctlDev = 1ULL << 15;  // version 5
// Network rights, version 4: binding and connecting TCP ports.
constexpr std::uint64_t kNetBindTcp = 1ULL << 0;
constexpr std::uint64_t kNetConnectTcp = 1ULL << 1;
// Scopes, version 6: abstract UNIX sockets and signals outside the domain.
constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0;
constexpr std::uint64_t kScopeSignal = 1ULL << 1;

constexpr unsigned kCreateRulesetVersion = 1U << 0;

struct RulesetAttr {
    std::uint64_t handledAccessFs = 0;
    std::uint64_t handledAccessNet = 0;  // version 4
    std::uint64_t scoped = 0;            // version 6
};

// Every right that writes, for the kernel's version.
std::uint64_t writeRights(int version) {
    std::uint64_t rights = kWriteFile | kRemoveDir | kRemoveFile | kMakeChar | kMakeDir | kMakeReg | kMakeSock |
                           kMakeFifo | kMakeBlock | kMakeSym;
    if (version >= 2) rights |= kRefer;
    if (version >= 3) rights |= kTruncate;
    // Device ioctls: a terminal opened by its path cannot have its modes
    // changed.
    if (version >= 5) rights |= kIoctlDev;
    return rights;
}

}  // namespace

int landlockVersion() {
    const char* off = std::getenv(kNoLandlockVariable);
    if (off != nullptr && *off != '\0') return 0;
    const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
    return version < 0 ? 0 : static_cast<int>(version);
}

WriteConfinement confineAllWrites() {
    WriteConfinement result;
    result.version = landlockVersion();
    if (result.version == 0) {
        result.error = ENOSYS;
        return result;
    }
    RulesetAttr attr;
    attr.handledAccessFs = writeRights(result.version);
    std::size_t size = sizeof attr.handledAccessFs;
    if (result.version >= 4) {
        attr.handledAccessNet = kNetBindTcp | kNetConnectTcp;
        size += sizeof attr.handledAccessNet;
    }
    if (result.version >= 6) {
        attr.scoped = kScopeAbstractUnixSocket | kScopeSignal;
        size += sizeof attr.scoped;
    }
    UniqueFd ruleset(static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, size, 0U)));
    if (!ruleset.valid()) {
        result.error = errno;
        return result;
    }
    // No rule: every right the ruleset handles is refused everywhere.
    result.ruleset = std::move(ruleset);
    return result;
}

}  // namespace halvorin
