#include "bench/figures.h"

namespace bench {

namespace {

std::vector<Figure>& registered()
{
    static std::vector<Figure> all;
    return all;
}

// Real time: a save waits for the kernel, and the process's CPU time would
// hide that wait.
void add(const std::string& name, const Measure& measure)
{
    benchmark::RegisterBenchmark(name.c_str(), measure)->UseRealTime();
}

} // namespace

const std::vector<Figure>& figures()
{
    return registered();
}

void addFigure(const std::string& name, const Measure& measure, const std::string& baseline,
               const Measure& measureBaseline, const std::string& reason)
{
    registered().push_back(Figure{name, baseline, reason});
    add(name, measure);
    add(registered().back().baselineRun(), measureBaseline);
}

} // namespace bench
