// Built like a program outside this project: plain -Wall, none of our own flags. It must compile and link
// against the engine without inheriting -Werror or the QT_NO_CAST_* definitions.
#include "engine/inventory/FileScanner.h"

#include <QString>

#ifdef QT_NO_CAST_FROM_ASCII
#error "the engine passed on QT_NO_CAST_FROM_ASCII"
#endif

int main() {
    int unusedWithoutWerror; // a -Wall warning, which must not become an error here
    const QString name = "Bundle.app"; // an implicit ASCII cast, refused under our own flags
    return veldmark::FileScanner::isPackageName(name) ? 0 : 1;
}
