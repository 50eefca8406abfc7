#include "removal/store/line_offering.h"

#include "removal/store/line_index.h"

namespace tamsel {

void LineOffering::SortOut(std::span<const AdoptedLine> lines, std::vector<std::uint8_t>& isNew) {
    const StoredLines& stored = store_.lines_;
    const char* const text = Text().data();
    LineIndex& index = *store_.index_;
    index.LookUp(
        lines.size(), [&](std::size_t line) { return lines[line].hash; },
        [&](std::size_t line) {
            const AdoptedLine& adopted = lines[line];
            // A line longer than its size field says is found again by its
            // line end.
            const std::size_t size = adopted.size == UINT32_MAX ? stored.LineSizeAt(adopted.offset) : adopted.size;
            return LineIndex::Probe{{text + adopted.offset, size}, adopted.hash, true};
        },
        [&](std::size_t line, const LineIndex::Probe& probe, bool repeated) {
            // The line's place is known, so entering it allocates nothing
            // that could fail half way.
            const bool entered = !repeated && index.InsertIfNew(probe, lines[line].offset);
            isNew.push_back(entered ? 1 : 0);
        });
}

}  // namespace tamsel
