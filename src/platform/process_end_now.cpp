#include "platform/process.h"

// The slots through which an end that takes no lock (kill_all_now(), from a signal handler
// too) reaches every child, and that end.

#include <signal.h>
#include <time.h>

#include <array>

#include "platform/process_parts.h"

namespace vx {

struct ProcessSpawner::SlotBlock {
    std::array<Slot, 32> slots;
    std::atomic<SlotBlock*> next{nullptr};
    std::unique_ptr<SlotBlock> owned_next;  // what `next` points to
};

ProcessSpawner::ProcessSpawner() : slots_(std::make_unique<SlotBlock>())
{
    for (Slot& slot : slots_->slots) free_slots_.push_back(&slot);
}

ProcessSpawner::~ProcessSpawner()
{
    // A keeper whose hold pipe closes ends what it keeps.
    for (SlotBlock* block = slots_.get(); block; block = block->next.load())
        for (Slot& slot : block->slots) close_hold(slot.hold);
}

ProcessSpawner::Slot* ProcessSpawner::take_slot()
{
    if (free_slots_.empty()) {
        SlotBlock* last = slots_.get();
        while (last->owned_next) last = last->owned_next.get();
        last->owned_next = std::make_unique<SlotBlock>();
        for (Slot& slot : last->owned_next->slots) free_slots_.push_back(&slot);
        // Once linked, kill_all_now() walks it too.
        last->next.store(last->owned_next.get());
    }
    Slot* slot = free_slots_.back();
    free_slots_.pop_back();
    return slot;
}

void ProcessSpawner::kill_all_now() noexcept
{
    killed_now_.store(true);
    // A start under way has its child but perhaps no slot yet: it takes a moment.
    timespec pause{0, 1000000};
    for (int waited = 0; starting_.load() > 0 && waited < 2000; ++waited)
        ::nanosleep(&pause, nullptr);
    for (SlotBlock* block = slots_.get(); block; block = block->next.load()) {
        for (Slot& slot : block->slots) {
            if (const pid_t target = slot.target.load(); target != 0) ::kill(target, SIGKILL);
            close_hold(slot.hold);
        }
    }
}

}  // namespace vx
