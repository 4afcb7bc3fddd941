#pragma once

#include "ShortForm.h"

#include <benchmark/benchmark.h>
#include <vector>

// The cases on Google Benchmark: a case whose check fails shows its error in its line and ends the program with 1.
class FailureCountingReporter : public benchmark::ConsoleReporter {
public:
    bool Failed = false;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            Failed = Failed || run.error_occurred;
        ConsoleReporter::ReportRuns(runs);
    }
};

// Takes "--short" and Google Benchmark's switches out of the arguments; the short form runs each case once.
inline bool InitBenchmarks(int &argc, char **argv) {
    const bool shortForm = TakeShortSwitch(argc, argv);
    static std::vector<char *> args;
    args.assign(argv, argv + argc);
    static char once[] = "--benchmark_min_time=0.000001";
    if (shortForm)
        args.insert(args.begin() + 1, once);
    args.push_back(nullptr);
    int count = int(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    for (int i = 0; i <= count; ++i)
        argv[i] = args[size_t(i)];
    argc = count;
    return shortForm;
}

inline int RunBenchmarks() {
    FailureCountingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.Failed ? 1 : 0;
}
