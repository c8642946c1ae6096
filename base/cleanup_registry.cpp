// The table is written only outside handlers; a slot's function and context
// are set before it is marked in use, and it is marked free before they
// change, with compiler fences between, as a handler on the same thread can
// come between any two instructions.
#include "base/cleanup_registry.hpp"

#include <array>
#include <atomic>
#include <csignal>

namespace halvorin {

namespace {

struct Slot {
    CleanupFunction function = nullptr;
    void* context = nullptr;
    volatile sig_atomic_t inUse = 0;
};

std::array<Slot, kCleanupSlots> table;

}  // namespace

Cleanup::Cleanup(CleanupFunction function, void* context) noexcept {
    for (std::size_t i = 0; i < table.size(); ++i) {
        Slot& slot = table[i];
        if (slot.inUse) continue;
        slot.function = function;
        slot.context = context;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slot.inUse = 1;
        slot_ = static_cast<int>(i);
        return;
    }
}

Cleanup::~Cleanup() {
    if (slot_ < 0) return;
    table[static_cast<std::size_t>(slot_)].inUse = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void runCleanups() noexcept {
    for (const Slot& slot : table) {
        if (!slot.inUse) continue;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slot.function(slot.context);
    }
}

}  // namespace halvorin
