// The in-process benchmarks. Prints the rows of the figures table; the usual
// Google Benchmark options apply (--benchmark_filter, --benchmark_repetitions,
// --benchmark_out for the full JSON record).

#include "bench/baseline_table.h"
#include "bench/figures.h"

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::addFleetMessageFigures();
    bench::addFrameReaderFigures();
    bench::addUiMessageFigures();
    bench::addSaveFigures();
    bench::addEventLoopFigures();
    bench::BaselineTable table;
    benchmark::RunSpecifiedBenchmarks(&table);
    bench::removeSaveFiles();
    bench::stopInProcessDaemon();
    benchmark::Shutdown();
    return 0;
}
