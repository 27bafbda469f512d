// Linked into every benchmark program: the extraction child is the one built beside the benchmarks, not
// one beside the benchmark's own executable, for the whole run.
#include "engine/core/ProcessRunner.h"

namespace {

const veldmark::ProcessRunner::ScopedProgram extractionChild(QStringLiteral("veldmark-extract"),
                                                            QStringLiteral(VELDMARK_EXTRACT_PROGRAM));

} // namespace
