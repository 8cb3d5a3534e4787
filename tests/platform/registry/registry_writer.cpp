// Helper of the registry tests, started several times at once.
//   registry_writer FILE ID KEYS ROUNDS  writes KEYS keys of its own ROUNDS times over
//   registry_writer FILE hold            takes the lock, says "locked" and waits to be killed
#include "automation/registry.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv) {
    using automation::Registry;
    using automation::RegistryTree;
    if (argc == 3 && QString(argv[2]) == "hold") {
        Registry(argv[1]).update([](RegistryTree& tree) {
            tree.setValue("HKEY_CLASSES_ROOT\\Held", {}, "never written");
            std::puts("locked");
            std::fflush(stdout);
            for (;;)
                ::pause();
        });
        return 1;
    }
    if (argc != 5) {
        std::fprintf(stderr, "usage: registry_writer FILE ID KEYS ROUNDS | FILE hold\n");
        return 2;
    }
    Registry registry(argv[1]);
    const QString id = argv[2];
    const int keys = std::atoi(argv[3]), rounds = std::atoi(argv[4]);
    try {
        for (int round = 0; round < rounds; ++round) {
            for (int k = 0; k < keys; ++k) {
                const QString key = QString("HKEY_CLASSES_ROOT\\Writers\\W%1\\K%2").arg(id).arg(k);
                registry.update([&](RegistryTree& tree) {
                    tree.setValue(key, {}, QString::number(round));
                    // A key that comes and goes, so deletions interleave with the writes.
                    const QString scratch = "HKEY_CLASSES_ROOT\\Scratch\\" + id;
                    if (tree.keyExists(scratch))
                        tree.deleteTree(scratch);
                    else
                        tree.createKey(scratch);
                });
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "registry_writer %s: %s\n", argv[2], e.what());
        return 1;
    }
    return 0;
}
