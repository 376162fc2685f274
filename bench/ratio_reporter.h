// What the benchmark programs that print each pair's ratio at the end share: the registration of
// each pair's two sides, a console reporter that prints as usual and keeps the median real time
// of every benchmark (its only time, when it ran once) by name, and the table of ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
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

// The table of ratios, ours / anchor, a line for each pair that ran (each with a name, an
// anchorName and a goal), in columns of the widths given: "met" or "MISSED" beside a goal above
// 0, "-" for a pair without one.
template <typename Pairs>
void PrintRatios(const Pairs& pairs, const std::map<std::string, double>& medians,
                 const char* heading, int nameWidth, int anchorWidth) {
    std::printf("\n%-*s %-*s %12s %12s %8s %8s\n", nameWidth, heading, anchorWidth, "anchor",
                "ours (ns)", "anchor (ns)", "ratio", "goal");
    for (const auto& p : pairs) {
        const auto ours = medians.find(p.name + "/ours");
        const auto anchor = medians.find(p.name + "/anchor");
        if (ours == medians.end() || anchor == medians.end()) {
            continue;  // filtered out
        }
        const double ratio = ours->second / anchor->second;
        std::printf("%-*s %-*s %12.1f %12.1f %8.3f ", nameWidth, p.name.c_str(), anchorWidth,
                    p.anchorName.c_str(), ours->second, anchor->second, ratio);
        if (p.goal > 0) {
            std::printf("%8.3f  %s\n", p.goal, ratio <= p.goal ? "met" : "MISSED");
        } else {
            std::printf("%8s\n", "-");
        }
    }
}
