// The columns of a region being built, in the order of their left ends (extents in order),
// with the largest right ends below each node of the tree (a treap), so that the columns
// whose extents meet or cover an interval, and the largest right end of the columns before
// one, are found in about log(columns) steps.
#pragma once

#include <cstdint>
#include <vector>

#include "karvel/text_region_lines.h"

namespace kvl {

class column_tree {
public:
    // The part of a column's length by which hiLess falls short of its right end: a line
    // overlaps a column by more than 0.01 of the shorter of the two only when the column
    // reaches past the line's left end by about that part of one of them.
    static constexpr double part = 0.009998;

    explicit column_tree(region_work& work) : work_(work) {}

    // Puts column k into the order with the extent e (an ordinary one), or moves it there.
    void place(int k, const x_extent& e);
    // Takes column k out of the order.
    void remove(int k);
    bool holds(int k) const { return k < static_cast<int>(nodes_.size()) && nodes_[k].in; }
    x_extent extent(int k) const { return nodes_[k].e; }

    // Calls f(k) for each column with lo <= a and hi >= b (so a = x.hi, b = x.lo gives the
    // columns that meet the extent x, a = x.lo, b = x.hi those that cover it), until f
    // returns false.
    template <class F>
    void covering(double a, double b, F f) const
    {
        visit(root_, a, b, f);
    }
    // The largest right end, and the largest right end less part x length, of the columns
    // before column k in the order (-inf when there are none).
    void before(int k, double& hiMax, double& hiLessMax) const;
    // The column after column k in the order, -1 when there is none.
    int after(int k) const;

private:
    struct node {
        x_extent e{0, 0, 0};
        double hiLess = 0;
        double maxHi = 0, maxHiLess = 0; // of the subtree
        uint32_t priority = 0;
        int left = -1, right = -1;
        bool in = false;
    };
    bool less(int a, int b) const
    {
        return nodes_[a].e.lo < nodes_[b].e.lo || (nodes_[a].e.lo == nodes_[b].e.lo && a < b);
    }
    void update(int t);
    // Splits t into the nodes before k (or k itself too, when inclusive) and the others.
    void split(int t, int k, bool inclusive, int& l, int& r);
    int merge(int l, int r);
    template <class F>
    bool visit(int t, double a, double b, F& f) const
    {
        if (t < 0 || nodes_[t].maxHi < b)
            return true;
        work_.spend(1);
        const node& n = nodes_[t];
        if (!visit(n.left, a, b, f))
            return false;
        if (n.e.lo > a)
            return true;
        if (n.e.hi >= b && !f(t))
            return false;
        return visit(n.right, a, b, f);
    }

    region_work& work_;
    std::vector<node> nodes_;
    int root_ = -1;
    uint32_t seed_ = 0x9e3779b9u;
};

} // namespace kvl
