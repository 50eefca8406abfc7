// The three standard descriptors, which the files a run opens must never take.
#pragma once

namespace tamsel {

// Which of standard input, output and error were closed when the program
// started.
struct ClosedStreams {
    bool input = false;
    bool output = false;
    bool error = false;
};

// Holds each closed standard descriptor open on /dev/null, so that no file
// the run opens later takes its number and receives what was meant for the
// stream. Called first thing, before any other file is opened.
ClosedStreams HoldClosedStandardStreams();

}  // namespace tamsel
