#pragma once
// Instruction counts of a benchmark's own timed runs. Run a benchmark under
//   valgrind --tool=callgrind --instr-atstart=no --trace-children=no
// and only the code inside a CountedRun is counted, each run written out as a dump of its own
// named by its case (callgrind_annotate reads them); outside valgrind this does nothing. Counts,
// unlike times, do not move with the load of a shared machine: they show a change in our own
// process.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define MV_BENCH_HAS_CALLGRIND 1
#endif

#include <QByteArray>
#include <QString>

class CountedRun {
public:
    explicit CountedRun(const QString& label)
        : m_label(label.toUtf8())
    {
#ifdef MV_BENCH_HAS_CALLGRIND
        CALLGRIND_ZERO_STATS;
        CALLGRIND_START_INSTRUMENTATION;
#endif
    }
    ~CountedRun()
    {
#ifdef MV_BENCH_HAS_CALLGRIND
        CALLGRIND_STOP_INSTRUMENTATION;
        CALLGRIND_DUMP_STATS_AT(m_label.data());
#endif
    }
    CountedRun(const CountedRun&) = delete;
    CountedRun& operator=(const CountedRun&) = delete;

private:
    QByteArray m_label;
};
