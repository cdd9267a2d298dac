#pragma once
// Every figure is registered together with the baseline it is read against,
// so that both run in the same process, one right after the other, and the
// table can put them side by side.

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace bench {

using Measure = std::function<void(benchmark::State&)>;

struct Figure {
    std::string name;      // also the benchmark's name
    std::string baseline;  // what the baseline does, as shown in the table
    std::string reason;    // why the figure costs what it does beside its baseline
    std::string baselineRun() const { return name + "~baseline"; }
};

// In the order of registration.
const std::vector<Figure>& figures();
void addFigure(const std::string& name, const Measure& measure, const std::string& baseline,
               const Measure& measureBaseline, const std::string& reason);

// The per-iteration counters the table shows beside the times.
constexpr const char* writesCounter = "writes";
constexpr const char* bytesWrittenCounter = "bytes_written";

// The groups of figures.
void addFleetMessageFigures();
void addFrameReaderFigures();
void addUiMessageFigures();
void addSaveFigures();
void addEventLoopFigures();
// Removes what the save figures wrote.
void removeSaveFiles();
// Ends the daemon that the event-loop figures built, with its peers.
void stopInProcessDaemon();

} // namespace bench
