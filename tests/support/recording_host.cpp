/*
 * Implements the test run host: every call except progress appends an entry to calls, Loaded and
 * Counted also keep the counts, and the output-path, yield and progress calls then run any hook a
 * test has set.
 */
#include "tests/support/recording_host.h"

namespace tamsel::testing {

std::string RecordingHost::InputPath() {
    calls.push_back("input");
    return inputPath;
}

std::string RecordingHost::OutputPath() {
    calls.push_back("output");
    // Copied before the hook runs, so a hook that changes outputPath only affects later asks.
    std::string path = outputPath;
    if (onOutputPath) onOutputPath();
    return path;
}

void RecordingHost::Loaded(std::int64_t loaded) {
    counts = {.loaded = loaded};
    calls.push_back("loaded " + std::to_string(loaded));
}

void RecordingHost::Counted(const Counts& reported) {
    counts = reported;
    calls.push_back("counted " + std::to_string(reported.loaded) + " " + std::to_string(reported.remaining) + " " +
                    std::to_string(reported.removed));
}

void RecordingHost::Yield() {
    calls.push_back("yield");
    if (onYield) onYield();
}

void RecordingHost::ShowProgress(Stage stage, std::uint64_t done, std::uint64_t total) {
    progress.push_back({stage, done, total});
    if (onProgress) onProgress(stage, done);
}

}  // namespace tamsel::testing
