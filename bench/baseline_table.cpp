/*
 * Collects Google Benchmark runs by function name and prints one tab-separated row per registered
 * figure, pairing its run with its "~baseline" run. ReportRuns keeps the median aggregate when one
 * arrives and otherwise the first plain run. Finalize walks figures() in registration order and
 * skips a figure when either run is absent.
 */
#include "bench/baseline_table.h"

#include <cstdio>
#include <iostream>

namespace bench {

namespace {

// The format takes one double and then one string; snprintf cuts anything longer than 63
// characters.
std::string formatted(const char* format, double value, const char* unit)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value, unit);
    return text;
}

// Picks the unit by magnitude: 2.5e-7 s gives "250 ns" and 4e-5 s gives "40.00 us". Everything
// from 1 ms up stays in ms, so 2 s prints as "2000.00 ms".
std::string timeText(double seconds)
{
    if (seconds < 1e-6)
        return formatted("%.0f %s", seconds * 1e9, "ns");
    if (seconds < 1e-3)
        return formatted("%.2f %s", seconds * 1e6, "us");
    return formatted("%.2f %s", seconds * 1e3, "ms");
}

// The prefix is glued to the unit, so 3.2e6 with "msg/s" gives "3.20 Mmsg/s"; below 1000 no prefix
// is added.
std::string rateText(double perSecond, const char* unit)
{
    if (perSecond >= 1e9)
        return formatted("%.2f G%s", perSecond / 1e9, unit);
    if (perSecond >= 1e6)
        return formatted("%.2f M%s", perSecond / 1e6, unit);
    if (perSecond >= 1e3)
        return formatted("%.1f k%s", perSecond / 1e3, unit);
    return formatted("%.1f %s", perSecond, unit);
}

// Real time per iteration in the run's own unit, divided by that unit's per-second multiplier:
// 1500 ns becomes 1.5e-6 s.
double secondsPerIteration(const benchmark::BenchmarkReporter::Run& run)
{
    return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
}

const benchmark::Counter* counter(const benchmark::BenchmarkReporter::Run& run, const char* name)
{
    const auto found = run.counters.find(name);
    return found == run.counters.end() ? nullptr : &found->second;
}

// Items win over bytes when a run sets both.
std::string rate(const benchmark::BenchmarkReporter::Run& run)
{
    if (const benchmark::Counter* items = counter(run, "items_per_second"))
        return rateText(items->value, "msg/s");
    if (const benchmark::Counter* bytes = counter(run, "bytes_per_second"))
        return rateText(bytes->value, "B/s");
    return "-";
}

// "figure / baseline", or "-" when the figure does not count it.
std::string pair(const benchmark::BenchmarkReporter::Run& figure, const benchmark::BenchmarkReporter::Run& baseline,
                 const char* name)
{
    // Both runs must carry the counter; values round to whole numbers, e.g. "3 / 1".
    const benchmark::Counter* own = counter(figure, name);
    const benchmark::Counter* base = counter(baseline, name);
    if (own == nullptr || base == nullptr)
        return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.0f / %.0f", own->value, base->value);
    return text;
}

} // namespace

bool BaselineTable::ReportContext(const Context&)
{
    return true;
}

void BaselineTable::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& run : runs) {
        // Mean, standard deviation and any other non-median aggregates are dropped.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type == Run::RT_Aggregate && !median)
            continue;
        const std::string& name = run.run_name.function_name;
        // With three repetitions the first one is stored, the next two are ignored, and the median
        // that follows replaces it.
        if (median || runs_.count(name) == 0)
            runs_.insert_or_assign(name, run);
    }
}

void BaselineTable::Finalize()
{
    for (const Figure& figure : figures()) {
        const auto own = runs_.find(figure.name);
        const auto base = runs_.find(figure.baselineRun());
        if (own == runs_.end() || base == runs_.end())
            continue; // filtered out
        const Run& measured = own->second;
        const Run& baseline = base->second;
        std::cout << figure.name << '\t';
        // An error row still has ten columns, with "-" where nothing was measured.
        if (measured.error_occurred || baseline.error_occurred) {
            std::cout << "failed: " << (measured.error_occurred ? measured.error_message : baseline.error_message)
                      << "\t-\t" << figure.baseline << "\t-\t-\t-\t-\t-\t-\n";
            continue;
        }
        // 2 us against a 0.5 us baseline gives 4, printed as "4.0x".
        const double ratio = secondsPerIteration(measured) / secondsPerIteration(baseline);
        std::cout << timeText(secondsPerIteration(measured)) << '\t' << rate(measured) << '\t' << figure.baseline
                  << '\t' << timeText(secondsPerIteration(baseline)) << '\t' << rate(baseline) << '\t'
                  << formatted("%.1f%s", ratio, "x") << '\t' << pair(measured, baseline, writesCounter) << '\t'
                  << pair(measured, baseline, bytesWrittenCounter) << '\t'
                  << (figure.reason.empty() ? "-" : figure.reason) << '\n';
    }
    std::cout.flush();
}

} // namespace bench
