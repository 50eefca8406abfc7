#include "removal/store/offering.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "removal/concurrency/work_aside.h"
#include "removal/system/cores.h"

namespace tamsel {

namespace {

// Below this a second thread costs more to start and to keep in step than
// it saves.
constexpr std::size_t kTwoThreadsFrom = std::size_t{4} << 20;

using Piece = LineStore::Piece;

// The first place at or after `from` where a piece starts (just past a line
// end), or the end of the text.
std::size_t PieceStartFrom(std::string_view text, std::size_t from, LineEnd lineEnd) {
    if (from == 0) return 0;
    if (from >= text.size()) return text.size();
    const std::string_view end = LineEndText(lineEnd);
    const std::size_t found = text.find(end, from - std::min(from, end.size()));
    return found == std::string_view::npos ? text.size() : found + end.size();
}

// The pieces that start in [from, to), both places where pieces start:
// onPiece(offset, size) for each, in order.
template <class OnPiece>
void ForEachPieceIn(std::string_view text, std::size_t from, std::size_t to, LineEnd lineEnd, OnPiece&& onPiece) {
    if (from >= to) return;
    const std::size_t endLength = LineEndText(lineEnd).size();
    std::size_t start = from;
    detail::ScanLineEnds(text.substr(from, to - from), lineEnd, [&](std::size_t lf) {
        const std::size_t pieceEnd = from + lf + 1 - endLength;
        onPiece(start, pieceEnd - start);
        start = from + lf + 1;
    });
    if (to == text.size()) onPiece(start, to - start);  // the last piece has no line end
}

class Offering {
public:
    Offering(LineStore& store, const OfferingPlan& plan, std::function<void()> whileLookingUp)
        : store_(store),
          text_(store.OwnedText()),
          lineEnd_(store.OwnedLineEnd()),
          plan_(plan),
          shares_(plan.threads > 1 && store.PiecesFit() ? 2 : 1),
          whileLookingUp_(std::move(whileLookingUp)),
          runsAhead_(store.PiecesFit() && shares_ == 1 && whileLookingUp_) {
        if (runsAhead_) {
            worker_ = StartingThread([this] { return std::thread([this] { RunAhead(); }); });
        } else if (shares_ > 1) {
            worker_ = StartingThread([this] { return std::thread([this] { Serve(); }); });
        }
    }
    Offering(const Offering&) = delete;
    Offering& operator=(const Offering&) = delete;
    ~Offering() { StopWorker(); }

    // Block k is split while block k - 1 is looked up, so that the threads
    // meet once a block; then the calling thread settles block k - 1.
    void Run(const AfterBlock& afterBlock) {
        if (!store_.PiecesFit()) return OfferAsTexts(afterBlock);
        if (runsAhead_) return FollowAhead(afterBlock);
        Block* looked = nullptr;
        for (std::size_t from = 0, k = 0; from < text_.size() || looked != nullptr; ++k) {
            Block* split = nullptr;
            if (from < text_.size()) {
                split = &blocks_[k % 2];
                Bound(*split, from);
                from = split->halves[1].to;
            }
            split_ = split;
            looked_ = looked;
            Together();
            if (looked != nullptr) {
                Settle(*looked);
                afterBlock(looked->halves[1].to, store_.Top());
            }
            looked = split;
        }
    }

private:
    unsigned Threads() const { return shares_; }

    void StopWorker() {
        if (!worker_.joinable()) return;
        {
            const std::lock_guard lock(aheadMutex_);
            stopping_ = true;
        }
        aheadChanged_.notify_all();
        order_.fetch_add(1, std::memory_order_release);
        order_.notify_one();
        worker_.join();
    }

    struct Half {
        std::size_t from = 0, to = 0;
        std::vector<Piece> pieces;  // the non-empty ones
        std::int64_t empty = 0;
    };
    struct Block {
        std::array<Half, 2> halves;
        std::array<std::vector<std::uint8_t>, 2> isNew;  // per thread, so neither writes where the other reads
    };
    // A block the worker has run ahead through: what the calling thread still
    // does for it.
    struct Entered {
        std::size_t fresh = 0;  // new pieces, to yield for
        std::int64_t repeats = 0;
        std::size_t to = 0;      // where the block ends
        std::size_t stored = 0;  // the store's Top() after it
    };

    // The block from `from`: up to the first piece start past blockBytes, in
    // two halves when two threads split it.
    void Bound(Block& block, std::size_t from) const {
        const std::size_t blockBytes = std::max<std::size_t>(plan_.blockBytes, 1);
        const std::size_t to = PieceStartFrom(text_, from + std::min(blockBytes, text_.size() - from), lineEnd_);
        const std::size_t middle = Threads() > 1 ? PieceStartFrom(text_, from + (to - from) / 2, lineEnd_) : to;
        block.halves[0].from = from;
        block.halves[0].to = middle;
        block.halves[1].from = middle;
        block.halves[1].to = to;
    }

    // One thread's share of a step: its half of the block being split, and
    // the lookups of its index parts in the block before.
    void Do(unsigned thread) {
        if (split_ != nullptr) {
            Split(split_->halves[thread]);
            if (Threads() == 1) Split(split_->halves[1]);
        }
        if (looked_ != nullptr) {
            std::vector<std::uint8_t>& isNew = looked_->isNew[thread];
            isNew.clear();
            for (const Half& half : looked_->halves) store_.SortOut(half.pieces, thread, Threads(), isNew);
        }
    }

    void Split(Half& half) const {
        half.pieces.clear();
        half.empty = 0;
        ForEachPieceIn(text_, half.from, half.to, lineEnd_, [&](std::size_t offset, std::size_t size) {
            if (size == 0) {
                ++half.empty;
            } else {
                half.pieces.push_back(store_.PieceAt(offset, size));
            }
        });
    }

    // Past what pieces can hold, the pieces go to the store as texts.
    void OfferAsTexts(const AfterBlock& afterBlock) {
        const std::size_t blockBytes = std::max<std::size_t>(plan_.blockBytes, 1);
        std::vector<std::string_view> texts;
        for (std::size_t from = 0; from < text_.size();) {
            const std::size_t to = PieceStartFrom(text_, from + std::min(blockBytes, text_.size() - from), lineEnd_);
            texts.clear();
            ForEachPieceIn(text_, from, to, lineEnd_,
                           [&](std::size_t offset, std::size_t size) { texts.push_back(text_.substr(offset, size)); });
            store_.AddItems(texts);
            afterBlock(to, store_.Top());
            from = to;
        }
    }

    // For a caller that attends to other things while it waits, on one
    // share's plan, the worker runs ahead through the blocks: it splits each,
    // looks it up and enters its new pieces in the store, and hands over what
    // the calling thread is still to do, at most kAhead blocks ahead. The
    // calling thread then never holds a block's work, and the two wait for
    // each other only when the worker is that far ahead or has nothing
    // ready.
    static constexpr std::size_t kAhead = 4;

    void RunAhead() {
        try {
            Block block;
            for (std::size_t from = 0; from < text_.size();) {
                Bound(block, from);
                from = block.halves[1].to;
                for (Half& half : block.halves) Split(half);
                block.isNew[0].clear();
                for (const Half& half : block.halves) store_.SortOut(half.pieces, 0, 1, block.isNew[0]);
                if (!HandOver(Enter(block))) return;
            }
        } catch (...) {
            const std::lock_guard lock(aheadMutex_);
            workerFailure_ = std::current_exception();
        }
        const std::lock_guard lock(aheadMutex_);
        aheadDone_ = true;
        aheadChanged_.notify_all();
    }

    // Enters a looked-up block's new pieces in order and counts the rest.
    Entered Enter(const Block& block) {
        Entered entered{0, 0, block.halves[1].to, 0};
        std::size_t read = 0;
        for (const Half& half : block.halves) {
            entered.repeats += half.empty;
            for (const Piece& piece : half.pieces) {
                if (block.isNew[0][read++]) {
                    store_.Enter(piece);
                    ++entered.fresh;
                } else {
                    ++entered.repeats;
                }
            }
        }
        entered.stored = store_.Top();
        return entered;
    }

    // Queues a block for the calling thread once there is room; false once
    // the offering is stopping.
    bool HandOver(const Entered& entered) {
        std::unique_lock lock(aheadMutex_);
        aheadChanged_.wait(lock, [&] { return stopping_ || ahead_.size() < kAhead; });
        if (stopping_) return false;
        ahead_.push_back(entered);
        aheadChanged_.notify_all();
        return true;
    }

    void FollowAhead(const AfterBlock& afterBlock) {
        while (const std::optional<Entered> entered = NextAhead()) {
            store_.YieldFor(entered->fresh);
            store_.CountRepeats(entered->repeats);
            afterBlock(entered->to, entered->stored);
        }
    }

    // The next block the worker has run through, or nothing past the last;
    // calls whileLookingUp_ every kTellEvery while none is ready. The
    // worker's failure comes out here.
    std::optional<Entered> NextAhead() {
        std::unique_lock lock(aheadMutex_);
        WaitTelling(
            lock, aheadChanged_, [&] { return !ahead_.empty() || aheadDone_; }, whileLookingUp_);
        if (ahead_.empty()) {
            if (workerFailure_) std::rethrow_exception(std::exchange(workerFailure_, nullptr));
            return std::nullopt;
        }
        const Entered entered = ahead_.front();
        ahead_.pop_front();
        aheadChanged_.notify_all();
        return entered;
    }

    // Stores the new pieces in order and counts the rest.
    void Settle(const Block& block) {
        std::array<std::size_t, 2> read{};
        std::int64_t repeats = 0;
        for (const Half& half : block.halves) {
            repeats += half.empty;
            for (const Piece& piece : half.pieces) {
                const unsigned owner = LineStore::OwnerOf(piece, Threads());
                if (block.isNew[owner][read[owner]++]) {
                    store_.Keep(piece);
                } else {
                    ++repeats;
                }
            }
        }
        store_.CountRepeats(repeats);
    }

    // Runs a step: with two shares, one on this thread and one on the
    // worker, else here. An exception on either side, or from
    // whileLookingUp_, comes out here once both are done.
    void Together() {
        if (shares_ == 1) return Do(0);
        TogetherWithWorker();
    }

    void TogetherWithWorker() {
        const std::uint32_t order = order_.fetch_add(1, std::memory_order_release) + 1;
        order_.notify_one();
        std::exception_ptr failure;
        try {
            Do(0);
            AwaitWorker(order);
        } catch (...) {
            failure = std::current_exception();
            AwaitWorker(order, /*attending=*/false);
        }
        if (!failure) failure = std::exchange(workerFailure_, nullptr);
        if (failure) std::rethrow_exception(failure);
    }

    // Waits until the worker has done step `order`, calling whileLookingUp_
    // every kTellEvery meanwhile when attending.
    void AwaitWorker(std::uint32_t order, bool attending = true) {
        std::unique_lock lock(doneMutex_);
        const auto finished = [&] { return done_ == order; };
        if (!attending || !whileLookingUp_) return doneChanged_.wait(lock, finished);
        WaitTelling(lock, doneChanged_, finished, whileLookingUp_);
    }

    // The worker: waits for each order, does its share, reports it done.
    void Serve() {
        std::uint32_t seen = 0;
        for (;;) {
            order_.wait(seen, std::memory_order_acquire);
            seen = order_.load(std::memory_order_acquire);
            if (stopping_) return;
            try {
                Do(shares_ - 1);
            } catch (...) {
                workerFailure_ = std::current_exception();
            }
            {
                const std::lock_guard lock(doneMutex_);
                done_ = seen;
            }
            doneChanged_.notify_one();
        }
    }

    LineStore& store_;
    const std::string_view text_;
    const LineEnd lineEnd_;
    const OfferingPlan plan_;
    const unsigned shares_;  // how many threads share the lookups
    const std::function<void()> whileLookingUp_;
    const bool runsAhead_;
    std::array<Block, 2> blocks_;

    // Hand-offs to the worker: order_ counts the steps given, done_ names the
    // last one finished; what lies between is published by order_'s release
    // and acquire, and by doneMutex_.
    Block* split_ = nullptr;
    Block* looked_ = nullptr;
    std::atomic<bool> stopping_ = false;
    std::exception_ptr workerFailure_;
    std::atomic<std::uint32_t> order_{0};
    std::mutex doneMutex_;
    std::condition_variable doneChanged_;
    std::uint32_t done_ = 0;

    // Blocks the worker has run ahead through, in order, under aheadMutex_;
    // aheadDone_ once it has no more, workerFailure_ then telling why.
    std::deque<Entered> ahead_;
    bool aheadDone_ = false;
    std::mutex aheadMutex_;
    std::condition_variable aheadChanged_;

    std::thread worker_;
};

}  // namespace

// Whether the lines are long enough, judged by the first MiB, for the work
// the threads share to outweigh their meeting and each walking the other's
// pieces. With a core idle, skewed-lf (8 bytes a line) took 1.09 s on two
// threads against 0.62 s on one; distinct-lf (61 bytes) 1.06 s against 1.25 s
// (hyperfine, 5 runs, side by side).
bool LinesAreLong(const LineStore& store) {
    constexpr std::size_t kShortestShared = 32;
    const std::string_view sample = store.OwnedText().substr(0, std::size_t{1} << 20);
    const auto ends = static_cast<std::size_t>(CountLineEnds(sample, store.OwnedLineEnd()));
    return ends == 0 || sample.size() / ends >= kShortestShared;
}

OfferingPlan PlanFor(const LineStore& store, std::size_t blockBytes) {
    const auto twoPay = [&] {
        if (store.OwnedText().size() < kTwoThreadsFrom || !store.PiecesFit() || !LinesAreLong(store)) return false;
        return ThreadsToUse() == 2 && ACoreIsIdle();
    };
    return {twoPay() ? 2u : 1u, blockBytes};
}

void OfferOwnText(LineStore& store, const OfferingPlan& plan, const AfterBlock& afterBlock,
                  const std::function<void()>& whileLookingUp) {
    OfferingPlan fitting = plan;
    fitting.threads = std::clamp(plan.threads, 1u, 2u);
    Offering(store, fitting, whileLookingUp).Run(afterBlock);
}

}  // namespace tamsel
