// A child for the managed-edit crash tests: applies or reverts one stored edit and ends itself with _exit just
// before a chosen system call, as a crash or a forced quit would.
//
//   shell_edit_crash_child apply|revert <edit.json> <step> <trash data folder>
//
// <step> counts every system call of the edit from 1, a move to the Trash as one; 0 never stops.
#include "EndingSystem.h"
#include "engine/core/Json.h"
#include "engine/shellenv/ManagedVariable.h"
#include "platform/FreedesktopTrash.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace {

using veldmark::test::Steps;
using EndingSystem = veldmark::test::EndingSystem<veldmark::ManagedEditSystem>;

class EndingTrash : public veldmark::FileScanner::Trash {
public:
    EndingTrash(Steps& steps, const QString& dataHome) : m_steps(steps), m_trash(dataHome) {}
    std::optional<QString> trashItem(const veldmark::FileScanner::HeldFile& file) override {
        m_steps.step();
        return m_trash.trashItem(file);
    }

private:
    Steps& m_steps;
    veldmark::FreedesktopTrash m_trash;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s apply|revert <edit.json> <step> <trash data folder>\n", argv[0]);
        return 2;
    }
    try {
        QFile file(QString::fromLocal8Bit(argv[2]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[2]);
            return 3;
        }
        const veldmark::ManagedVariableEdit edit =
            veldmark::managedVariableEditFromJson(veldmark::Json::parseObject(file.readAll()));
        Steps steps(std::strtol(argv[3], nullptr, 10));
        EndingSystem system(steps);
        if (QByteArray(argv[1]) == "apply") {
            edit.apply(system);
        } else {
            EndingTrash trash(steps, QString::fromLocal8Bit(argv[4]));
            edit.revert(trash, system);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
