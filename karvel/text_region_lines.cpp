#include "karvel/text_region_lines.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "karvel/text_line.h"

namespace kvl {

namespace {

// Lines under one leaf of the tree at most.
constexpr uint32_t leafSize = 16;
const double largest = std::ldexp(1.0, 500);

} // namespace

bool ordinary_extent(double a, double b)
{
    return std::fabs(a) <= largest && std::fabs(b) <= largest;
}

x_extent extent_of(double a, double b)
{
    const double lo = std::min(a, b), hi = std::max(a, b);
    return {lo, hi, hi - lo};
}

line_extents::line_extents(const std::vector<TextLine*>& lines, region_work& work)
    : lines_(lines), work_(work), odd_(lines.size(), false)
{
    for (size_t j = 0; j < lines.size(); ++j) // each line once
        if (!ordinary_extent(lines[j]->xMin, lines[j]->xMax)) {
            odd_[j] = true;
            oddLines_.push_back(j);
        }
}

x_extent line_extents::extent(size_t j) const
{
    return extent_of(lines_[j]->xMin, lines_[j]->xMax);
}

void line_extents::build()
{
    ids_.reserve(lines_.size() - oddLines_.size());
    for (size_t j = 0; j < lines_.size(); ++j) // each line once
        if (!odd_[j])
            ids_.push_back(static_cast<uint32_t>(j));
    nodes_.reserve(2 * (ids_.size() / leafSize + 1));
    if (ids_.empty()) {
        nodes_.push_back(node{0, 0, 0, 0, 0, bounds{0, 0, 0}});
        return;
    }
    buildNode(0, static_cast<uint32_t>(ids_.size()));
}

uint32_t line_extents::buildNode(uint32_t begin, uint32_t end)
{
    const uint32_t index = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back(node{});
    node n{begin, end, 0, ids_[begin], ids_[begin], bounds{0, 0, 0}};
    const double inf = std::numeric_limits<double>::infinity();
    n.box = bounds{inf, -inf, inf};
    double loMax = -inf, lengths = 0;
    for (uint32_t k = begin; k < end; ++k) { // each line once on each level: lines x log(lines)
        const uint32_t p = ids_[k];
        const x_extent e = extent(p);
        n.posMin = std::min(n.posMin, p);
        n.posMax = std::max(n.posMax, p);
        n.box.loMin = std::min(n.box.loMin, e.lo);
        loMax = std::max(loMax, e.lo);
        n.box.hiMax = std::max(n.box.hiMax, e.hi);
        n.box.lenMin = std::min(n.box.lenMin, e.len);
        lengths += e.len;
    }
    work_.spend(end - begin);
    if (end - begin > leafSize) {
        // Split in halves by left end while the lines lie apart across the page by more
        // than twice their mean length (a part then holds lines of a few places only, so
        // that a search passes the others over), else by position.
        const uint32_t mid = begin + (end - begin) / 2;
        uint32_t* ids = ids_.data();
        if (loMax - n.box.loMin > 2 * lengths / (end - begin)) {
            std::nth_element(ids + begin, ids + mid, ids + end, [&](uint32_t x, uint32_t y) {
                const double lx = extent(x).lo, ly = extent(y).lo;
                return lx < ly || (lx == ly && x < y);
            });
        } else {
            std::nth_element(ids + begin, ids + mid, ids + end);
        }
        buildNode(begin, mid);
        n.right = buildNode(mid, end);
    }
    nodes_[index] = n;
    return index;
}

} // namespace kvl
