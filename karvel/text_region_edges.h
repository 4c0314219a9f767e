// For the column-end test of a region of three or more columns: the left and right ends of
// the region's columns (all but the first) and of each column's lines, sorted, so that
// whether one of them lies within 0.1 of a line's end is found in about log steps instead
// of a walk over every column and its lines.
#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include "karvel/text_region_work.h"

namespace kvl {

class TextLine;
class TextRegion;

class column_edges {
public:
    // Taken from the region's columns and lines as they are now.
    column_edges(const TextRegion& region, region_work& work);

    // Column k changed its extent (columns added are taken in by themselves).
    void columnChanged(int k);
    // The line was added to column k.
    void lineAdded(int k, const TextLine* line);

    // Whether a column other than the first has its left (right: its right) end e with
    // |x - e| <= 0.1, compared as the direct walk does.
    bool columnEndNear(double x, bool right);
    // Whether a line of column k has its left (right) end e with |e - x| <= 0.1.
    bool lineEndNear(int k, double x, bool right);

private:
    // Numbers kept sorted in runs of sizes that at least double from the last run to the
    // first, so that adding one costs about log(size) and a search log^2(size).
    class sorted_runs {
    public:
        void add(double v);
        // Whether some number v has |v - x| <= 0.1 (computed as v - x).
        bool near(double x) const;

    private:
        std::vector<std::vector<double>> runs_;
    };
    struct probe {
        double x;
    };
    // Orders numbers, and a probe after the numbers e with x - e > 0.1.
    struct probe_less {
        using is_transparent = void;
        bool operator()(double a, double b) const { return a < b; }
        bool operator()(double e, const probe& p) const { return p.x - e > 0.1; }
        bool operator()(const probe& p, double e) const { return !(p.x - e > 0.1); }
    };

    void sync();

    const TextRegion& region_;
    region_work& work_;
    std::multiset<double, probe_less> ends_[2];
    std::vector<double> kept_[2]; // each column's ends as they are in ends_ (NaN: not in)
    std::vector<sorted_runs> lineEnds_[2];
};

} // namespace kvl
