// A console reporter that keeps each benchmark's time per iteration, so that a program can print the ratio
// of its own figure to its baseline after the table.
#pragma once

#include <QMap>
#include <QString>

#include <benchmark/benchmark.h>
#include <iostream>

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
    void printRatio(const char* label, const char* what, const char* ours, const char* baseline) const {
        const double a = m_times.value(QString::fromUtf8(ours));
        const double b = m_times.value(QString::fromUtf8(baseline));
        if (a > 0 && b > 0) {
            std::cout << label << ": " << what << " = " << a / b << "x\n";
        }
    }

private:
    QMap<QString, double> m_times;
};
