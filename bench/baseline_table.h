#pragma once
// Prints each figure beside its baseline and their ratio, one tab-separated
// row per figure: figure, time per operation, rate, baseline, its time, its
// rate, ratio, write calls and bytes written (figure / baseline) and why the
// figure costs what it does beside its baseline. Absolute
// times vary from run to run on a shared machine; the ratio is the figure to
// read. scripts/bench adds the header and lines the columns up, together with
// the rows of other suites.

#include "bench/figures.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace bench {

class BaselineTable : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    // By benchmark name: the single run, or the median when repeated.
    std::map<std::string, Run> runs_;
};

} // namespace bench
