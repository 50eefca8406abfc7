#include "removal/store/offering.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <memory>
#include <optional>
#include <vector>

#include "removal/concurrency/bounded_queue.h"
#include "removal/concurrency/worker_group.h"
#include "removal/store/line_offering.h"
#include "removal/system/cores.h"

namespace tamsel {

namespace {

// Below this a second thread costs more to start and to keep in step than
// it saves.
constexpr std::size_t kTwoThreadsFrom = 4 * kMiB;

// The lines that start in [from, to): the non-empty ones by the thread that
// looks them up, each thread's in input order, and how many were empty. Each
// half, as each thread's marks below, is on cache lines of its own: the two
// threads write them at once.
struct alignas(64) Half {
    std::size_t from = 0, to = 0;
    std::array<std::vector<AdoptedLine>, kMostThreads> lines;
    // With two threads, whose each non-empty line is, in input order.
    std::vector<std::uint8_t> owners;
    std::int64_t empty = 0;
};

// A block of whole lines, in two halves when two threads split it; per thread
// which of the lines it looked up were new, so that neither writes where the
// other reads.
struct Block {
    struct alignas(64) Marks : std::vector<std::uint8_t> {};
    std::array<Half, 2> halves;
    std::array<Marks, 2> isNew;
    std::size_t End() const { return halves[1].to; }
};

// What every way of offering does with the text: cut it into blocks, split a
// block's halves into lines, and take a looked-up block's new lines into the
// store in order.
class Blocks {
public:
    Blocks(LineStore& store, std::size_t blockBytes)
        : offering_(store),
          text_{store.OwnedText(), store.OwnedLineEnd()},
          blockBytes_(std::max<std::size_t>(blockBytes, 1)) {}

    std::size_t TextSize() const { return text_.text.size(); }
    LineOffering& offering() { return offering_; }

    // The block from `from`: up to the first line start past blockBytes, in
    // two halves when `halved`.
    void Bound(Block& block, std::size_t from, bool halved) const {
        const std::size_t to = text_.LineStartFrom(from + std::min(blockBytes_, TextSize() - from));
        const std::size_t middle = halved ? text_.LineStartFrom(from + (to - from) / 2) : to;
        block.halves[0].from = from;
        block.halves[0].to = middle;
        block.halves[1].from = middle;
        block.halves[1].to = to;
    }

    // Splits `half` into the lines each of `owners` threads looks up.
    void Split(Half& half, unsigned owners) const {
        for (auto& lines : half.lines) lines.clear();
        half.owners.clear();
        half.empty = 0;
        text_.ForEachLineIn(half.from, half.to, [&](std::size_t offset, std::size_t size) {
            if (size == 0) {
                ++half.empty;
                return;
            }
            const AdoptedLine line = offering_.LineAt(offset, size);
            if (owners == 1) return half.lines[0].push_back(line);
            const unsigned owner = LineOffering::OwnerOf(line, owners);
            half.lines[owner].push_back(line);
            half.owners.push_back(static_cast<std::uint8_t>(owner));
        });
    }

    // Looks up `owner`'s lines of `block`.
    void SortOut(Block& block, unsigned owner) {
        std::vector<std::uint8_t>& isNew = block.isNew[owner];
        isNew.clear();
        for (const Half& half : block.halves) offering_.SortOut(half.lines[owner], isNew);
    }

    // Calls onLine(line, isNew) for every non-empty line of a looked-up
    // block, in input order, and gives the number of empty lines.
    template <class OnLine>
    static std::int64_t ForEachLookedUp(const Block& block, unsigned owners, OnLine&& onLine) {
        std::array<std::size_t, kMostThreads> read{};
        std::int64_t empty = 0;
        for (const Half& half : block.halves) {
            empty += half.empty;
            std::array<std::size_t, kMostThreads> taken{};
            const auto next = [&](unsigned owner) {
                onLine(half.lines[owner][taken[owner]++], block.isNew[owner][read[owner]++] != 0);
            };
            if (owners == 1) {
                for (std::size_t line = 0; line < half.lines[0].size(); ++line) next(0);
            } else {
                for (const std::uint8_t owner : half.owners) next(owner);
            }
        }
        return empty;
    }

    // Stores a looked-up block's new lines in order, yielding after each, and
    // counts the rest.
    void Settle(const Block& block, unsigned owners) {
        std::int64_t repeats = 0;
        repeats += ForEachLookedUp(block, owners, [&](const AdoptedLine& line, bool isNew) {
            if (isNew) {
                offering_.Keep(line);
            } else {
                ++repeats;
            }
        });
        offering_.CountRepeats(repeats);
    }

private:
    LineOffering offering_;
    const SplitText text_;
    const std::size_t blockBytes_;
};

class Strategy {
public:
    virtual ~Strategy() = default;
    virtual void Run(const AfterBlock& afterBlock) = 0;
};

// Every block split, looked up and settled on the calling thread.
class OnOneThread final : public Strategy {
public:
    explicit OnOneThread(Blocks& blocks) : blocks_(blocks) {}

    void Run(const AfterBlock& afterBlock) override {
        Block block;
        for (std::size_t from = 0; from < blocks_.TextSize(); from = block.End()) {
            blocks_.Bound(block, from, false);
            for (Half& half : block.halves) blocks_.Split(half, 1);
            blocks_.SortOut(block, 0);
            blocks_.Settle(block, 1);
            afterBlock(block.End(), blocks_.offering().Top());
        }
    }

private:
    Blocks& blocks_;
};

// Two threads share each block's work: each splits one half, then, while
// the next block is split, looks up the lines whose hash falls in its parts
// of the index, so that the threads meet once a block; then the calling
// thread settles the block.
class SharingLookups final : public Strategy {
public:
    SharingLookups(Blocks& blocks, const std::function<void()>& whileWaiting)
        : blocks_(blocks), whileWaiting_(whileWaiting), worker_(1, [this](unsigned, std::stop_token) { Serve(); }) {}
    ~SharingLookups() override { orders_.Cancel(); }

    void Run(const AfterBlock& afterBlock) override {
        Block* looked = nullptr;
        for (std::size_t from = 0, k = 0; from < blocks_.TextSize() || looked != nullptr; ++k) {
            Block* split = nullptr;
            if (from < blocks_.TextSize()) {
                split = &stepBlocks_[k % 2];
                blocks_.Bound(*split, from, true);
                from = split->End();
            }
            const Step step{split, looked};
            orders_.Push(step);
            Do(kCaller, step);
            if (!done_.Pop([this] { Tell(); })) worker_.RethrowEarlyEnd([this] { Tell(); });
            if (looked != nullptr) {
                blocks_.Settle(*looked, 2);
                afterBlock(looked->End(), blocks_.offering().Top());
            }
            looked = split;
        }
    }

private:
    static constexpr unsigned kCaller = 0, kWorker = 1;
    // Block k is split while block k - 1 is looked up.
    struct Step {
        Block* split;
        Block* looked;
    };

    void Do(unsigned thread, const Step& step) {
        if (step.split != nullptr) blocks_.Split(step.split->halves[thread], 2);
        if (step.looked != nullptr) blocks_.SortOut(*step.looked, thread);
    }

    void Serve() {
        const BoundedQueue<bool>::ClosingAtEnd closing(done_);
        while (const std::optional<Step> step = orders_.Pop()) {
            Do(kWorker, *step);
            done_.Push(true);
        }
    }

    void Tell() {
        if (whileWaiting_) whileWaiting_();
    }

    Blocks& blocks_;
    const std::function<void()>& whileWaiting_;
    std::array<Block, 2> stepBlocks_;
    BoundedQueue<Step> orders_{1};
    BoundedQueue<bool> done_{1};
    WorkerGroup worker_;
};

// For a caller that attends to other things while it waits, on one
// thread's plan: a worker runs through the blocks, splitting each, looking
// it up and entering its new lines in the store, at most kAhead blocks
// ahead; the calling thread yields for each block's new lines and counts its
// repeats. It never holds a block's work, and the two wait for each other
// only when the worker is that far ahead or has nothing ready.
class RunningAhead final : public Strategy {
public:
    RunningAhead(Blocks& blocks, const std::function<void()>& whileWaiting)
        : blocks_(blocks), whileWaiting_(whileWaiting), worker_(1, [this](unsigned, std::stop_token) { RunAhead(); }) {}
    ~RunningAhead() override { ahead_.Cancel(); }

    void Run(const AfterBlock& afterBlock) override {
        LineOffering& offering = blocks_.offering();
        while (const std::optional<Entered> entered = ahead_.Pop(whileWaiting_)) {
            offering.YieldFor(entered->fresh);
            offering.CountRepeats(entered->repeats);
            afterBlock(entered->to, entered->stored);
        }
        worker_.Wait(whileWaiting_);
    }

private:
    static constexpr std::size_t kAhead = 4;

    // What the calling thread still does for a block the worker ran through.
    struct Entered {
        std::size_t fresh = 0;  // new lines, to yield for
        std::int64_t repeats = 0;
        std::size_t to = 0;      // where the block ends
        std::size_t stored = 0;  // the store's Top() after it
    };

    void RunAhead() {
        const BoundedQueue<Entered>::ClosingAtEnd closing(ahead_);
        Block block;
        for (std::size_t from = 0; from < blocks_.TextSize(); from = block.End()) {
            blocks_.Bound(block, from, false);
            for (Half& half : block.halves) blocks_.Split(half, 1);
            blocks_.SortOut(block, 0);
            if (!ahead_.Push(Enter(block))) return;
        }
    }

    // Enters a looked-up block's new lines in order and counts the rest.
    Entered Enter(const Block& block) {
        LineOffering& offering = blocks_.offering();
        Entered entered{0, 0, block.End(), 0};
        entered.repeats += Blocks::ForEachLookedUp(block, 1, [&](const AdoptedLine& line, bool isNew) {
            if (isNew) {
                offering.Enter(line);
                ++entered.fresh;
            } else {
                ++entered.repeats;
            }
        });
        entered.stored = offering.Top();
        return entered;
    }

    Blocks& blocks_;
    const std::function<void()>& whileWaiting_;
    BoundedQueue<Entered> ahead_{kAhead};
    WorkerGroup worker_;
};

std::unique_ptr<Strategy> StrategyFor(Blocks& blocks, const OfferingPlan& plan,
                                      const std::function<void()>& whileLookingUp) {
    if (plan.threads >= 2) return std::make_unique<SharingLookups>(blocks, whileLookingUp);
    if (whileLookingUp) return std::make_unique<RunningAhead>(blocks, whileLookingUp);
    return std::make_unique<OnOneThread>(blocks);
}

}  // namespace

OfferingPlan PlanFor(const LineStore& store, std::size_t blockBytes) {
    const auto twoPay = [&] {
        if (store.OwnedText().size() < kTwoThreadsFrom) return false;
        return ThreadsToUse() == 2 && ACoreIsIdle();
    };
    return {twoPay() ? 2u : 1u, blockBytes};
}

void OfferOwnText(LineStore& store, const OfferingPlan& plan, const AfterBlock& afterBlock,
                  const std::function<void()>& whileLookingUp) {
    assert(store.LinesFit());
    Blocks blocks(store, plan.blockBytes);
    StrategyFor(blocks, plan, whileLookingUp)->Run(afterBlock);
}

}  // namespace tamsel
