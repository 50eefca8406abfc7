#include "removal/store/line_index.h"

#include <cmath>

namespace tamsel {

// Part p takes the shares whose place x in [0, 1) gives
// floor(kParts * log2(1 + x)) = p.
const std::array<std::uint8_t, std::size_t{1} << LineIndex::kShareBits> LineIndex::kPartOfShare = [] {
    std::array<std::uint8_t, std::size_t{1} << kShareBits> parts{};
    for (std::size_t share = 0; share < parts.size(); ++share) {
        const double place = (static_cast<double>(share) + 0.5) / static_cast<double>(parts.size());
        parts[share] = static_cast<std::uint8_t>(static_cast<double>(kParts) * std::log2(1 + place));
    }
    return parts;
}();

void LineIndex::Clear() {
    for (OwnedPart& owned : parts_) owned.part = Part(0, IndexHash{}, IndexEq{&kept_});
}

}  // namespace tamsel
