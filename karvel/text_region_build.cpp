// Building the page regions from the page's lines.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "PDFR/pdf_ulin.h"
#include "TK/tk_log.h"
#include "karvel/text_block.h"
#include "karvel/text_line.h"
#include "karvel/text_region.h"
#include "karvel/text_region_band.h"
#include "karvel/text_region_edges.h"
#include "karvel/text_region_lines.h"
#include "karvel/text_region_overlaps.h"
#include "karvel/text_region_work.h"

namespace kvl {

namespace {

using region_ptr = std::unique_ptr<TextRegion>;

int line_base_order(const void* a, const void* b)
{
    const TextLine* la = *static_cast<TextLine* const*>(a);
    const TextLine* lb = *static_cast<TextLine* const*>(b);
    if (la->base != lb->base)
        return la->base < lb->base ? -1 : 1;
    if (la->xMin != lb->xMin)
        return la->xMin < lb->xMin ? -1 : 1;
    return 0;
}

// A column's lines are sorted by line_base_order after each attach: the lines already
// sorted, then those added since. qsort sorts them with a merge sort, which keeps alike
// lines (the same base line and left edge) in the order they stand (glibc falls back to an
// unstable quicksort only when the buffer, as large as the array, is more than a quarter
// of the memory or cannot be allocated). While every base line and left edge is a number,
// the lines are kept in a multiset in that order instead (TextColumn::linesByBase): each
// new line goes after the alike lines already there, as in the merge. They are put in the
// column in that order once, when they are read. From the first base line or left edge
// that is no number on (the comparison is then no order), the column is put in order and
// sorted after each attach, as it would have been.

// Writes the multiset's order into the column's lines.
void putInOrder(TextColumn& column)
{
    if (column.linesInSet == 0)
        return;
    std::copy(column.linesByBase.begin(), column.linesByBase.end(), column.lines.begin());
    column.linesByBase.clear();
    column.linesInSet = 0;
}

void sortByBase(TextColumn& column)
{
    std::vector<TextLine*>& lines = column.lines;
    if (!TextRegionList::directBuilding && !column.linesUnordered) {
        size_t i = column.linesInSet;
        while (i < lines.size() && !std::isnan(lines[i]->base) && !std::isnan(lines[i]->xMin)) // the lines added since
            ++i;
        if (i == lines.size()) {
            for (size_t j = column.linesInSet; j < i; ++j) // each line once, log(lines)
                column.linesByBase.insert(lines[j]);
            column.linesInSet = i;
            return;
        }
        column.linesUnordered = true;
    }
    putInOrder(column);
    std::qsort(lines.data(), lines.size(), sizeof(TextLine*), &line_base_order);
}

// The same for every column of the region and of the regions inside them.
void putInOrder(TextRegion& region)
{
    for (std::unique_ptr<TextColumn>& c : region.columns) { // once for each column of the page's regions
        putInOrder(*c);
        for (std::unique_ptr<TextRegion>& s : c->nested)
            putInOrder(*s);
        if (c->pending != nullptr && !c->pendingInNested)
            putInOrder(*c->pending);
    }
}

bool is_tiny(const TextLine* line)
{
    return line->len == 1 && std::fabs(line->xMin - line->xMax) < 0.3;
}

// The builder of one page's regions.
class region_builder {
public:
    region_builder(TextRegionList& list, double pageFontSize) : list_(list), fontSize_(pageFontSize), work_(list.stop)
    {
    }

    void run(TextBlock** blocks, int nBlocks);

private:
    // The size of line j (region_line_size), or noWords for a line without words. The
    // lines' average font sizes are worked out once: the band scans below meet the lines of
    // one row once for each line of it, which for words piled onto one base line are many.
    double size_or(size_t j, double noWords) const
    {
        if (lines_[j]->words == nullptr)
            return noWords;
        return averageSizes_[j] > 0 ? averageSizes_[j] : fontSize_;
    }
    // End (exclusive) of the band of line i. The tests of one line ask for its band several
    // times; the lines' extents and sizes do not change while the regions are built, so
    // the band of the line asked for last is kept.
    size_t bandEnd(size_t i);
    size_t bandEndDirect(size_t i) const;
    bool testA(size_t i, const TextRegion& r);
    bool testADirect(size_t i, const TextRegion& r);
    int testB(size_t i, const TextRegion& r, int onlyColumn = -1);
    int testBDirect(size_t i, const TextRegion& r, int onlyColumn);
    bool columnEnd(size_t i, const TextRegion& r, int b);
    // Whether a line of the row counted by columnEnd lies at an edge of r's columns.
    bool atColumnEdge(const TextLine* m, double ms, const TextRegion& r);
    bool belongs(const TextLine* line, const TextRegion& r, int k) const;
    int findColumn(const TextLine* line, const TextRegion& r);
    // Whether a column of r overlaps the line by more than 0.01 (ratio line to column).
    bool overlapsAColumn(const TextLine* line, const TextRegion& r);
    // Whether a column of r overlaps the new column c by 0.01 or more (ratio column to c).
    bool besideAColumn(const TextColumn& c, const TextRegion& r);
    // The first column of r that holds the box horizontally, -1 when none.
    int holderOf(double xMin, double xMax, const TextRegion& r);

    void putRegion(region_ptr r);
    void finishRegion(TextRegion& r);
    void closePending(TextRegion& r, int k, bool flag);
    void attach(TextRegion& r, int k, region_ptr s, bool flag);
    void addTable(size_t i, region_ptr& current);
    void addOrdinary(size_t i, region_ptr& current);
    region_ptr openRegion() { return region_ptr(new TextRegion(nextNumber_++, 0)); }
    // Counts steps of work and looks at the stop check once enough were taken since the
    // last look (the band walks count theirs themselves and are taken in here).
    void spend(size_t steps)
    {
        const size_t bands = bands_->work();
        work_.spend(steps + bands - bandWork_);
        bandWork_ = bands;
    }

    // The indexes of a region being built (made at the first question), and the notes of
    // its changes: column k of r changed its extent; the line was added to column k of r.
    region_overlaps& overlapsOf(const TextRegion& r);
    column_edges& edgesOf(const TextRegion& r);
    void changed(const TextRegion& r, int k, size_t i);
    void added(const TextRegion& r, int k, const TextLine* line);
    // The region is done with: its indexes and those of its pending regions go.
    void forget(const TextRegion& r);

    TextRegionList& list_;
    double fontSize_;
    region_work work_;
    std::vector<TextLine*> lines_;
    std::vector<double> averageSizes_; // TextLine::averageFontSize of each of lines_
    std::vector<double> bandSizes_;    // size_or(j, 7.0) of each of lines_
    std::unique_ptr<region_bands> bands_;
    size_t bandWork_ = 0;
    std::unique_ptr<line_extents> extents_;
    std::unordered_map<const TextRegion*, std::unique_ptr<region_overlaps>> overlaps_;
    const TextRegion* edgesRegion_ = nullptr;
    std::unique_ptr<column_edges> edges_;
    // Positions of each table's lines, in order (table number -> positions).
    std::unordered_map<int, std::vector<size_t>> tableLines_;
    size_t bandOf_ = static_cast<size_t>(-1), bandEnd_ = 0;
    int nextNumber_ = 0;
    size_t current_ = 0; // the line being placed
};

// testB's verdict from the first two lines of a band that overlap one column.
int group_verdict(const TextLine* first, const TextLine* second)
{
    return (second->groupId != 0 && first->groupId != 0 && second->groupId != first->groupId) ? 2 : 1;
}

region_overlaps& region_builder::overlapsOf(const TextRegion& r)
{
    std::unique_ptr<region_overlaps>& o = overlaps_[&r];
    if (!o) {
        if (!extents_)
            extents_.reset(new line_extents(lines_, work_));
        o.reset(new region_overlaps(r, lines_, *extents_, work_));
    }
    return *o;
}

column_edges& region_builder::edgesOf(const TextRegion& r)
{
    if (edgesRegion_ != &r || !edges_) {
        edges_.reset(new column_edges(r, work_));
        edgesRegion_ = &r;
    }
    return *edges_;
}

void region_builder::changed(const TextRegion& r, int k, size_t i)
{
    const auto it = overlaps_.find(&r);
    if (it != overlaps_.end())
        it->second->columnChanged(k, i);
    if (edgesRegion_ == &r && edges_)
        edges_->columnChanged(k);
}

void region_builder::added(const TextRegion& r, int k, const TextLine* line)
{
    if (edgesRegion_ == &r && edges_)
        edges_->lineAdded(k, line);
}

void region_builder::forget(const TextRegion& r)
{
    overlaps_.erase(&r);
    if (edgesRegion_ == &r) {
        edges_.reset();
        edgesRegion_ = nullptr;
    }
    for (const std::unique_ptr<TextColumn>& c : r.columns) // once, as the region is finished
        if (c->pending != nullptr && !c->pendingInNested)
            overlaps_.erase(c->pending);
}

size_t region_builder::bandEnd(size_t i)
{
    if (i == bandOf_)
        return bandEnd_;
    bandOf_ = i;
    bandEnd_ = TextRegionList::directBuilding ? bandEndDirect(i) : bands_->end(i);
    spend(0);
    return bandEnd_;
}

size_t region_builder::bandEndDirect(size_t i) const
{
    const TextLine* li = lines_[i];
    size_t j = i;
    for (; j < lines_.size(); ++j) { // the direct way: bounded by the lines after i
        const TextLine* m = lines_[j];
        const bool apart = std::fabs(m->base - li->base) > 0.7 * size_or(j, 7.0) &&
                           overlapRatio(li->yMin, li->yMax, m->yMin, m->yMax) < 0.4;
        if (apart || li->xMin > m->xMin + 0.5)
            break;
    }
    return std::max(j, i + 1);
}

bool region_builder::testA(size_t i, const TextRegion& r)
{
    if (TextRegionList::directBuilding)
        return testADirect(i, r);
    const size_t end = bandEnd(i);
    bands_->raiseOffsets(i, end);
    spend(0);
    if (r.columnCount() < 2)
        return false;
    const bool found = overlapsOf(r).spread(i, end);
    spend(0);
    return found;
}

bool region_builder::testADirect(size_t i, const TextRegion& r)
{
    TextLine* l = lines_[i];
    bool found = false;
    const size_t end = bandEnd(i);
    for (size_t j = i; j < end; ++j) { // the direct way: the band times the columns
        TextLine* m = lines_[j];
        const int off = static_cast<int>(std::fabs(m->base - l->base) + 0.45);
        m->rowOffset = std::max(m->rowOffset, off);
        int hits = 0;
        for (const std::unique_ptr<TextColumn>& c : r.columns) // (the direct way)
            if (overlapRatio(m->xMin, m->xMax, c->xMin, c->xMax) > 0.01)
                ++hits;
        if (hits >= 2)
            found = true;
    }
    return found;
}

int region_builder::testB(size_t i, const TextRegion& r, int onlyColumn)
{
    if (TextRegionList::directBuilding)
        return testBDirect(i, r, onlyColumn);
    const size_t end = bandEnd(i);
    if (r.columns.empty())
        return 0;
    size_t hits[2];
    const int k = overlapsOf(r).firstMet(i, end, onlyColumn, hits);
    spend(0);
    return k < 0 ? 0 : group_verdict(lines_[hits[0]], lines_[hits[1]]);
}

int region_builder::testBDirect(size_t i, const TextRegion& r, int onlyColumn)
{
    const size_t end = bandEnd(i);
    for (int k = 0; k < r.columnCount(); ++k) { // the direct way: the columns times the band
        if (onlyColumn >= 0 && k != onlyColumn)
            continue;
        const TextColumn& c = *r.columns[static_cast<size_t>(k)];
        int hits = 0;
        int firstGroup = 0;
        for (size_t j = i; j < end; ++j) { // (the direct way)
            const TextLine* m = lines_[j];
            if (overlapRatio(m->xMin, m->xMax, c.xMin, c.xMax) < 0.01)
                continue;
            if (++hits == 2)
                return (m->groupId != 0 && firstGroup != 0 && m->groupId != firstGroup) ? 2 : 1;
            if (firstGroup == 0)
                firstGroup = m->groupId;
        }
    }
    return 0;
}

bool region_builder::atColumnEdge(const TextLine* m, double ms, const TextRegion& r)
{
    if (TextRegionList::directBuilding) {
        for (int k = 0; k < r.columnCount(); ++k) { // the direct way: the columns and their lines
            const TextColumn& c = *r.columns[static_cast<size_t>(k)];
            if (k > 0 && (std::fabs(m->xMin - c.xMin) <= 0.1 || std::fabs(m->xMax - c.xMax) <= 0.1) &&
                m->yMin - r.yMax < 8 * ms)
                return true;
            if (m->xMin >= c.xMin - 0.1 && m->xMax <= c.xMax + 0.1)
                for (const TextLine* cl : c.lines) // (the direct way)
                    if (std::fabs(cl->xMin - m->xMin) <= 0.1 || std::fabs(cl->xMax - m->xMax) <= 0.1)
                        return true;
        }
        return false;
    }
    // Each column is looked at for either reason, so that which one comes first does not
    // matter: the sorted ends answer the first, the columns that may hold the line (log(columns) plus
    // those) and their sorted lines' ends the second.
    column_edges& edges = edgesOf(r);
    if (m->yMin - r.yMax < 8 * ms && (edges.columnEndNear(m->xMin, false) || edges.columnEndNear(m->xMax, true)))
        return true;
    bool found = false;
    overlapsOf(r).covering(m->xMin + 0.2, m->xMax - 0.2, [&](int k) {
        const TextColumn& c = *r.columns[static_cast<size_t>(k)];
        found = m->xMin >= c.xMin - 0.1 && m->xMax <= c.xMax + 0.1 &&
                (edges.lineEndNear(k, m->xMin, false) || edges.lineEndNear(k, m->xMax, true));
        return !found;
    });
    return found;
}

bool region_builder::columnEnd(size_t i, const TextRegion& r, int b)
{
    const TextLine* l = lines_[i];
    const double s = size_or(i, 0.0);
    const double p = i > 0 ? size_or(i - 1, 0.0) : s;
    if (overlapRatio(l->yMin, l->yMax, r.yMin, r.yMax) > 0.45)
        return false;
    if (i > 0 && std::fabs(lines_[i - 1]->base - l->base) < (l->words ? 0.4 * s : 4.0))
        return false;
    int count = 0;
    // Bounded by the line's row. A line gets here only when its base line lies 0.4 of its
    // size from the line before, and the row ends at the first line whose base line lies
    // more than 0.95 of that line's size from this one, so that a line lies in the rows of
    // a few such lines (sizes within the page's extent), and each line of the row costs
    // log(columns + lines) (atColumnEdge).
    for (size_t j = i; j < lines_.size(); ++j) {
        const TextLine* m = lines_[j];
        const double ms = size_or(j, 7.0);
        if (std::fabs(m->base - l->base) > 0.95 * ms || overlapRatio(m->yMin, m->yMax, l->yMin, l->yMax) < 0.05)
            break;
        ++count;
        spend(1);
        if (r.columnCount() <= 2) {
            // Then only whether the row holds three lines matters.
            if (count == 3 && !TextRegionList::directBuilding)
                break;
            continue;
        }
        if (atColumnEdge(m, ms, r))
            return false;
    }
    const int ncols = r.columnCount();
    if (r.maxLines >= 6 && ncols >= 4 && count > 0 &&
        (static_cast<double>(count) / ncols < 0.5 || static_cast<double>(ncols) / count < 0.5))
        return true;
    if (s > 0 && (p / s < 0.5 || p / s > 2.0))
        return true;
    if (r.maxLines >= 3 && l->yMax - 0.1 > r.yMax && overlapRatio(r.xMin, r.xMax, l->xMin, l->xMax) < 0)
        return true;
    if (l->yMin - r.yMax > (l->words ? 4 * s : 7.0))
        return true;
    if (count < 3)
        return false;
    return (TextRegionList::directBuilding ? testB(i, r) : b) != 0;
}

bool region_builder::belongs(const TextLine* l, const TextRegion& r, int k) const
{
    const TextColumn& c = *r.columns[static_cast<size_t>(k)];
    const double h = overlapRatio(l->xMin, l->xMax, c.xMin, c.xMax);
    if (h > 0.45)
        return true;
    if (c.groupId != 0 && c.groupId != l->groupId && c.pending == nullptr)
        return false;
    const double v = overlapRatio(l->yMin, l->yMax, r.yMin, r.yMax);
    if (h > 0.01 && v > 0.98)
        return true;
    if (overlapRatioToLonger(l->xMin, l->xMax, c.xMin, c.xMax) > -0.03 && v > 0.98 && r.maxLines == 1 &&
        k == r.columnCount() - 1)
        return true;
    return h > 0.25 && v > 0.25;
}

int region_builder::findColumn(const TextLine* line, const TextRegion& r)
{
    if (TextRegionList::directBuilding || r.columns.empty()) {
        for (int k = 0; k < r.columnCount(); ++k) // the direct way: every column
            if (belongs(line, r, k))
                return k;
        return -1;
    }
    // A line belongs to a column it overlaps by more than 0.01, or to the last one by the
    // rule of the longer interval: the columns that may meet it (log(columns) plus those)
    // and the last.
    int first = belongs(line, r, r.columnCount() - 1) ? r.columnCount() - 1 : -1;
    overlapsOf(r).meeting(line, [&](int k) {
        if ((first < 0 || k < first) && belongs(line, r, k))
            first = k;
        return true;
    });
    spend(0);
    return first;
}

bool region_builder::overlapsAColumn(const TextLine* l, const TextRegion& r)
{
    bool overlaps = false;
    if (TextRegionList::directBuilding) {
        for (const std::unique_ptr<TextColumn>& c : r.columns) // the direct way: every column
            if (overlapRatio(l->xMin, l->xMax, c->xMin, c->xMax) > 0.01)
                overlaps = true;
        return overlaps;
    }
    overlapsOf(r).meeting(l, [&](int k) { // log(columns) plus the columns that may meet it
        const TextColumn& c = *r.columns[static_cast<size_t>(k)];
        overlaps = overlapRatio(l->xMin, l->xMax, c.xMin, c.xMax) > 0.01;
        return !overlaps;
    });
    spend(0);
    return overlaps;
}

bool region_builder::besideAColumn(const TextColumn& c, const TextRegion& r)
{
    bool side = false;
    if (TextRegionList::directBuilding) {
        for (const std::unique_ptr<TextColumn>& rc : r.columns) // the direct way: every column
            if (overlapRatio(rc->xMin, rc->xMax, c.xMin, c.xMax) >= 0.01)
                side = true;
        return side;
    }
    overlapsOf(r).meeting(c.xMin, c.xMax, [&](int k) { // log(columns) plus the columns that may meet it
        const TextColumn& rc = *r.columns[static_cast<size_t>(k)];
        side = overlapRatio(rc.xMin, rc.xMax, c.xMin, c.xMax) >= 0.01;
        return !side;
    });
    spend(0);
    return side;
}

int region_builder::holderOf(double xMin, double xMax, const TextRegion& r)
{
    if (TextRegionList::directBuilding) {
        for (int k = 0; k < r.columnCount(); ++k) { // the direct way: every column
            const TextColumn& c = *r.columns[static_cast<size_t>(k)];
            if (c.xMin <= xMin && xMax <= c.xMax)
                return k;
        }
        return -1;
    }
    int first = -1;
    overlapsOf(r).covering(xMin, xMax, [&](int k) { // log(columns) plus the columns that may hold it
        const TextColumn& c = *r.columns[static_cast<size_t>(k)];
        if ((first < 0 || k < first) && c.xMin <= xMin && xMax <= c.xMax)
            first = k;
        return true;
    });
    spend(0);
    return first;
}

void region_builder::putRegion(region_ptr r)
{
    list_.regions.push_back(std::move(r));
}

void region_builder::finishRegion(TextRegion& r)
{
    forget(r);
    r.sortColumns();
    r.recomputeExtents();
    const bool flag = r.columnCount() > 3;
    for (int k = 0; k < r.columnCount(); ++k) // bounded by the region's columns
        closePending(r, k, flag);
}

void region_builder::closePending(TextRegion& r, int k, bool flag)
{
    TextColumn& column = *r.columns[static_cast<size_t>(k)];
    TextRegion* s = column.pending;
    if (s == nullptr)
        return;
    column.pending = nullptr;
    if (column.pendingInNested) {
        column.pendingInNested = false;
        return;
    }
    overlaps_.erase(s);
    region_ptr owned(s);
    if (owned->columns.empty())
        return;
    owned->sortColumns();
    owned->recomputeExtents();
    attach(r, k, std::move(owned), flag);
    changed(r, k, current_);
}

void region_builder::attach(TextRegion& r, int k, region_ptr s, bool flag)
{
    TextColumn& column = *r.columns[static_cast<size_t>(k)];
    s->number = static_cast<int>(column.nested.size());
    if (flag || (s->weight == 0 && (s->maxLines < 2 || s->columnCount() < 2))) {
        // Bounded by the lines moved; a line is moved once, from a pending region into a
        // column of the region.
        for (std::unique_ptr<TextColumn>& c : s->columns) {
            putInOrder(*c);
            for (TextLine* line : c->lines) { // log(lines) each (the column's edges)
                column.addLine(line);
                added(r, k, line);
            }
        }
        if (!column.lines.empty())
            sortByBase(column);
        return;
    }
    column.widen(*s);
    column.nested.push_back(std::move(s));
}

void region_builder::addTable(size_t i, region_ptr& current)
{
    TextLine* l = lines_[i];
    const int t = l->cellCode / 10000;
    pdf_uline_processor& proc = tk_singleton<pdf_uline_processor>::instance();
    const pdf_uline_processor::reg_item* table = proc.table_of(l->cellCode);
    if (table == nullptr) {
        // A code that names no table: the line is ordinary text.
        l->cellCode = 0;
        addOrdinary(i, current);
        return;
    }
    region_ptr tr(new TextRegion(0, 0));
    tr->weight = static_cast<int>(20.0 * table->rule_width);
    tr->xMin = table->xMin;
    tr->xMax = table->xMax;
    tr->yMin = table->yMin;
    tr->yMax = table->yMax;
    tr->boxSet = true;
    const int ncols = std::max(1, table->columns - 1);
    for (int k = 0; k < ncols; ++k) { // bounded by the table's columns
        double x0 = table->xMin;
        double x1 = table->xMax;
        if (static_cast<size_t>(k) < table->cells.size()) {
            x0 = table->cells[static_cast<size_t>(k)].xMin;
            x1 = table->cells[static_cast<size_t>(k)].xMax;
        }
        tr->addColumn(std::unique_ptr<TextColumn>(new TextColumn(x0, x1, table->yMin, table->yMax)));
    }

    int holder = -1;
    if (current && !current->columns.empty())
        holder = holderOf(tr->xMin, tr->xMax, *current);
    TextRegion* table_region = tr.get();
    if (holder >= 0) {
        TextColumn& h = *current->columns[static_cast<size_t>(holder)];
        closePending(*current, holder, current->columnCount() > 3);
        tr->level = current->columnCount();
        tr->number = static_cast<int>(h.nested.size());
        // A ruled table is always kept as a nested region of its column.
        h.widen(*tr);
        h.nested.push_back(std::move(tr));
        h.pending = table_region;
        h.pendingInNested = true;
        current->widen(h);
        changed(*current, holder, i);
    } else {
        if (current)
            finishRegion(*current);
        if (current)
            putRegion(std::move(current));
        table_region->number = nextNumber_++;
    }

    const auto place = [&](size_t j) {
        TextLine* m = lines_[j];
        if (m->cellCode < 10000 || m->cellCode / 10000 != t)
            return;
        const int cellIndex = m->cellCode % 10000;
        TextColumn& c = *table_region->columns[static_cast<size_t>(cellIndex % ncols)];
        bands_->settle(j);
        c.addLine(m);
        m->cellCode = -m->cellCode;
        table_region->widen(c);
    };
    if (TextRegionList::directBuilding) {
        spend(lines_.size() - i);
        for (size_t j = i; j < lines_.size(); ++j) // the direct way: every later line
            place(j);
    } else {
        // The table's own lines (found once for all tables), from this one on.
        const std::vector<size_t>& own = tableLines_[t];
        spend(own.size());
        for (auto it = std::lower_bound(own.begin(), own.end(), i); it != own.end(); ++it)
            place(*it);
    }

    if (holder < 0) {
        putRegion(std::move(tr));
        current = openRegion();
        return;
    }
    // The holder keeps the table as its pending region until here: no column of the
    // region holds it otherwise (pending regions are set only on the region's columns).
    TextColumn* pendingHolder = nullptr;
    int pendingIndex = -1;
    if (TextRegionList::directBuilding) {
        for (int k = 0; k < current->columnCount(); ++k) // the direct way: every column
            if (current->columns[static_cast<size_t>(k)]->pending == table_region) {
                pendingHolder = current->columns[static_cast<size_t>(k)].get();
                pendingIndex = k;
            }
    } else if (current->columns[static_cast<size_t>(holder)]->pending == table_region) {
        pendingHolder = current->columns[static_cast<size_t>(holder)].get();
        pendingIndex = holder;
    }
    if (pendingHolder == nullptr) {
        tk_log(3, "Error in PageRegionsBuilding");
        std::fputs("error in PageRegionsBuilding\n", stdout);
        return;
    }
    pendingHolder->widen(*table_region);
    current->widen(*pendingHolder);
    pendingHolder->pending = nullptr;
    pendingHolder->pendingInNested = false;
    changed(*current, pendingIndex, i);
}

void region_builder::addOrdinary(size_t i, region_ptr& current)
{
    TextLine* l = lines_[i];
    if (!current)
        current = openRegion();
    const bool a = testA(i, *current);
    const int b = testB(i, *current);
    if (!current->columns.empty() && (a || b == 2 || columnEnd(i, *current, b))) {
        finishRegion(*current);
        putRegion(std::move(current));
        current = openRegion();
    }
    TextRegion& r = *current;
    int k = findColumn(l, r);
    if (k >= 0 && r.columns[static_cast<size_t>(k)]->pending != nullptr) {
        TextColumn& col = *r.columns[static_cast<size_t>(k)];
        TextRegion& s = *col.pending;
        bool close = s.columns.empty() || testA(i, s) || testB(i, s) != 0;
        if (!close) {
            const double d = std::fabs(s.yMax - l->base);
            const bool overlaps = overlapsAColumn(l, s);
            close = (d > 10.0 && !overlaps) || d > 40.0;
        }
        if (!close) {
            const int ks = findColumn(l, s);
            if (ks >= 0) {
                s.columns[static_cast<size_t>(ks)]->addLine(l);
                s.widen(*s.columns[static_cast<size_t>(ks)]);
                changed(s, ks, i);
            } else {
                s.addColumn(std::unique_ptr<TextColumn>(new TextColumn(l, fontSize_)));
            }
            col.widen(s);
            r.widen(col);
            changed(r, k, i);
            return;
        }
        closePending(r, k, r.columnCount() > 3);
    }
    if (k >= 0) {
        TextColumn& col = *r.columns[static_cast<size_t>(k)];
        if (testB(i, r, k) != 0) {
            col.pending = new TextRegion(0, r.columnCount());
            col.pendingInNested = false;
            col.pending->addColumn(std::unique_ptr<TextColumn>(new TextColumn(l, fontSize_)));
            col.widen(*col.pending);
        } else {
            col.addLine(l);
            added(r, k, l);
        }
        r.widen(col);
        changed(r, k, i);
        return;
    }
    std::unique_ptr<TextColumn> c(new TextColumn(l, fontSize_));
    if (!r.columns.empty() && besideAColumn(*c, r) && overlapRatio(r.yMin, r.yMax, c->yMin, c->yMax) < 0.01) {
        finishRegion(*current);
        putRegion(std::move(current));
        current = openRegion();
    }
    current->addColumn(std::move(c));
}

void region_builder::run(TextBlock** blocks, int nBlocks)
{
    TextRegion* vertical = nullptr;
    for (int b = 0; b < nBlocks; ++b) { // bounded by the blocks and their lines
        TextBlock* block = blocks[b];
        if (block == nullptr)
            continue;
        if (block->rot == 1 || block->rot == 3) {
            if (block->lines == nullptr)
                continue;
            std::unique_ptr<TextColumn> c(new TextColumn(block->lines, fontSize_));
            for (TextLine* line = block->lines->next; line != nullptr; line = line->next) // each line once
                c->addLine(line);
            if (vertical == nullptr) {
                list_.regions.push_back(region_ptr(new TextRegion(region_skip_marker, 0)));
                vertical = list_.regions.back().get();
            }
            vertical->addColumn(std::move(c));
            continue;
        }
        for (TextLine* line = block->lines; line != nullptr; line = line->next) // each line once
            lines_.push_back(line);
    }
    if (lines_.empty())
        return;
    std::qsort(lines_.data(), lines_.size(), sizeof(TextLine*), &cmpLineReading);
    averageSizes_.reserve(lines_.size());
    for (const TextLine* line : lines_) // each line once (and below)
        averageSizes_.push_back(line->averageFontSize());
    bandSizes_.reserve(lines_.size());
    for (size_t j = 0; j < lines_.size(); ++j)
        bandSizes_.push_back(size_or(j, 7.0));
    bands_.reset(new region_bands(lines_, bandSizes_));
    for (size_t j = 0; j < lines_.size(); ++j)
        if (lines_[j]->cellCode >= 10000)
            tableLines_[lines_[j]->cellCode / 10000].push_back(j);

    region_ptr current;
    if (lines_[0]->cellCode < 10000)
        current = openRegion();
    try {
        for (size_t i = 0; i < lines_.size(); ++i) { // each line's tests cost about log(lines) (see above)
            spend(1);
            current_ = i;
            TextLine* l = lines_[i];
            if (is_tiny(l) || l->cellCode < 0)
                continue;
            bands_->settle(i);
            if (l->cellCode >= 10000)
                addTable(i, current);
            else
                addOrdinary(i, current);
        }
    } catch (const region_build_stopped&) {
        // Seen in the tests of a line or while a table's lines were placed: the regions
        // built so far are whole.
    }
    if (current && !current->columns.empty()) {
        finishRegion(*current);
        putRegion(std::move(current));
    }
    bands_->settleAll();
}

} // namespace

void TextRegionList::PageRegionsBuilding(TextBlock** blocks, int nBlocks, double pageFontSize)
{
    region_builder(*this, pageFontSize).run(blocks, nBlocks);
    for (std::unique_ptr<TextRegion>& r : regions) // each region once
        putInOrder(*r);
}

} // namespace kvl
