// Offering the lines of a line store's own text: on the calling thread
// alone, or with a second thread that shares the lookups or runs ahead with
// them while the calling thread attends to other things.
//
// The text goes a block at a time. The result is the same as offering every
// line in order with AddItem: the same slots, the same count of repeats and
// one yield per kept line, on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "removal/base/sizes.h"
#include "removal/store/line_store.h"

namespace tamsel {

struct OfferingPlan {
    unsigned threads = 1;           // 1 or 2
    std::size_t blockBytes = kMiB;  // at least 1; a block ends where a line starts
};

// Two threads for a text large enough to repay the second one, when two
// cores are usable and one of them is idle; blocks of `blockBytes`.
OfferingPlan PlanFor(const LineStore& store, std::size_t blockBytes);

// Told after each block the bytes offered so far and the store's Top() once
// that block's new lines were stored and yielded for.
using AfterBlock = std::function<void(std::uint64_t offered, std::size_t stored)>;

// Offers every line of the store's adopted text, which must fit
// (LineStore::LinesFit()), in order, and calls afterBlock after each block.
// Given whileLookingUp, on one thread's plan another thread runs ahead
// through the blocks (looking each up and storing its new lines, at most a
// few blocks ahead), and the calling thread yields for them, calls
// afterBlock, and calls whileLookingUp every few milliseconds while it
// waits: a block's lookups may take longer than a host can wait. The store's
// yields, afterBlock and whileLookingUp run on the calling thread, while the
// other thread may be storing a later block: none of them may touch the
// store. An exception from any ends the offering once the block underway is
// done, with the other thread stopped; the store may then hold more lines
// than were yielded for, and needs a reset.
void OfferOwnText(LineStore& store, const OfferingPlan& plan, const AfterBlock& afterBlock,
                  const std::function<void()>& whileLookingUp = {});

}  // namespace tamsel
