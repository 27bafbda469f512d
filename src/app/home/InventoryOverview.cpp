#include "app/home/InventoryOverview.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace veldmark {

QString InventoryOverview::folderName(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? QStringLiteral("/") : name;
}

int InventoryOverview::folderColumnWidth(int width) {
    return static_cast<int>(std::lround(std::min(std::max(0.26 * width, 272.0), 320.0)));
}

int InventoryOverview::sideMargin(int width) {
    return width < 1000 ? 16 : 24;
}

bool InventoryOverview::compactMode(int height) {
    return height < 680;
}

int InventoryOverview::toolGridWidth(int width) {
    return std::min(width - folderColumnWidth(width) - 2 * sideMargin(width) - 1, 1050);
}

InventoryOverview::InventoryOverview(Actions actions, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions)) {}

InventoryOverview::~InventoryOverview() = default;

void InventoryOverview::setValues(const Values& values) {
    m_values = values;
}

} // namespace veldmark
