// What the lines of a band overlap among the columns of a region being built, kept from
// line to line as the columns change:
// - for each column, its first two lines from the band's start that meet it (overlap ratio
//   not below 0.01), found so far up to a point (testB);
// - for each column, the lines that may overlap it and a column before it in the order of
//   left ends by more than 0.01 (testA's corners), found so far up to a point; those found
//   to overlap fewer than two columns are kept aside until a column that may meet them
//   changes.
// A column's records are started again whenever its extent changes, so that nothing kept
// depends on an extent that no longer holds; records of the other columns stay. A search
// goes only where the line index (line_extents) or the column order (column_tree) cannot
// rule a line out, and every line it stops at is compared exactly as the direct walks do.
// The line asked about (i) never goes back.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "karvel/text_line.h"
#include "karvel/text_region.h"
#include "karvel/text_region_columns.h"
#include "karvel/text_region_lines.h"

namespace kvl {

class region_overlaps {
public:
    region_overlaps(const TextRegion& region, const std::vector<TextLine*>& lines, line_extents& extents,
                    region_work& work);

    // Column k of the region changed its extent (columns added are taken in by themselves).
    // i: the line being placed.
    void columnChanged(int k, size_t i);

    // The first column (or only the column `only`, when not -1) that two lines of [i, b)
    // meet; its first two such lines go into hits. -1 when there is none.
    int firstMet(size_t i, size_t b, int only, size_t hits[2]);
    // Whether a line of [i, b) overlaps two or more of the region's columns by more than 0.01.
    bool spread(size_t i, size_t b);

    // Calls f(k) for every column whose extent may meet the line's (by any overlap measure,
    // point rules included), and perhaps others; all columns for a line whose extent is not
    // an ordinary one.
    template <class F>
    void meeting(const TextLine* line, F f)
    {
        meeting(line->xMin, line->xMax, f);
    }
    // The same for the extent [a, b] (or [b, a]).
    template <class F>
    void meeting(double a, double b, F f);
    // Calls f(k) for every column whose extent in order has lo <= a and hi >= b (which every
    // column with xMin <= a and b <= xMax has), and perhaps others.
    template <class F>
    void covering(double a, double b, F f);

private:
    struct column_state {
        bool odd = false; // its extent is not an ordinary one: looked at line by line
        bool seen = false; // xMin and xMax hold the extent the records are for
        double xMin = 0, xMax = 0;
        // testB: the lines from `from` on that meet the column are found[0, count) up to
        // `frontier` (the second one when there are two).
        size_t from = 0, frontier = 0, found[2] = {0, 0};
        int count = 0;
        // testA: the lines of [cornerFrom, cornerFrontier) that may overlap the column and
        // one before it (candidates), for the corner's extents below, are known to overlap
        // fewer than two columns (settled, each kept in `settled_`), except those in `dirty`,
        // to be asked again (a column that may meet them changed since).
        size_t cornerFrom = 0, cornerFrontier = 0;
        std::vector<uint32_t> dirty;
        std::vector<std::pair<int, uint32_t>> slots; // settled: slot and its generation
        x_extent extent{0, 0, 0};
        double beforeHi = 0, beforeHiLess = 0; // column_tree::before at the last start
    };
    // Minimum of keys over the columns, for the first column with a key below a bound.
    class key_tree {
    public:
        void set(size_t k, size_t key);
        // The first column with a key below bound; -1 when none.
        long first(size_t bound) const;
        // Every column with a key below bound.
        void below(size_t bound, std::vector<int>& out) const;

    private:
        void below(size_t node, size_t bound, std::vector<int>& out) const;
        std::vector<size_t> tree_; // leaves from tree_.size() / 2
    };

    void sync(size_t i);
    bool meets(size_t j, int k) const;
    bool overlaps(size_t j, int k) const;
    // Whether line j overlaps two or more columns by more than 0.01.
    bool spreads(size_t j);
    size_t meetKey(const column_state& s) const { return s.count == 2 ? s.found[1] : s.frontier; }
    size_t cornerKey(const column_state& s) const
    {
        size_t key = s.cornerFrontier;
        for (const uint32_t p : s.dirty)
            key = std::min<size_t>(key, p);
        return key;
    }
    // The first line of [a, b) that meets column k; b when none.
    size_t nextMeeting(int k, size_t a, size_t b);
    // The first line of [a, b) that may overlap column k and a column before it; b when none.
    size_t nextCandidate(int k, size_t a, size_t b);
    void restartCorner(int k, size_t i);
    bool processCorner(int k, size_t i, size_t b);
    // Candidate p of corner k overlaps fewer than two columns: kept until a column that may
    // meet it changes.
    void settle(size_t p, int k);
    void release(int slot);
    // Candidates settled that may meet the extent e are to be asked again.
    void unsettle(const x_extent& e);
    bool spreadDirect(size_t i, size_t b);

    const TextRegion& region_;
    const std::vector<TextLine*>& lines_;
    line_extents& extents_;
    region_work& work_;
    column_tree order_;
    std::vector<column_state> columns_;
    std::vector<int> oddColumns_;
    key_tree meetKeys_, cornerKeys_;
    // Settled candidates by their extents (slot numbers in the column order's place).
    struct settled_candidate {
        uint32_t line = 0;
        int corner = -1; // -1: the slot is free
        uint32_t generation = 0;
    };
    column_tree settled_;
    std::vector<settled_candidate> slots_;
    std::vector<int> freeSlots_;
    std::vector<int> scratch_;
    size_t i_ = 0;
};

template <class F>
void region_overlaps::meeting(double a, double b, F f)
{
    sync(i_);
    if (!ordinary_extent(a, b)) {
        for (int k = 0; k < static_cast<int>(columns_.size()); ++k)
            if (!f(k))
                return;
        return;
    }
    const x_extent e = extent_of(a, b);
    bool go = true;
    order_.covering(e.hi, e.lo, [&](int k) { return go = f(k); });
    for (size_t n = 0; go && n < oddColumns_.size(); ++n)
        go = f(oddColumns_[n]);
}

template <class F>
void region_overlaps::covering(double a, double b, F f)
{
    sync(i_);
    if (!ordinary_extent(a, b)) {
        for (int k = 0; k < static_cast<int>(columns_.size()); ++k)
            if (!f(k))
                return;
        return;
    }
    bool go = true;
    order_.covering(a, b, [&](int k) { return go = f(k); });
    for (size_t n = 0; go && n < oddColumns_.size(); ++n)
        go = f(oddColumns_[n]);
}

} // namespace kvl
