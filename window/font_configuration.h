// Reads the system's font configuration on a thread of its own while the
// application connects to the display. The first text the window measures
// would otherwise wait for it (4-5 ms here, a tenth of the start) on the
// way to a window on screen.
#pragma once

#include <system_error>
#include <thread>

#include <fontconfig/fontconfig.h>

class FontConfigurationReader {
public:
    FontConfigurationReader() {
        try {
            reading_ = std::thread([] { FcInit(); });
        } catch (const std::system_error&) {
            // No thread: the first text reads it, as usual.
        }
    }
    FontConfigurationReader(const FontConfigurationReader&) = delete;
    FontConfigurationReader& operator=(const FontConfigurationReader&) = delete;
    ~FontConfigurationReader() { Wait(); }

    // Called before anything uses a font, so that the configuration is never
    // set up from two threads at once.
    void Wait() {
        if (reading_.joinable()) reading_.join();
    }

private:
    std::thread reading_;
};
