#include "karvel/text_region_edges.h"

#include <algorithm>
#include <cmath>

#include "karvel/text_line.h"
#include "karvel/text_region.h"

namespace kvl {

void column_edges::sorted_runs::add(double v)
{
    if (!std::isfinite(v))
        return; // never within 0.1 of anything
    runs_.push_back({v});
    // Runs more than double from the last to the first: a number is merged log(numbers) times.
    while (runs_.size() >= 2 && runs_[runs_.size() - 2].size() <= 2 * runs_.back().size()) {
        std::vector<double>& into = runs_[runs_.size() - 2];
        const std::vector<double>& last = runs_.back();
        const size_t middle = into.size();
        into.insert(into.end(), last.begin(), last.end());
        std::inplace_merge(into.begin(), into.begin() + static_cast<long>(middle), into.end());
        runs_.pop_back();
    }
}

bool column_edges::sorted_runs::near(double x) const
{
    // v - x grows with v: the numbers within 0.1 are a stretch from the first with
    // v - x >= -0.1 on.
    for (const std::vector<double>& run : runs_) { // log(numbers) runs, a search in each
        const auto it = std::partition_point(run.begin(), run.end(), [&](double v) { return v - x < -0.1; });
        if (it != run.end() && std::fabs(*it - x) <= 0.1)
            return true;
    }
    return false;
}

column_edges::column_edges(const TextRegion& region, region_work& work) : region_(region), work_(work)
{
    sync();
}

void column_edges::sync()
{
    const size_t known = kept_[0].size();
    for (size_t k = known; k < region_.columns.size(); ++k) { // each column and its lines once
        for (int side = 0; side < 2; ++side) {
            kept_[side].push_back(NAN);
            lineEnds_[side].emplace_back();
        }
        for (const TextLine* line : region_.columns[k]->lines)
            lineAdded(static_cast<int>(k), line);
        columnChanged(static_cast<int>(k));
    }
}

void column_edges::columnChanged(int k)
{
    if (static_cast<size_t>(k) >= kept_[0].size()) {
        sync();
        return;
    }
    if (k == 0)
        return; // the first column's ends are not compared
    const TextColumn& c = *region_.columns[static_cast<size_t>(k)];
    const double now[2] = {c.xMin, c.xMax};
    for (int side = 0; side < 2; ++side) {
        double& kept = kept_[side][static_cast<size_t>(k)];
        if (kept == now[side])
            continue;
        if (std::isfinite(kept))
            ends_[side].erase(ends_[side].find(kept));
        kept = now[side];
        if (std::isfinite(kept))
            ends_[side].insert(kept);
        work_.spend(1);
    }
}

void column_edges::lineAdded(int k, const TextLine* line)
{
    if (static_cast<size_t>(k) >= lineEnds_[0].size()) {
        sync(); // takes in the column with its lines
        return;
    }
    lineEnds_[0][static_cast<size_t>(k)].add(line->xMin);
    lineEnds_[1][static_cast<size_t>(k)].add(line->xMax);
    work_.spend(1);
}

bool column_edges::columnEndNear(double x, bool right)
{
    sync();
    work_.spend(1);
    const std::multiset<double, probe_less>& ends = ends_[right ? 1 : 0];
    // x - e falls as e grows: the ends within 0.1 are a stretch from the first with
    // x - e <= 0.1 on.
    const auto it = ends.lower_bound(probe{x});
    return it != ends.end() && std::fabs(x - *it) <= 0.1;
}

bool column_edges::lineEndNear(int k, double x, bool right)
{
    sync();
    work_.spend(1);
    return lineEnds_[right ? 1 : 0][static_cast<size_t>(k)].near(x);
}

} // namespace kvl
