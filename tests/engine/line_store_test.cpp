#include "removal/store/line_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamsel {
namespace {

class CountingYielder final : public Yielder {
public:
    void Yield() override { ++count; }
    int count = 0;
};

std::vector<std::string> StoredTexts(const LineStore& store) {
    std::vector<std::string> texts;
    for (std::size_t slot = 1; slot <= store.Top(); ++slot) texts.emplace_back(store.Items(slot));
    return texts;
}

struct StoreCase {
    std::vector<std::string> offers;
    std::vector<std::string> stored;
    std::int64_t removed;
};

TEST(LineStore, KeepsFirstOccurrencesInOrderAndCountsRepeats) {
    const std::vector<StoreCase> cases = {
        {{""}, {}, 1},
        {{"b", "a", "b", "A"}, {"b", "a", "A"}, 1},
        {{"x", "x", "x"}, {"x"}, 2},
        {{"line", "line ", " line", "LINE"}, {"line", "line ", " line", "LINE"}, 0},
        {{"", "a", "", "a"}, {"a"}, 3},
        {{std::string("a\0b", 3), std::string("a\0c", 3), "a", std::string("a\0b", 3)},
         {std::string("a\0b", 3), std::string("a\0c", 3), "a"},
         1},
    };
    for (const auto& c : cases) {
        for (const bool batched : {false, true}) {  // repeats within one batch, too
            LineStore store;
            CountingYielder yielder;
            store.Reset(yielder);
            if (batched) {
                store.AddItems(std::vector<std::string_view>(c.offers.begin(), c.offers.end()));
            } else {
                for (const auto& offer : c.offers) store.AddItem(offer);
            }
            EXPECT_EQ(StoredTexts(store), c.stored);
            EXPECT_EQ(store.RemovedCount(), c.removed);
            EXPECT_EQ(store.Items(0), "");
            EXPECT_EQ(yielder.count, std::ssize(c.stored)) << "one yield per newly stored text";
        }
    }
}

TEST(LineStore, KeepsItsOwnCopiesOfOfferedTexts) {
    LineStore store;
    CountingYielder yielder;
    store.Reset(yielder);
    {
        std::string transient = "a text longer than any small-string buffer";
        store.AddItem(transient);
        transient.assign(transient.size(), '#');
    }
    EXPECT_EQ(StoredTexts(store), std::vector<std::string>{"a text longer than any small-string buffer"});
}

TEST(LineStore, ResetDropsThePreviousRun) {
    LineStore store;
    CountingYielder yielder;
    store.Reset(yielder);
    store.AddItem("a");
    store.AddItem("a");
    store.Reset(yielder);
    EXPECT_EQ(store.Top(), 0u);
    EXPECT_EQ(store.RemovedCount(), 0);
    store.AddItem("a");
    EXPECT_EQ(store.Top(), 1u) << "a text from before the reset must not count as present";
}

// Far past the 16-bit slot numbers, and through many growths of the index;
// the batched offer must decide exactly as single offers do.
TEST(LineStore, HoldsManyDistinctTextsAndBatchesAgreeWithSingleOffers) {
    std::vector<std::string> texts;
    for (int i = 0; i < 100000; ++i) texts.push_back("line " + std::to_string(i % 70000));
    const std::vector<std::string_view> views(texts.begin(), texts.end());

    LineStore single, batched;
    CountingYielder yielder;
    single.Reset(yielder);
    batched.Reset(yielder);
    for (const auto view : views) single.AddItem(view);
    batched.AddItems(views);

    EXPECT_EQ(single.Top(), 70000u);
    EXPECT_EQ(single.RemovedCount(), 30000);
    EXPECT_EQ(StoredTexts(batched), StoredTexts(single));
    EXPECT_EQ(batched.RemovedCount(), single.RemovedCount());
    EXPECT_EQ(single.Items(32768), "line 32767");
}

// Texts inside the adopted text are kept by place, with their length packed
// short; a longer line, and texts from elsewhere, are kept another way. A
// length cut short would make the long line equal to "x".
TEST(LineStore, KeepsLongAdoptedAndOutsideTextsApart) {
    const std::string longLine((std::size_t{1} << 24) + 1, 'x');
    LineStore store;
    CountingYielder yielder;
    store.Reset(yielder);
    store.AdoptText(Text(longLine + "x"));
    const std::string_view owned = store.OwnedText();
    const std::string_view adoptedLong = owned.substr(0, longLine.size());
    const std::string_view adoptedShort = owned.substr(longLine.size());
    const std::vector<std::string_view> offers = {adoptedLong, adoptedShort, "x", longLine, "y", adoptedLong};
    store.AddItems(offers);
    EXPECT_EQ(StoredTexts(store), (std::vector<std::string>{longLine, "x", "y"}));
    EXPECT_EQ(store.RemovedCount(), 3);
}

// Pieces of the adopted text are kept by place and end at their line end;
// other texts, and texts with line ends in them, are kept as they are. Both
// kinds are one set: a text equals a kept one of either kind, and only an
// equal one.
TEST(LineStore, TextsKeptByPlaceAndAsTheyAreAreOneSet) {
    struct Offer {
        std::size_t offset, size;  // in the adopted text, or
        std::string outside;       // when size is 0
    };
    struct Case {
        const char* name;
        std::string text;
        LineEnd lineEnd;
        std::vector<Offer> offers;
        std::vector<std::string> stored;
        std::int64_t removed;
    };
    const std::vector<Case> cases = {
        {"crlf",
         "a\r\nb\r\nc",
         LineEnd::CrLf,
         {{0, 1, ""},
          {3, 1, ""},
          {0, 0, "a\r\nb"},
          {0, 0, "a"},
          {0, 0, "a\r"},
          {0, 0, "b\r\nc"},
          {0, 0, "c"},
          {6, 1, ""}},
         {"a", "b", "a\r\nb", "a\r", "b\r\nc", "c"},
         2},
        {"lf",
         "a\nb\r\n",
         LineEnd::Lf,
         {{0, 1, ""}, {2, 2, ""}, {0, 0, "b"}, {0, 0, "b\r"}, {0, 0, "a\nb"}, {0, 0, "a"}},
         {"a", "b\r", "b", "a\nb"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineStore store;
        CountingYielder yielder;
        store.Reset(yielder);
        store.AdoptText(Text(c.text), c.lineEnd);
        for (const Offer& offer : c.offers) {
            store.AddItem(offer.size == 0 ? std::string_view(offer.outside)
                                          : store.OwnedText().substr(offer.offset, offer.size));
        }
        EXPECT_EQ(StoredTexts(store), c.stored);
        EXPECT_EQ(store.RemovedCount(), c.removed);
    }
}

}  // namespace
}  // namespace tamsel
