// Offering a whole text to the store, on one thread or two and in blocks of
// any size, must come out exactly as offering its pieces one by one: the same
// kept lines in the same order, the same counts, one yield per kept line, and
// every call back on the calling thread.
#include "removal/store/offering.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"

namespace tamsel {
namespace {

class ThreadCheckingYielder final : public Yielder {
public:
    void Yield() override {
        EXPECT_EQ(std::this_thread::get_id(), caller_);
        if (++count == throwAt) throw std::runtime_error("abandoned");
    }
    int count = 0;
    int throwAt = -1;

private:
    std::thread::id caller_ = std::this_thread::get_id();
};

struct Outcome {
    std::vector<std::string> kept;
    std::int64_t removed;
    int yields;
    bool operator==(const Outcome&) const = default;
};

Outcome OneByOne(const std::string& text, LineEnd lineEnd) {
    LineStore store;
    ThreadCheckingYielder yielder;
    store.Reset(yielder);
    SplitText{text, lineEnd}.ForEachLine([&](std::string_view piece) { store.AddItem(std::string(piece)); });
    std::vector<std::string> kept;
    for (std::size_t slot = 1; slot <= store.Top(); ++slot) kept.emplace_back(store.Items(slot));
    return {kept, store.RemovedCount(), yielder.count};
}

// The outcome, and where each block ended; `attending` has the calling thread
// told while it waits, and on one thread's plan the other thread run ahead.
Outcome Offered(const std::string& text, LineEnd lineEnd, const OfferingPlan& plan, std::vector<std::uint64_t>& ends,
                bool attending = false) {
    LineStore store;
    ThreadCheckingYielder yielder;
    store.Reset(yielder);
    store.AdoptText(Text(text), lineEnd);
    const std::thread::id caller = std::this_thread::get_id();
    const auto whileLookingUp = [&] { EXPECT_EQ(std::this_thread::get_id(), caller); };
    OfferOwnText(
        store, plan,
        [&](std::uint64_t done, std::size_t stored) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            EXPECT_EQ(stored, static_cast<std::size_t>(yielder.count)) << "after the block ending at " << done;
            ends.push_back(done);
        },
        attending ? std::function<void()>(whileLookingUp) : nullptr);
    std::vector<std::string> kept;
    for (std::size_t slot = 1; slot <= store.Top(); ++slot) kept.emplace_back(store.Items(slot));
    return {kept, store.RemovedCount(), yielder.count};
}

std::string ManyLines(const char* end) {
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i * 7919 % 1511) + end;
    return text;
}

TEST(Offering, AgreesWithOneByOneOnEveryPlan) {
    struct Case {
        const char* name;
        std::string text;
        LineEnd lineEnd;
    };
    const std::vector<Case> cases = {
        {"worked example", "b\r\na\r\nb\r\n\r\nA\r\n", LineEnd::CrLf},
        {"no final line end", "b\r\na\r\nb\r\n\r\nA", LineEnd::CrLf},
        {"CRs and LFs inside lines", "x\r\r\nx\r\nx\n\r\nx\r\r\n\n\r\n", LineEnd::CrLf},
        {"only line ends", "\r\n\r\n\r\n", LineEnd::CrLf},
        {"empty", "", LineEnd::CrLf},
        {"lf lines with CRs", "a\r\na\nb\n\na\r\n\n", LineEnd::Lf},
        {"prefixes of one another", "abc\nab\nabcd\na\nab\nabc\n", LineEnd::Lf},
        {"many lines, crlf", ManyLines("\r\n"), LineEnd::CrLf},
        {"many lines, lf", ManyLines("\n"), LineEnd::Lf},
    };
    const std::vector<OfferingPlan> plans = {{1, 1}, {1, 5}, {1, 1 << 20}, {2, 1},
                                             {2, 2}, {2, 7}, {2, 64},      {2, 1 << 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome expected = OneByOne(c.text, c.lineEnd);
        for (const OfferingPlan& plan : plans) {
            for (const bool attending : {false, true}) {
                SCOPED_TRACE(::testing::Message() << plan.threads << " threads, blocks of " << plan.blockBytes
                                                  << (attending ? ", attending" : ""));
                std::vector<std::uint64_t> ends;
                EXPECT_EQ(Offered(c.text, c.lineEnd, plan, ends, attending), expected);
                if (c.text.empty()) continue;
                ASSERT_FALSE(ends.empty());
                EXPECT_EQ(ends.back(), c.text.size());
                for (std::size_t i = 1; i < ends.size(); ++i) EXPECT_GT(ends[i], ends[i - 1]);
            }
        }
    }
}

// A line past what an entry's length holds is found again by its line end.
TEST(Offering, KeepsALongLineWhole) {
    const std::string longLine((std::size_t{1} << 26) + 3, 'x');
    const std::string text = longLine + "\r\n" + longLine + "x\r\n" + longLine;
    std::vector<std::uint64_t> ends;
    const Outcome outcome = Offered(text, LineEnd::CrLf, {2, 1 << 20}, ends);
    ASSERT_EQ(outcome.kept.size(), 2u);
    EXPECT_EQ(outcome.kept[0], longLine);
    EXPECT_EQ(outcome.kept[1], longLine + "x");
    EXPECT_EQ(outcome.removed, 1);
}

// A yield that throws (a window closed) ends the offering at once, with the
// second thread stopped; the store keeps what was kept before. So does a
// throw while the calling thread waits for the thread that runs ahead, once
// the block underway is done.
TEST(Offering, AThrowingYieldEndsTheOffering) {
    for (const unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(threads);
        LineStore store;
        ThreadCheckingYielder yielder;
        yielder.throwAt = 1000;
        store.Reset(yielder);
        store.AdoptText(Text(testing::DistinctLines(5000)), LineEnd::CrLf);
        EXPECT_THROW(OfferOwnText(store, {threads, 4096}, [](std::uint64_t, std::size_t) {}), std::runtime_error);
        EXPECT_EQ(store.Top(), 1000u);
    }
    {
        SCOPED_TRACE("a throw while the calling thread waits");
        LineStore store;
        ThreadCheckingYielder yielder;
        store.Reset(yielder);
        // Long enough for one block's lookups to outlast a wait.
        store.AdoptText(Text(testing::DistinctLines(2'000'000)), LineEnd::CrLf);
        struct Abandoned {};
        EXPECT_THROW(
            OfferOwnText(
                store, {1, std::size_t{64} << 20}, [](std::uint64_t, std::size_t) {}, [] { throw Abandoned{}; }),
            Abandoned);
        EXPECT_EQ(yielder.count, 0) << "ended before the first block was settled";
    }
    {
        SCOPED_TRACE("a yield that throws while the other thread runs ahead");
        LineStore store;
        ThreadCheckingYielder yielder;
        yielder.throwAt = 1000;
        store.Reset(yielder);
        store.AdoptText(Text(testing::DistinctLines(5000)), LineEnd::CrLf);
        EXPECT_THROW(OfferOwnText(
                         store, {1, 4096}, [](std::uint64_t, std::size_t) {}, [] {}),
                     std::runtime_error);
        EXPECT_EQ(yielder.count, 1000);
    }
}

}  // namespace
}  // namespace tamsel
