// The horizontal extents of the page's lines as the region builder walks them: a k-d tree
// over the lines' positions in reading order and their left ends (split by left end while
// the lines lie apart across the page, then by position), so that the first line of a
// stretch of positions whose extent may meet an interval is found by looking into the few
// parts of the tree where such a line can lie, however the stretch's lines lie across the
// page (piles side by side, rows of columns, piles whose base lines interleave).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "karvel/text_region_work.h"

namespace kvl {

class TextLine;

// An extent in order (lo <= hi) and its length, as the overlap measures take them.
struct x_extent {
    double lo, hi, len;
};

// Whether [a, b] is an extent the indexes hold: both ends numbers of magnitude at most
// 2^500, so that no difference of two of them, nor a length, overflows.
bool ordinary_extent(double a, double b);
// [a, b] in order (for an ordinary extent).
x_extent extent_of(double a, double b);

class line_extents {
public:
    // Bounds of the lines below a node: least left end, largest right end, least length.
    struct bounds {
        double loMin, hiMax, lenMin;
    };

    line_extents(const std::vector<TextLine*>& lines, region_work& work);

    bool ordinary(size_t j) const { return !odd_[j]; }
    x_extent extent(size_t j) const;
    // Positions of the lines that are not ordinary, in order.
    const std::vector<size_t>& oddLines() const { return oddLines_; }

    // The first position p in [a, b) of an ordinary line for which lineTest(p, extent)
    // holds, b when there is none. The tree is looked into only where nodeTest(bounds)
    // holds, which it must wherever lineTest holds for a line below.
    template <class NodeTest, class LineTest>
    size_t first(size_t a, size_t b, NodeTest nodeTest, LineTest lineTest);

private:
    struct node {
        uint32_t begin, end; // lines ids_[begin, end)
        uint32_t right;      // index of the right child (the left one follows the node); 0: leaf
        uint32_t posMin, posMax;
        bounds box;
    };
    void build();
    uint32_t buildNode(uint32_t begin, uint32_t end);

    const std::vector<TextLine*>& lines_;
    region_work& work_;
    std::vector<bool> odd_;
    std::vector<size_t> oddLines_;
    std::vector<uint32_t> ids_;
    std::vector<node> nodes_;
};

template <class NodeTest, class LineTest>
size_t line_extents::first(size_t a, size_t b, NodeTest nodeTest, LineTest lineTest)
{
    if (a >= b)
        return b;
    if (nodes_.empty())
        build();
    if (ids_.empty())
        return b;
    size_t best = b;
    // Nodes still to look into; the one of smaller positions is looked into first.
    uint32_t stack[128];
    int top = 0;
    stack[top++] = 0;
    size_t steps = 0;
    // The nodes looked into: those whose lines may hold the answer (few where the tree
    // separates the lines that can from those that cannot) and those on the way to them.
    while (top > 0) {
        const node& n = nodes_[stack[--top]];
        ++steps;
        if (n.posMax < a || n.posMin >= best || !nodeTest(n.box))
            continue;
        if (n.right == 0) {
            for (uint32_t k = n.begin; k < n.end; ++k) { // at most leafSize
                const size_t p = ids_[k];
                if (p >= a && p < best && lineTest(p, extent(p)))
                    best = p;
            }
            steps += n.end - n.begin;
            continue;
        }
        const uint32_t left = static_cast<uint32_t>(&n - nodes_.data()) + 1, right = n.right;
        if (nodes_[left].posMin <= nodes_[right].posMin) {
            stack[top++] = right;
            stack[top++] = left;
        } else {
            stack[top++] = left;
            stack[top++] = right;
        }
    }
    work_.spend(steps);
    return best;
}

} // namespace kvl
