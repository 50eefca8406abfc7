#include "removal/store/line_offering.h"

#include "removal/store/line_index.h"

namespace tamsel {

void LineOffering::SortOut(std::span<const AdoptedLine> lines, unsigned owner, unsigned owners,
                           std::vector<std::uint8_t>& isNew) {
    const StoredLines& stored = store_.lines_;
    // A line longer than its size field says is found again by its line end.
    const auto probeOf = [&](const AdoptedLine& line) {
        const std::size_t size = line.size == UINT32_MAX ? stored.LineSizeAt(line.offset) : line.size;
        return LineIndex::Probe{{Text().data() + line.offset, size}, line.hash, true};
    };
    std::size_t next = 0;
    LineIndex& index = *store_.index_;
    index.LookUp(
        [&](LineIndex::Probe& probe, std::size_t& tag) {
            while (next < lines.size() && OwnerOf(lines[next], owners) != owner) ++next;
            if (next == lines.size()) return false;
            probe = probeOf(lines[next]);
            tag = next++;
            return true;
        },
        [&](const LineIndex::Probe& probe, std::size_t tag, bool repeated) {
            // The line's place is known, so entering it allocates nothing
            // that could fail half way.
            const bool entered = !repeated && index.InsertIfNew(probe, lines[tag].offset);
            isNew.push_back(entered ? 1 : 0);
        });
}

}  // namespace tamsel
