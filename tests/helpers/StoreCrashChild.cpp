// A child for the store crash tests: saves the two states of StoreCrashStates.h in turn into an existing
// store, for ever, printing "b" before each save begins, until it is killed; with "history", the states that
// differ in their history alone.
//
//   store_crash_child <database> [history]
#include "StoreCrashStates.h"

#include "engine/store/InventoryStore.h"

#include <cstdio>
#include <string_view>
#include <unistd.h>

int main(int argc, char** argv) {
    const bool historyAlone = argc == 3 && std::string_view(argv[2]) == "history";
    if (argc != 2 && !historyAlone) {
        std::fprintf(stderr, "usage: store_crash_child <database> [history]\n");
        return 2;
    }
    try {
        veldmark::InventoryStore store(QString::fromLocal8Bit(argv[1]));
        store.sources();
        const veldmark::InventorySource states[] = {veldmark::crash::state(0, historyAlone),
                                                    veldmark::crash::state(1, historyAlone)};
        for (int round = 1;; ++round) {
            (void)!::write(STDOUT_FILENO, "b\n", 2);
            store.save(states[round % 2]);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
