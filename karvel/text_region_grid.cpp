#include "karvel/text_region_grid.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "karvel/text_region.h"

namespace kvl {

namespace {

bool is_gridded(const TextRegion& r)
{
    return r.number != region_skip_marker && !r.columns.empty();
}

} // namespace

TextColumnGrid::TextColumnGrid(const TextRegionList& list) : regions(&list)
{
    building_ = !TextRegionList::directBuilding;
    size_t capacity = 5;
    for (const std::unique_ptr<TextRegion>& r : list.regions) { // bounded by the regions' columns and their nested regions
        if (!is_gridded(*r))
            continue;
        xMinAll = std::min(xMinAll, r->xMin);
        xMaxAll = std::max(xMaxAll, r->xMax);
        for (const std::unique_ptr<TextColumn>& c : r->columns) { // (and their nested regions)
            int widest = 1;
            for (const std::unique_ptr<TextRegion>& n : c->nested)
                widest = std::max(widest, n->columnCount());
            capacity += 2 * static_cast<size_t>(widest);
        }
    }
    positions.reserve(capacity);

    size_t work = 0, nextLook = 65536;
    for (const std::unique_ptr<TextRegion>& r : list.regions) { // as above; log(positions) for each interval
        if (!is_gridded(*r))
            continue;
        const size_t n = r->columns.size();
        for (size_t k = 0; k < n; ++k) {
            if (++work >= nextLook) {
                nextLook = work + 65536;
                list.stop.poll();
            }
            const TextColumn& c = *r->columns[k];
            if (c.nested.empty()) {
                addInterval(c.xMin, k + 1 < n ? r->columns[k + 1]->xMin : c.xMax);
                continue;
            }
            for (const std::unique_ptr<TextRegion>& nr : c.nested) { // the column's nested regions and their columns
                work += nr->columns.size();
                if (nr->columns.empty())
                    continue;
                const double first = nr->columns.front()->xMin;
                if (first - c.xMin > 10.0)
                    addInterval(c.xMin, first);
                const size_t m = nr->columns.size();
                for (size_t j = 0; j < m; ++j) { // the nested region's columns
                    const TextColumn& nc = *nr->columns[j];
                    addInterval(nc.xMin, j + 1 < m ? nr->columns[j + 1]->xMin : nc.xMax);
                }
                const double last = nr->columns.back()->xMax;
                if (c.xMax - last > 10.0)
                    addInterval(last, c.xMax);
            }
        }
    }
    if (inSet_) {
        positions.assign(placed_.begin(), placed_.end());
        placed_.clear();
        inSet_ = false;
    }
    building_ = false;
    if (count != 0)
        --count;
    ordered_ = true;
    for (int i = 1; ordered_ && i < count; ++i) // once, over the positions
        ordered_ = positions[static_cast<size_t>(i - 1)] < positions[static_cast<size_t>(i)];
}

void TextColumnGrid::addInterval(double a, double b)
{
    if (!(a <= b))
        return;
    // c: the smallest integer from 1 with b - a >= 9 / c; an interval of no width takes
    // the finest step.
    const double width = b - a;
    double c = 1.0;
    if (width < 9.0) {
        c = width > 0 ? std::ceil(9.0 / width) : 10000.0;
        if (c > 10000.0)
            c = 10000.0;
        while (c < 10000.0 && width < 9.0 / c) // a step or two past ceil(9 / width)
            c += 1.0;
    }
    const double d = 10.0 / c;
    ordered_ = false;
    if (count == 0) {
        positions.clear();
        positions.push_back(xMinAll);
        if (a - xMinAll > 10.0)
            positions.push_back(a);
        positions.push_back(b);
        count = static_cast<int>(positions.size());
        bool increasing = building_;
        for (size_t i = 1; increasing && i < positions.size(); ++i) // three positions at most
            increasing = positions[i - 1] < positions[i];
        if (increasing) {
            placed_.insert(positions.begin(), positions.end());
            inSet_ = true;
        }
        return;
    }
    if (inSet_) {
        placeInSet(a, d);
        placeInSet(b, d);
        count = static_cast<int>(placed_.size());
        return;
    }
    place(a, d);
    place(b, d);
}

void TextColumnGrid::placeInSet(double v, double d)
{
    // As place: j is the first position above v (none above a number that is no number:
    // it is then placed nowhere, as there).
    if (std::isnan(v))
        return;
    const auto above = placed_.upper_bound(v);
    if (above == placed_.end()) {
        const double last = *placed_.rbegin();
        if (v > last + d) {
            placed_.insert(placed_.end(), v);
        } else if (v > last) {
            placed_.erase(std::prev(placed_.end()));
            placed_.insert(placed_.end(), v);
        }
        return;
    }
    const bool afterPrevious = above == placed_.begin() || v > *std::prev(above) + d;
    if (afterPrevious && *above > v + d)
        placed_.insert(above, v);
}

void TextColumnGrid::place(double v, double d)
{
    int j = 0;
    while (j < count && positions[static_cast<size_t>(j)] <= v) // the direct way (and intervals added by hand)
        ++j;
    if (j == count) {
        const double last = positions[static_cast<size_t>(count - 1)];
        if (v > last + d) {
            positions.resize(static_cast<size_t>(count));
            positions.push_back(v);
            ++count;
        } else if (v > last) {
            positions[static_cast<size_t>(count - 1)] = v;
        }
        return;
    }
    const bool afterPrevious = j == 0 || v > positions[static_cast<size_t>(j - 1)] + d;
    if (afterPrevious && positions[static_cast<size_t>(j)] > v + d) {
        positions.resize(static_cast<size_t>(count));
        positions.insert(positions.begin() + j, v);
        ++count;
    }
}

int TextColumnGrid::countBelow(double limit) const
{
    if (ordered_ && !TextRegionList::directBuilding) {
        // The positions below limit are the first ones: log(positions) steps.
        const auto end = positions.begin() + count;
        return static_cast<int>(std::lower_bound(positions.begin(), end, limit) - positions.begin());
    }
    int n = 0;
    while (n < count && positions[static_cast<size_t>(n)] < limit) // the direct way: every position below limit
        ++n;
    return n;
}

} // namespace kvl
