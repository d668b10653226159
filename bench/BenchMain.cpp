// The benchmark program's entry: every benchmark runs five times and reports the aggregates of
// its runs (mean, median, standard deviation, coefficient of variation) in place of each run, so
// a figure read from the "_median" rows is steady on a busy machine. Flags given on the command
// line come after these defaults and win (e.g. --benchmark_repetitions=1 for a quick look, or
// --benchmark_report_aggregates_only=false to see every run).
//
// Threading: the program's main thread.
#include <benchmark/benchmark.h>

#include <vector>

int main(int argc, char** argv) {
    static char repetitions[] = "--benchmark_repetitions=5";
    static char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
    std::vector<char*> args;
    args.reserve(static_cast<size_t>(argc) + 3);
    args.push_back(argv[0]);
    args.push_back(repetitions);
    args.push_back(aggregatesOnly);
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
