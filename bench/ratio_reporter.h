// The console reporter of the benchmark programs that print each pair's ratio at the end: it
// prints as usual and keeps the median real time of every benchmark (its only time, when it ran
// once) by name.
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
