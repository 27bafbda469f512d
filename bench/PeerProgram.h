// The run of an outside program a benchmark measures itself against: started once per iteration with its
// output thrown away, each run's wall time (process start included) reported as the iteration's time.
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>
#include <chrono>
#include <string>

// Register the benchmark with UseManualTime(). A missing program, or an exit code above `highestExitCode`,
// ends it with an error.
inline void timePeerProgram(benchmark::State& state, const QString& name, const QStringList& arguments,
                            int highestExitCode = 0) {
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty()) {
        state.SkipWithError((name.toStdString() + " is not installed").c_str());
        return;
    }
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        const auto start = std::chrono::steady_clock::now();
        process.start(program, arguments);
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() > highestExitCode) {
            state.SkipWithError((name.toStdString() + " failed").c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
