#pragma once

#include <QHashFunctions>
#include <compare>

namespace ui {

// A row of a table: its section and its row inside the section, ordered section first.
struct IndexPath {
    int section { 0 };
    int row { 0 };

    static constexpr IndexPath forRow(int row, int section) { return IndexPath { section, row }; }

    bool operator==(const IndexPath&) const = default;
    auto operator<=>(const IndexPath&) const = default;
};

inline size_t qHash(const IndexPath& path, size_t seed = 0)
{
    return qHashMulti(seed, path.section, path.row);
}

}
