/*
 * Keeps columns in a treap indexed by column number, ordered by left end with ties broken by
 * number, where each node also holds the largest hi and hiLess of its subtree. place and remove
 * rebuild the order through split and merge, which call update on each node they touch so those
 * maxima stay right. before and after each walk one root-to-leaf path, and every step is charged
 * to the shared region_work.
 */
#include "karvel/text_region_columns.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvl {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

} // namespace

// A node's maxima are built from its children's, so children must be updated before parents; split
// and merge do this on their way back up.
void column_tree::update(int t)
{
    node& n = nodes_[t];
    n.maxHi = n.e.hi;
    n.maxHiLess = n.hiLess;
    for (const int c : {n.left, n.right})
        if (c >= 0) {
            n.maxHi = std::max(n.maxHi, nodes_[c].maxHi);
            n.maxHiLess = std::max(n.maxHiLess, nodes_[c].maxHiLess);
        }
}

void column_tree::split(int t, int k, bool inclusive, int& l, int& r)
{
    if (t < 0) {
        l = r = -1;
        return;
    }
    work_.spend(1);
    // Inclusive sends k itself to the left part as well; otherwise only nodes strictly before k go
    // left.
    const bool goesLeft = inclusive ? !less(k, t) : less(t, k);
    if (goesLeft) {
        split(nodes_[t].right, k, inclusive, nodes_[t].right, r);
        l = t;
    } else {
        split(nodes_[t].left, k, inclusive, l, nodes_[t].left);
        r = t;
    }
    update(t);
}

int column_tree::merge(int l, int r)
{
    if (l < 0 || r < 0)
        return l < 0 ? r : l;
    work_.spend(1);
    // The higher priority becomes the root, which keeps the heap order; every node of l must come
    // before every node of r.
    if (nodes_[l].priority > nodes_[r].priority) {
        nodes_[l].right = merge(nodes_[l].right, r);
        update(l);
        return l;
    }
    nodes_[r].left = merge(l, nodes_[r].left);
    update(r);
    return r;
}

void column_tree::place(int k, const x_extent& e)
{
    if (k >= static_cast<int>(nodes_.size()))
        nodes_.resize(static_cast<size_t>(k) + 1);
    if (nodes_[k].in)
        remove(k);
    node& n = nodes_[k];
    n.e = e;
    // Raised by far more than its rounding, so that it never falls below the exact value.
    n.hiLess = e.hi - part * e.len + 1e-12 * (std::fabs(e.hi) + e.len);
    n.left = n.right = -1;
    // An xorshift step draws a pseudo-random priority, which keeps the depth about log(columns).
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    n.priority = seed_;
    n.in = true;
    update(k);
    int l = -1, r = -1;
    // k is out of the tree here, so merging the part before it, k, and the rest puts k in its
    // place.
    split(root_, k, false, l, r);
    root_ = merge(merge(l, k), r);
}

void column_tree::remove(int k)
{
    if (!holds(k))
        return;
    int l = -1, mr = -1, m = -1, r = -1;
    split(root_, k, false, l, mr);
    // mr starts at k, so this split cuts off k alone.
    split(mr, k, true, m, r);
    root_ = merge(l, r);
    nodes_[k].in = false;
}

void column_tree::before(int k, double& hiMax, double& hiLessMax) const
{
    hiMax = hiLessMax = -inf;
    for (int t = root_; t >= 0;) { // the tree's depth, about log(columns)
        work_.spend(1);
        const node& n = nodes_[t];
        // When t comes before k, its whole left subtree does too, so that subtree's maxima count
        // in full and the walk goes right.
        if (less(t, k)) {
            hiMax = std::max(hiMax, n.e.hi);
            hiLessMax = std::max(hiLessMax, n.hiLess);
            if (n.left >= 0) {
                hiMax = std::max(hiMax, nodes_[n.left].maxHi);
                hiLessMax = std::max(hiLessMax, nodes_[n.left].maxHiLess);
            }
            t = n.right;
        } else {
            t = n.left;
        }
    }
}

int column_tree::after(int k) const
{
    int found = -1;
    for (int t = root_; t >= 0;) { // the tree's depth
        work_.spend(1);
        // The last node found after k on the way down is the least one after it.
        if (less(k, t)) {
            found = t;
            t = nodes_[t].left;
        } else {
            t = nodes_[t].right;
        }
    }
    return found;
}

} // namespace kvl
