// The usual shape of a run test: an input written to in.txt in a fresh
// folder, a recording host naming in.txt and out.txt, and a store, all kept
// for the test to look at after the run.
#pragma once

#include <string>
#include <string_view>

#include "removal/run/removal_run.h"
#include "removal/store/line_store.h"
#include "tests/support/files.h"
#include "tests/support/recording_host.h"

namespace tamsel::testing {

struct FolderRun {
    explicit FolderRun(std::string_view input) { WriteFile(dir / "in.txt", input); }

    // Throws what the run throws.
    void Run(const RunOptions& options = {}) { RemoveDuplicates(store, host, options); }
    std::string Output() const { return ReadFile(dir / "out.txt"); }

    TempDir dir;
    RecordingHost host{dir / "in.txt", dir / "out.txt"};
    LineStore store;
};

}  // namespace tamsel::testing
