// Finding the first occurrences among the records of one partition.
#pragma once

#include <cstdint>
#include <string_view>

#include <absl/container/flat_hash_set.h>

#include "removal/base/line_hash.h"
#include "removal/spill/partition_records.h"
#include "removal/tally/line_marks.h"

namespace tamsel {

// The lines of a partition met so far, by the hash carried in their records,
// so that no line is hashed again, not even when the set grows. A line is
// known by its record's size field, in the partition's mapped file.
class LinesMet {
public:
    // Goes through one stretch's records of the partition, whose first line
    // is `firstLine`, and marks in `kept` the first occurrence of each line
    // not met before. Records are in input order, so the first met is the
    // first.
    struct Found {
        std::uint64_t count = 0;
        std::uint64_t bytes = 0;
    };
    Found MarkFirsts(std::string_view records, std::uint64_t firstLine, LineMarks& kept);

private:
    struct Met {
        const char* sizeField;
        std::uint32_t hash;
    };
    struct Probe {
        std::string_view line;
        std::uint32_t hash;
    };
    struct MetHash {
        using is_transparent = void;
        std::size_t operator()(const Met& met) const { return SpreadHash(met.hash); }
        std::size_t operator()(const Probe& probe) const { return SpreadHash(probe.hash); }
    };
    struct MetEq {
        using is_transparent = void;
        bool operator()(const Met& a, const Met& b) const { return a.sizeField == b.sizeField; }
        bool operator()(const Met& met, const Probe& probe) const {
            return met.hash == probe.hash && LineAt(met.sizeField) == probe.line;
        }
        bool operator()(const Probe& probe, const Met& met) const { return (*this)(met, probe); }
    };

    absl::flat_hash_set<Met, MetHash, MetEq> met_;
};

}  // namespace tamsel
