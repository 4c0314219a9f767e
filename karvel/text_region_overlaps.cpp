#include "karvel/text_region_overlaps.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "karvel/text_region_band.h"

namespace kvl {

namespace {

constexpr size_t none = std::numeric_limits<size_t>::max();
// Lines looked at one by one before a search asks the line index.
constexpr size_t quickLines = 8;

// A line overlaps a column by more than 0.01 of the shorter of the two, or meets it (not
// below 0.01), only when the overlap, which is at most the column's right end less the
// line's left end and the line's right end less the column's left end, is at least this
// part of the shorter length: the margin to 0.01 is far above the rounding of both sides.
constexpr double share = 0.009999;

// Whether a line of extent x (or lines of the bounds below) may overlap the column c.
bool may_overlap(double loMin, double hiMax, double lenMin, const x_extent& c)
{
    const double least = share * std::min(lenMin, c.len);
    return hiMax - c.lo >= least && c.hi - loMin >= least;
}

// Whether such lines may overlap a column before the corner's column, given the largest
// right end (hi) and the largest raised right end less column_tree::part x length (hiLess)
// of the columns before it: by a column at least as long as the line, the first holds; by
// a shorter one, the second.
bool may_overlap_before(double loMin, double lenMin, double hi, double hiLess)
{
    return hi - loMin >= share * lenMin || hiLess >= loMin;
}

} // namespace

void region_overlaps::key_tree::set(size_t k, size_t key)
{
    size_t leaves = tree_.size() / 2;
    if (k >= leaves) {
        size_t grown = std::max<size_t>(leaves, 8);
        while (grown <= k) // log(columns)
            grown *= 2;
        std::vector<size_t> bigger(2 * grown, none);
        for (size_t j = 0; j < leaves; ++j) // when the columns double: a column's share is constant
            bigger[grown + j] = tree_[leaves + j];
        for (size_t node = grown; node-- > 1;)
            bigger[node] = std::min(bigger[2 * node], bigger[2 * node + 1]);
        tree_.swap(bigger);
        leaves = grown;
    }
    size_t node = leaves + k;
    tree_[node] = key;
    for (node /= 2; node >= 1; node /= 2) // log(columns)
        tree_[node] = std::min(tree_[2 * node], tree_[2 * node + 1]);
}

long region_overlaps::key_tree::first(size_t bound) const
{
    if (tree_.empty() || tree_[1] >= bound)
        return -1;
    const size_t leaves = tree_.size() / 2;
    size_t node = 1;
    while (node < leaves) // log(columns)
        node = tree_[2 * node] < bound ? 2 * node : 2 * node + 1;
    return static_cast<long>(node - leaves);
}

void region_overlaps::key_tree::below(size_t bound, std::vector<int>& out) const
{
    if (!tree_.empty())
        below(1, bound, out);
}

void region_overlaps::key_tree::below(size_t node, size_t bound, std::vector<int>& out) const
{
    if (tree_[node] >= bound)
        return;
    const size_t leaves = tree_.size() / 2;
    if (node >= leaves) {
        out.push_back(static_cast<int>(node - leaves));
        return;
    }
    below(2 * node, bound, out);
    below(2 * node + 1, bound, out);
}

region_overlaps::region_overlaps(const TextRegion& region, const std::vector<TextLine*>& lines,
                                 line_extents& extents, region_work& work)
    : region_(region), lines_(lines), extents_(extents), work_(work), order_(work), settled_(work)
{
}

void region_overlaps::sync(size_t i)
{
    i_ = i;
    while (columns_.size() < region_.columns.size()) { // each column once
        columns_.emplace_back();
        columnChanged(static_cast<int>(columns_.size() - 1), i);
    }
}

void region_overlaps::columnChanged(int k, size_t i)
{
    i_ = i;
    if (k >= static_cast<int>(columns_.size())) {
        sync(i);
        return;
    }
    const TextColumn& c = *region_.columns[static_cast<size_t>(k)];
    column_state& s = columns_[static_cast<size_t>(k)];
    // What a line meets or overlaps depends on the two extents only.
    if (s.seen && same_bits(s.xMin, c.xMin) && same_bits(s.xMax, c.xMax))
        return;
    s.seen = true;
    s.xMin = c.xMin;
    s.xMax = c.xMax;
    s.from = s.frontier = i;
    s.count = 0;
    meetKeys_.set(static_cast<size_t>(k), i);
    work_.spend(1);
    if (s.odd)
        return;
    if (!ordinary_extent(c.xMin, c.xMax)) {
        // Stays so: a column only widens, and a widened end that is no ordinary number
        // stays one.
        s.odd = true;
        order_.remove(k);
        oddColumns_.push_back(k);
        return;
    }
    const x_extent e = extent_of(c.xMin, c.xMax);
    order_.place(k, e);
    if (!oddColumns_.empty())
        return; // testA is then taken line by line
    unsettle(e);
    restartCorner(k, i);
    // The corners after it in the order whose columns before them changed; from the first
    // that did not, none did.
    for (int t = order_.after(k); t >= 0; t = order_.after(t)) { // the corners that change, log(columns) each
        double hi = 0, hiLess = 0;
        order_.before(t, hi, hiLess);
        const column_state& ts = columns_[static_cast<size_t>(t)];
        if (same_bits(hi, ts.beforeHi) && same_bits(hiLess, ts.beforeHiLess))
            break;
        restartCorner(t, i);
    }
}

void region_overlaps::restartCorner(int k, size_t i)
{
    column_state& s = columns_[static_cast<size_t>(k)];
    s.extent = order_.extent(k);
    order_.before(k, s.beforeHi, s.beforeHiLess);
    s.cornerFrom = s.cornerFrontier = i;
    s.dirty.clear();
    for (const std::pair<int, uint32_t>& slot : s.slots) // once for each settled
        if (slots_[static_cast<size_t>(slot.first)].generation == slot.second)
            release(slot.first);
    s.slots.clear();
    const bool first = s.beforeHi == -std::numeric_limits<double>::infinity();
    if (first)
        s.cornerFrontier = none; // no column before it: no line can be in its corner
    cornerKeys_.set(static_cast<size_t>(k), first ? none : i);
}

bool region_overlaps::meets(size_t j, int k) const
{
    const TextLine* m = lines_[j];
    const TextColumn& c = *region_.columns[static_cast<size_t>(k)];
    return !(overlapRatio(m->xMin, m->xMax, c.xMin, c.xMax) < 0.01);
}

bool region_overlaps::overlaps(size_t j, int k) const
{
    const TextLine* m = lines_[j];
    const TextColumn& c = *region_.columns[static_cast<size_t>(k)];
    return overlapRatio(m->xMin, m->xMax, c.xMin, c.xMax) > 0.01;
}

bool region_overlaps::spreads(size_t j)
{
    int hits = 0;
    meeting(lines_[j], [&](int k) { return !(overlaps(j, k) && ++hits == 2); });
    return hits >= 2;
}

size_t region_overlaps::nextMeeting(int k, size_t a, size_t b)
{
    const column_state& s = columns_[static_cast<size_t>(k)];
    if (s.odd) {
        // Line by line: never for a page's own columns (their ends are numbers).
        for (size_t p = a; p < b; ++p) {
            work_.spend(1);
            if (meets(p, k))
                return p;
        }
        return b;
    }
    const x_extent c = order_.extent(k);
    // The next few lines first: a column mostly meets lines of the band's start.
    const size_t quick = std::min(b, a + quickLines);
    for (size_t p = a; p < quick; ++p) // at most quickLines
        if (meets(p, k))
            return p;
    work_.spend(quick - a);
    size_t best = extents_.first(
        quick, b, [&](const line_extents::bounds& n) { return may_overlap(n.loMin, n.hiMax, n.lenMin, c); },
        [&](size_t p, const x_extent& x) { return may_overlap(x.lo, x.hi, x.len, c) && meets(p, k); });
    // Lines whose extent the index does not hold, one by one (never a page's own lines:
    // their ends are numbers).
    const std::vector<size_t>& odd = extents_.oddLines();
    for (auto it = std::lower_bound(odd.begin(), odd.end(), a); it != odd.end() && *it < best; ++it) {
        work_.spend(1);
        if (meets(*it, k))
            return *it;
    }
    return best;
}

size_t region_overlaps::nextCandidate(int k, size_t a, size_t b)
{
    const column_state& s = columns_[static_cast<size_t>(k)];
    const x_extent c = s.extent;
    const double hi = s.beforeHi, hiLess = s.beforeHiLess;
    return extents_.first(
        a, b,
        [&](const line_extents::bounds& n) {
            return may_overlap(n.loMin, n.hiMax, n.lenMin, c) && may_overlap_before(n.loMin, n.lenMin, hi, hiLess);
        },
        [&](size_t, const x_extent& x) {
            return may_overlap(x.lo, x.hi, x.len, c) && may_overlap_before(x.lo, x.len, hi, hiLess);
        });
}

int region_overlaps::firstMet(size_t i, size_t b, int only, size_t hits[2])
{
    sync(i);
    // Brings column k's record to lines from i on and up to b; whether it found two lines.
    auto settle = [&](int k) {
        column_state& s = columns_[static_cast<size_t>(k)];
        if (s.from < i) {
            int kept = 0;
            for (int n = 0; n < s.count; ++n) // at most two
                if (s.found[n] >= i)
                    s.found[kept++] = s.found[n];
            s.count = kept;
            s.from = i;
            if (s.frontier < i)
                s.frontier = i;
        }
        while (s.count < 2 && s.frontier < b) { // at most two searches
            const size_t p = nextMeeting(k, s.frontier, b);
            if (p >= b) {
                s.frontier = b;
                break;
            }
            s.found[s.count++] = p;
            s.frontier = p + 1;
        }
        meetKeys_.set(static_cast<size_t>(k), meetKey(s));
        if (s.count < 2 || s.found[1] >= b)
            return false;
        hits[0] = s.found[0];
        hits[1] = s.found[1];
        return true;
    };
    if (only >= 0)
        return settle(only) ? only : -1;
    // A column whose key is not below b has fewer than two such lines before b.
    for (;;) { // each column settled here has its key raised to b at least, or is the answer
        const long k = meetKeys_.first(b);
        if (k < 0)
            return -1;
        if (settle(static_cast<int>(k)))
            return static_cast<int>(k);
    }
}

void region_overlaps::settle(size_t p, int k)
{
    int slot = 0;
    if (freeSlots_.empty()) {
        slot = static_cast<int>(slots_.size());
        slots_.emplace_back();
    } else {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
    }
    settled_candidate& c = slots_[static_cast<size_t>(slot)];
    c.line = static_cast<uint32_t>(p);
    c.corner = k;
    settled_.place(slot, extents_.extent(p));
    columns_[static_cast<size_t>(k)].slots.emplace_back(slot, c.generation);
}

void region_overlaps::release(int slot)
{
    settled_candidate& c = slots_[static_cast<size_t>(slot)];
    settled_.remove(slot);
    c.corner = -1;
    ++c.generation;
    freeSlots_.push_back(slot);
}

void region_overlaps::unsettle(const x_extent& e)
{
    // Whether a line overlaps a column depends on the two extents only: a settled line
    // that the column's new extent cannot meet overlaps it no more than before.
    std::vector<int> found;
    settled_.covering(e.hi, e.lo, [&](int slot) {
        found.push_back(slot);
        return true;
    });
    for (const int slot : found) { // bounded by the candidates the column may meet
        const settled_candidate c = slots_[static_cast<size_t>(slot)];
        release(slot);
        if (c.line < i_)
            continue; // behind the lines still asked about
        column_state& s = columns_[static_cast<size_t>(c.corner)];
        s.dirty.push_back(c.line);
        cornerKeys_.set(static_cast<size_t>(c.corner), cornerKey(s));
    }
}

bool region_overlaps::processCorner(int k, size_t i, size_t b)
{
    column_state& s = columns_[static_cast<size_t>(k)];
    if (s.cornerFrom < i) {
        s.cornerFrom = i;
        if (s.cornerFrontier < i)
            s.cornerFrontier = i;
    }
    bool found = false;
    // Candidates to be asked again, then the lines not yet looked at.
    std::vector<uint32_t> again;
    again.swap(s.dirty);
    for (const uint32_t p : again) { // bounded by the candidates made dirty
        if (p < i)
            continue;
        if (found || p >= b) {
            s.dirty.push_back(p);
            continue;
        }
        found = spreads(p);
        if (found)
            s.dirty.push_back(p);
        else
            settle(p, k);
    }
    while (!found && s.cornerFrontier < b) { // one search for each candidate, settled then
        const size_t p = nextCandidate(k, s.cornerFrontier, b);
        if (p >= b) {
            s.cornerFrontier = b;
            break;
        }
        s.cornerFrontier = p + 1;
        found = spreads(p);
        if (found)
            s.dirty.push_back(static_cast<uint32_t>(p));
        else
            settle(p, k);
    }
    cornerKeys_.set(static_cast<size_t>(k), cornerKey(s));
    return found;
}

bool region_overlaps::spreadDirect(size_t i, size_t b)
{
    // The band times the columns: only with a column whose ends are not numbers, which a
    // page's own columns never have.
    for (size_t j = i; j < b; ++j) {
        work_.spend(columns_.size());
        if (spreads(j))
            return true;
    }
    return false;
}

bool region_overlaps::spread(size_t i, size_t b)
{
    sync(i);
    if (columns_.size() < 2)
        return false;
    if (!oddColumns_.empty())
        return spreadDirect(i, b);
    const std::vector<size_t>& odd = extents_.oddLines();
    for (auto it = std::lower_bound(odd.begin(), odd.end(), i); it != odd.end() && *it < b; ++it) { // as in nextMeeting
        work_.spend(columns_.size());
        if (spreads(*it))
            return true;
    }
    // A line that overlaps two columns by more than 0.01 is in the corner of the later of
    // them in the order of left ends.
    scratch_.clear();
    cornerKeys_.below(b, scratch_);
    for (const int k : scratch_) // corners started again or with candidates to ask again
        if (processCorner(k, i, b))
            return true;
    return false;
}

} // namespace kvl
