/*
 * A uniform grid over a fixed box that files integer items under each cell their box overlaps, and
 * answers a query box with the sorted, distinct items from the cells it overlaps. Insert and
 * collect both map coordinates through cellOf, so a stored box and a query box that overlap always
 * share at least one cell. Items with non-finite boxes, or any item when the grid has no columns,
 * go to a list that every query returns.
 */
#include "environment/growing_grid.hpp"

#include <algorithm>
#include <cmath>

namespace vostrel {

namespace {

// Monotone in v, clamped to the grid: overlapping boxes keep sharing a cell.
int cellOf(double v, double origin, double perCell, int count) {
    const double c = (v - origin) * perCell;
    // The negated test also sends NaN to cell zero.
    if (!(c > 0.0)) return 0;
    if (c >= static_cast<double>(count - 1)) return count - 1;
    return static_cast<int>(c);
}

}  // namespace

GrowingGrid::GrowingGrid(const Box& bounds, double cellSize, int maxCellsPerAxis)
    : bounds_(bounds) {
    const double width = bounds.maxX - bounds.minX;
    const double height = bounds.maxY - bounds.minY;
    // Bad bounds skip sizing, so cells_ stays empty.
    if (!bounds.finite() || !(width >= 0.0) || !(height >= 0.0)) return;
    const int most = std::max(maxCellsPerAxis, 1);
    // Enlarging the cell caps each axis at most cells: width 100, cellSize 1, most 10 gives size
    // 10, and columns becomes min(10, 11), which is 10.
    double size = std::max(cellSize, std::max(width, height) / most);
    if (!(size > 0.0)) size = 1.0;
    perCell_ = 1.0 / size;
    columns_ = std::min(most, static_cast<int>(width / size) + 1);
    rows_ = std::min(most, static_cast<int>(height / size) + 1);
    cells_.resize(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_));
}

int GrowingGrid::column(double x) const {
    return cellOf(x, bounds_.minX, perCell_, columns_);
}
int GrowingGrid::row(double y) const {
    return cellOf(y, bounds_.minY, perCell_, rows_);
}

void GrowingGrid::insert(int item, const Box& box) {
    if (columns_ == 0 || !box.finite()) {
        everywhere_.push_back(item);
        return;
    }
    for (int y = row(box.minY); y <= row(box.maxY); ++y)
        for (int x = column(box.minX); x <= column(box.maxX); ++x) {
            std::vector<int>& cell = cells_[static_cast<std::size_t>(y) * columns_ + x];
            // An item filed again under a smaller box is mostly the cell's last one already.
            if (cell.empty() || cell.back() != item) cell.push_back(item);
        }
}

void GrowingGrid::collect(const Box& query, std::vector<int>& out) const {
    out.assign(everywhere_.begin(), everywhere_.end());
    if (columns_ > 0) {
        for (int y = row(query.minY); y <= row(query.maxY); ++y)
            for (int x = column(query.minX); x <= column(query.maxX); ++x) {
                const std::vector<int>& cell = cells_[static_cast<std::size_t>(y) * columns_ + x];
                out.insert(out.end(), cell.begin(), cell.end());
            }
    }
    // One cell's items are mostly in filing order already, which is ascending.
    if (!std::is_sorted(out.begin(), out.end())) std::sort(out.begin(), out.end());
    // An item spanning several cells appears once per cell; sorting makes those copies adjacent.
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace vostrel
