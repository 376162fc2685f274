// What the benchmark programs that print each pair's ratio at the end share: the registration of
// each pair's two sides, and a console reporter that prints as usual and keeps the median real
// time of every benchmark (its only time, when it ran once) by name.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                median_[name] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Iteration && run.repetitions <= 1) {
                median_[name] = run.GetAdjustedRealTime();
            }
        }
    }
    const std::map<std::string, double>& Medians() const { return median_; }

private:
    std::map<std::string, double> median_;
};

// Registers NAME/ours and NAME/anchor for each pair of `pairs` (each with a name and the two
// callables ours and anchor, one iteration each), which must outlive the run.
template <typename Pairs>
void RegisterPairs(const Pairs& pairs) {
    for (const auto& p : pairs) {
        benchmark::RegisterBenchmark((p.name + "/ours").c_str(), [&p](benchmark::State& state) {
            for (auto _ : state) {
                p.ours();
            }
        });
        benchmark::RegisterBenchmark((p.name + "/anchor").c_str(), [&p](benchmark::State& state) {
            for (auto _ : state) {
                p.anchor();
            }
        });
    }
}
