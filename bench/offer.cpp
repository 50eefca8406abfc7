// The removal run on one plan of its offering, whatever the load: for
// measuring a plan with hyperfine where tamsel-cli would choose its own.
//
//   offer THREADS INPUT OUTPUT      (THREADS: 1 or 2; lines end as the input's first)
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "removal/run/removal_run.h"

namespace {

class QuietHost final : public tamsel::RunHost {
public:
    QuietHost(std::string input, std::string output) : input_(std::move(input)), output_(std::move(output)) {}
    std::string InputPath() override { return input_; }
    std::string OutputPath() override { return output_; }
    void Loaded(std::int64_t) override {}
    void Counted(const tamsel::Counts&) override {}
    void Yield() override {}

private:
    std::string input_, output_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: offer 1|2 INPUT OUTPUT\n");
        return 2;
    }
    QuietHost host(argv[2], argv[3]);
    tamsel::LineStore store;
    const tamsel::RunOptions options{.lineEnd = tamsel::LineEndChoice::FirstInText,
                                     .createMissingInput = false,
                                     .offering = tamsel::OfferingPlan{static_cast<unsigned>(std::atoi(argv[1]))}};
    try {
        tamsel::RemoveDuplicates(store, host, options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "offer: %s\n", error.what());
        return 1;
    }
    return 0;
}
