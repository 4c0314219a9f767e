/*
 * Builds the boxes of text columns and regions and decides how a region is written. A TextColumn
 * grows its box and base-line range with each line it receives, and also with the ruled-table cell
 * box that line lies in; it turns each line's rowOffset into a count of offset lines and then
 * clears it. A TextRegion grows from its columns in the same way. recomputeExtents rebuilds the
 * region from its columns by adding them again, and sortColumns orders them by the edge their
 * rotation reads from. classify then reads the columns' lines and offset counts and returns 0.0
 * for column writing, or a line total for cell writing.
 */
#include "karvel/text_region.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "PDFR/pdf_ulin.h"
#include "karvel/text_line.h"

namespace kvl {

// NaN, zero and negative averages all give the fallback.
double region_line_size(const TextLine* line, double fallback)
{
    const double size = line->averageFontSize();
    return size > 0 ? size : fallback;
}

namespace {

// Counts a line whose row offset is large, then clears the slot.
void count_offset(TextColumn& column, TextLine* line, bool first)
{
    const int off = line->rowOffset;
    // The first line of a column counts from an offset of 3, later lines from 2, both up to 99;
    // classify reads the count.
    if ((first && off >= 3 && off <= 99) || (!first && off >= 2 && off <= 99))
        ++column.offsetLines;
    line->rowOffset = 0;
}

// The table cell a line lies in, or null.
const pdf_uline_processor::cell* cell_of_line(const TextLine* line)
{
    // Codes below 10000 lie in no table; they, and any code when the processor singleton is
    // absent, give null.
    const int code = std::abs(line->cellCode);
    if (code < 10000 || !tk_singleton<pdf_uline_processor>::exists())
        return nullptr;
    return tk_singleton<pdf_uline_processor>::instance().cell_of(code);
}

int column_order(const void* a, const void* b)
{
    const TextColumn* ca = *static_cast<TextColumn* const*>(a);
    const TextColumn* cb = *static_cast<TextColumn* const*>(b);
    double d = 0;
    // The sort key depends on rotation: left edge ascending for 0, top ascending for 1, right edge
    // descending for 2, and bottom descending otherwise. Columns within 1.1 of each other compare
    // equal.
    switch (ca->rot) {
    case 0: d = ca->xMin - cb->xMin; break;
    case 1: d = ca->yMin - cb->yMin; break;
    case 2: d = cb->xMax - ca->xMax; break;
    default: d = cb->yMax - ca->yMax; break;
    }
    if (d >= -1.1 && d <= 1.1)
        return 0;
    return d < 0 ? -1 : 1;
}

} // namespace

bool TextColumn::base_less::operator()(const TextLine* a, const TextLine* b) const
{
    // Orders by base line, with ties broken by left edge.
    return a->base < b->base || (a->base == b->base && a->xMin < b->xMin);
}

TextColumn::TextColumn(TextLine* line, double)
    : xMin(line->xMin), xMax(line->xMax), baseFirst(line->base), baseLast(line->base), yMin(line->yMin),
      yMax(line->yMax), rot(line->rot)
{
    // The box already holds the line, so addLine changes it only by the line's cell box; it also
    // counts the line's offset.
    addLine(line);
}

TextColumn::TextColumn(double x0, double x1, double top, double bottom)
    : xMin(x0), xMax(x1), baseFirst(top), baseLast(0), yMin(top), yMax(bottom)
{
}

TextColumn::~TextColumn()
{
    // A pending item is deleted here only when it was not handed on to a nested region.
    if (pending != nullptr && !pendingInNested)
        delete pending;
}

void TextColumn::addLine(TextLine* line)
{
    // The first-line test must run before the push, since it reads whether lines is still empty.
    count_offset(*this, line, lines.empty());
    xMin = std::min(xMin, line->xMin);
    xMax = std::max(xMax, line->xMax);
    yMin = std::min(yMin, line->yMin);
    yMax = std::max(yMax, line->yMax);
    baseFirst = std::min(baseFirst, line->base);
    baseLast = std::max(baseLast, line->base);
    if (const pdf_uline_processor::cell* c = cell_of_line(line)) {
        xMin = std::min(xMin, c->xMin);
        xMax = std::max(xMax, c->xMax);
        yMin = std::min(yMin, c->yMin);
        yMax = std::max(yMax, c->yMax);
    }
    // groupId comes from the first line with a nonzero one; block comes from the last line added.
    if (groupId == 0)
        groupId = line->groupId;
    block = line->block;
    lines.push_back(line);
}

void TextColumn::widen(const TextRegion& region)
{
    xMin = std::min(xMin, region.xMin);
    xMax = std::max(xMax, region.xMax);
    yMin = std::min(yMin, region.yMin);
    yMax = std::max(yMax, region.yMax);
    // A region without columns changes only the box, not the base-line range.
    if (!region.columns.empty()) {
        baseFirst = std::min(baseFirst, region.baseMin);
        baseLast = std::max(baseLast, region.baseMax);
    }
}

TextRegion::~TextRegion() = default;

void TextRegion::addColumn(std::unique_ptr<TextColumn> column)
{
    if (columns.empty()) {
        rot = column->rot;
        // The first column of an unruled region without a preset box replaces the region's box
        // outright. A ruled or preset box only grows, though its base-line range still starts from
        // this column.
        if (weight == 0 && !boxSet) {
            baseMin = column->baseFirst;
            baseMax = column->baseLast;
            yMin = column->yMin;
            yMax = column->yMax;
            xMin = column->xMin;
            xMax = column->xMax;
            maxLines = static_cast<int>(column->lines.size());
            columns.push_back(std::move(column));
            return;
        }
        baseMin = column->baseFirst;
        baseMax = column->baseLast;
    }
    widen(*column);
    columns.push_back(std::move(column));
}

void TextRegion::widen(const TextColumn& column)
{
    baseMin = std::min(baseMin, column.baseFirst);
    baseMax = std::max(baseMax, column.baseLast);
    yMin = std::min(yMin, column.yMin);
    yMax = std::max(yMax, column.yMax);
    xMin = std::min(xMin, column.xMin);
    xMax = std::max(xMax, column.xMax);
    maxLines = std::max(maxLines, static_cast<int>(column.lines.size()));
}

void TextRegion::recomputeExtents()
{
    std::vector<std::unique_ptr<TextColumn>> all;
    all.swap(columns);
    // Because addColumn replaces rather than grows an unruled, unset box, re-adding the columns
    // rebuilds it from them alone.
    if (weight == 0 && !boxSet)
        maxLines = 0;
    for (std::unique_ptr<TextColumn>& c : all) // once over the columns, as the region is finished
        addColumn(std::move(c));
}

void TextRegion::sortColumns()
{
    std::vector<TextColumn*> order;
    order.reserve(columns.size());
    // Ownership is released for the sort and each pointer is reset into a slot again, so the
    // vector keeps its size and no column is lost.
    for (std::unique_ptr<TextColumn>& c : columns) // once over the columns (and a sort), as the region is finished
        order.push_back(c.release());
    if (!order.empty())
        std::qsort(order.data(), order.size(), sizeof(TextColumn*), &column_order);
    for (size_t i = 0; i < order.size(); ++i) // as above
        columns[i].reset(order[i]);
}

int TextRegion::lineCount() const
{
    int n = 0;
    for (const std::unique_ptr<TextColumn>& c : columns) // once for the writer (a region written once)
        n += static_cast<int>(c->lines.size());
    return n;
}

double TextRegion::classify(double pageFontSize) const
{
    bool anyOffset = false;
    bool anyNested = false;
    bool anyUpward = false;
    bool anyShort = false;
    int dropSum = 0;
    int dropMax = 0;
    int total = 0;
    for (const std::unique_ptr<TextColumn>& c : columns) { // once over the lines, as the region is written
        const int n = static_cast<int>(c->lines.size());
        // Integer percent: 2 offset lines of 12 gives 200 / 12 = 16, which is over 15.
        if (n > 0 && c->offsetLines * 100 / n > 15)
            anyOffset = true;
        if (!c->nested.empty())
            anyNested = true;
        double prev = 0.0;
        int drops = 0;
        int longest = 0;
        for (const TextLine* line : c->lines) {
            double size = region_line_size(line, pageFontSize);
            // 8.0 applies only when the fallback page size is also 0.
            if (size == 0)
                size = 8.0;
            // prev starts at 0, so the first line counts as a drop whenever its base line exceeds
            // 0.6 of its size.
            if (line->base > prev + 0.6 * size)
                ++drops;
            if (line->base + 0.6 * size < prev)
                anyUpward = true;
            prev = line->base;
            longest = std::max(longest, line->len);
            ++total;
        }
        const double lastSize = n > 0 ? region_line_size(c->lines.back(), pageFontSize) : 0.0;
        // A column with no lines also counts as short (longest 0, size 0).
        if (longest < 2 && lastSize < 30.0)
            anyShort = true;
        dropSum += drops;
        dropMax = std::max(dropMax, drops);
    }
    const int ncols = columnCount();
    // Without any drop the ratio is undefined and every comparison with it fails.
    const bool haveRatio = dropMax > 0 && ncols > 0;
    // Example: two columns with 6 and 4 drops give 10 / (2 * 6) = 0.83, so with no upward step or
    // short column they are even columns.
    const double ratio = haveRatio ? static_cast<double>(dropSum) / (ncols * static_cast<double>(dropMax)) : 0.0;

    if (weight == 0 && level < 2) {
        const bool evenColumns =
            !anyUpward && !anyShort && haveRatio && ratio > 0.3 && dropMax > 4 && ncols == 2;
        if (evenColumns || (anyOffset && ncols < 5) || anyNested)
            return 0.0;
    }
    // Example with columnCount 3 and drops 5, 1, 1: ratio is 7 / 15 = 0.47 and 5 * 0.47 = 2.33 <
    // 3, so the plain total is returned. Ruled regions always return total + 0.4.
    if (weight == 0 &&
        (ncols < 3 || (haveRatio && (ratio <= 0.3 || dropMax * ratio < 3.0 || ncols * ratio <= 2.0))))
        return total;
    return total + 0.4;
}

} // namespace kvl
