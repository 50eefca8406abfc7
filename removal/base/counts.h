// What a run found, and the three result lines both front ends show for it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tamsel {

struct Counts {
    // The highest index of the input's pieces: its number of line ends, or
    // -1 for an empty input.
    std::int64_t loaded = -1;
    // The distinct non-empty lines kept, which the output holds.
    std::int64_t remaining = 0;
    // The pieces not kept: repeats and empty pieces.
    std::int64_t removed = 0;

    // The counts of a run over `lines` lines (its line ends and one more, or
    // none for an empty input) that kept `kept` of them.
    static Counts Of(std::uint64_t lines, std::uint64_t kept) {
        return {static_cast<std::int64_t>(lines) - 1, static_cast<std::int64_t>(kept),
                static_cast<std::int64_t>(lines - kept)};
    }

    friend bool operator==(const Counts&, const Counts&) = default;
};

// "Loaded L lines.", "Remaining lines: R", "Removed: D".
inline std::array<std::string, 3> ResultLines(const Counts& counts) {
    return {"Loaded " + std::to_string(counts.loaded) + " lines.",
            "Remaining lines: " + std::to_string(counts.remaining), "Removed: " + std::to_string(counts.removed)};
}

}  // namespace tamsel
