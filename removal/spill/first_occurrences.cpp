/*
 * Decodes one stretch's records into absolute line numbers and marks in `kept` each line the set
 * of met lines has not seen before.
 */
#include "removal/spill/first_occurrences.h"

namespace tamsel {

LinesMet::Found LinesMet::MarkFirsts(std::string_view records, std::uint64_t firstLine, LineMarks& kept) {
    Found found;
    std::uint64_t line = firstLine;
    const char* const end = records.data() + records.size();
    for (const char* at = records.data(); at < end;) {
        const Record record = ReadRecord(at);
        line += record.lineStep;
        bool isNew = false;
        // The lambda runs only when no equal line (same hash, then same bytes) is in the set, so
        // isNew flags exactly the first occurrences.
        met_.lazy_emplace(Probe{record.line, record.hash}, [&](const auto& construct) {
            construct(Met{record.sizeField, record.hash});
            isNew = true;
        });
        if (!isNew) continue;
        kept.Mark(line);
        ++found.count;
        found.bytes += record.line.size();
    }
    return found;
}

}  // namespace tamsel
