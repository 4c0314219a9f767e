// The horizontal column boundaries of all regions of a page.
#pragma once

#include <set>
#include <vector>

namespace kvl {

class TextRegionList;

class TextColumnGrid {
public:
    explicit TextColumnGrid(const TextRegionList& list);

    // Adds the boundaries of the interval [a, b].
    void addInterval(double a, double b);
    // Number of positions p counted from the first while p < limit.
    int countBelow(double limit) const;

    std::vector<double> positions; // sorted; the first `count` are in use
    int count = 0;
    double xMinAll = 10000.0;
    double xMaxAll = 0.0;
    const TextRegionList* regions;

private:
    void place(double v, double d);
    void placeInSet(double v, double d);

    // While the grid is built, its positions are kept in a set (while they stand in
    // increasing order, as they do whenever the regions' extents are numbers), so that a
    // position is placed in about log(positions) steps instead of a walk and a shift of
    // the array.
    std::set<double> placed_;
    bool inSet_ = false;
    bool building_ = false;
    // The positions in use stand in increasing order (countBelow may then search them).
    bool ordered_ = false;
};

} // namespace kvl
