#include "tests/support/recording_host.h"

namespace tamsel::testing {

std::string RecordingHost::InputPath() {
    calls.push_back("input");
    return inputPath;
}

std::string RecordingHost::OutputPath() {
    calls.push_back("output");
    return outputPath;
}

void RecordingHost::SetStatus(std::string_view text) { calls.push_back("status " + std::string(text)); }

void RecordingHost::SetResult(Result line, std::string_view text) {
    const int index = static_cast<int>(line);
    results[index] = text;
    calls.push_back("result " + std::to_string(index) + " " + std::string(text));
}

void RecordingHost::Yield() {
    calls.push_back("yield");
    if (onYield) onYield();
}

}  // namespace tamsel::testing
