// Reads the system's font configuration on a thread of its own while the
// application connects to the display. The first text the window measures
// would otherwise wait for it (4-5 ms here, a tenth of the start) on the
// way to a window on screen.
#pragma once

#include <new>
#include <optional>
#include <stop_token>

#include <fontconfig/fontconfig.h>

#include "removal/concurrency/worker_group.h"

class FontConfigurationReader {
public:
    FontConfigurationReader() {
        try {
            reading_.emplace(1, [](unsigned, std::stop_token) { FcInit(); });
        } catch (const tamsel::CannotStartThread&) {
            // No thread: the first text reads it, as usual.
        }
    }
    FontConfigurationReader(const FontConfigurationReader&) = delete;
    FontConfigurationReader& operator=(const FontConfigurationReader&) = delete;

    // Called before anything uses a font, so that the configuration is never
    // set up from two threads at once.
    void Wait() {
        if (reading_) reading_->Wait();
    }

private:
    std::optional<tamsel::WorkerGroup> reading_;
};
