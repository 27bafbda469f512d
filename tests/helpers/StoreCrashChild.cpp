// A child for the store crash tests: saves the two states of StoreCrashStates.h in turn into an existing
// store, for ever, printing "b" before each save begins, until it is killed.
//
//   store_crash_child <database>
#include "StoreCrashStates.h"

#include "engine/store/InventoryStore.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: store_crash_child <database>\n");
        return 2;
    }
    try {
        veldmark::InventoryStore store(QString::fromLocal8Bit(argv[1]));
        store.sources();
        const veldmark::InventorySource states[] = {veldmark::crash::state(0), veldmark::crash::state(1)};
        for (int round = 1;; ++round) {
            (void)!::write(STDOUT_FILENO, "b\n", 2);
            store.save(states[round % 2]);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
