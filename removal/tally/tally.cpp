#include "removal/tally/tally.h"

#include <algorithm>

namespace tamsel {

namespace {

// Copied keys are gathered in blocks of this size, so that a short key costs
// its bytes and no allocation of its own.
constexpr std::size_t kCopyBlock = std::size_t{1} << 16;

}  // namespace

Tally::Tally(bool keysLast) : keysLast_(keysLast), index_(0, IndexHash{}, IndexEq{&keys_}) {}

bool Tally::Add(std::uint64_t line, std::string_view key, std::uint64_t hash) {
    const auto low = static_cast<std::uint32_t>(hash);
    bool started = false;
    const auto found = index_.lazy_emplace(Probe{key, low}, [&](const auto& construct) {
        const std::string_view kept = Kept(key);
        keys_.push_back(Key{kept.data(), kept.size(), low});
        groups_.push_back(Group{line, line, 0});
        construct(Indexed{low, static_cast<std::uint32_t>(groups_.size() - 1)});
        started = true;
    });
    Count(line, found->group);
    return started;
}

std::string_view Tally::Kept(std::string_view key) {
    if (keysLast_) return key;
    if (copies_.empty() || copies_.back().size() + key.size() > copies_.back().capacity()) {
        copies_.emplace_back().reserve(std::max(kCopyBlock, key.size()));
    }
    std::string& block = copies_.back();
    block.append(key);
    copiedBytes_ += key.size();
    return std::string_view(block).substr(block.size() - key.size());
}

}  // namespace tamsel
