// veldmark-extract: decodes one untrusted document for the program, in a process of its own.
#include "engine/documents/ExtractionChild.h"

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its configuration until exit on purpose; a sanitized child must not fail for it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}
#endif

int main(int argc, char** argv) {
    return veldmark::ExtractionChild::childMain(argc, argv);
}
