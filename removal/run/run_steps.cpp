#include "removal/run/run_steps.h"

#include "removal/base/stage_progress.h"
#include "removal/concurrency/worker_group.h"
#include "removal/files/input_file.h"

namespace tamsel {

InputRead ReadInput(const FileName& input, RunHost& host, LineEndChoice choice, const SpillPlan& plan) {
    LineEndCounter lineEnds(choice);
    InputRead read;
    StageProgress progress(host, RunHost::Stage::Reading, 0);
    std::uint64_t done = 0;
    const auto onRead = [&](std::string_view arrived, std::uint64_t total) {
        if (total > plan.memoryBudget) {
            read.counted = false;
            return;
        }
        // For a host that attends while it waits, a step of a mapped input
        // that is still on disk is read in aside: a busy disk may take longer
        // than the host can wait. Any other host would only wait the same.
        if (host.AttendsWhileWaiting() && !InMemory(arrived)) {
            RunAside([arrived] { BringIntoMemory(arrived); }, WaitingOf(host));
        }
        lineEnds.Add(arrived);
        done += arrived.size();
        progress.SetTotal(total);
        progress.Step(done);
    };
    // A stream is held in memory while it is small beside the budget.
    read.text = ReadWholeFile(input, onRead, {plan.memoryBudget / 4, plan.folder}, &read.watch);
    read.lineEnds = lineEnds.count();
    read.lineEnd = read.counted ? lineEnds.lineEnd() : ChosenLineEnd(read.text.view(), choice);
    return read;
}

void ReplaceOutputs(std::initializer_list<OutputFile*> outputs, RunHost& host, const InputWatch& watch) {
    watch.Check();
    RunAside(
        [&outputs] {
            for (OutputFile* output : outputs) output->Complete();
        },
        WaitingOf(host));
    host.OutputComplete();
    RunAside(
        [&outputs] {
            for (OutputFile* output : outputs) output->Commit();
        },
        WaitingOf(host));
}

}  // namespace tamsel
