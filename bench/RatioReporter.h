// The console report of a benchmark program that also remembers each run's time, so that the ratio of a
// measured operation to its baseline can be printed after the table.
#pragma once

#include <QMap>
#include <QString>

#include <benchmark/benchmark.h>
#include <iostream>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                m_times[QString::fromStdString(run.benchmark_name())] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Prints "<label>: <what> = <ours / baseline>x" when both ran.
    void printRatio(const char* label, const char* ours, const char* baseline, const char* what) const {
        const double a = m_times.value(QString::fromUtf8(ours));
        const double b = m_times.value(QString::fromUtf8(baseline));
        if (a > 0 && b > 0) {
            std::cout << label << ": " << what << " = " << a / b << "x\n";
        }
    }

    // The adjusted real time of a run by name; 0 when it did not run.
    double time(const char* name) const { return m_times.value(QString::fromUtf8(name)); }

private:
    QMap<QString, double> m_times;
};
