// Writing one page of the XML document: the page element, its regions as columns or
// as table cells, and the rows of each column.
#include <GlobalParams.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "PDFR/pdf_ulin.h"
#include "TK/tk_log.h"
#include "karvel/XMLOutputDev.h"
#include "karvel/text_block.h"
#include "karvel/text_line.h"
#include "karvel/text_page.h"
#include "karvel/text_region.h"
#include "karvel/text_region_grid.h"
#include "karvel/xml_escape.h"
#include "karvel/xml_tags.h"

namespace kvl {

namespace {

// One tag or text line to the device's stream; empty texts are never written.
void write_line(const std::string& s)
{
    if (!s.empty())
        tk_singleton<XMLOutputDev>::instance().writeLine(s);
}

// Appends each of the line's len codes, escaped for XML, with no separator; callers add the spaces
// between lines.
void append_codes(std::string& out, const TextLine* line)
{
    for (int i = 0; i < line->len; ++i) // the line's codes
        xml_append_escaped(out, line->text[i]);
}

// A line of one code whose box is under 0.3 wide. dumpLines never starts a row with such a line,
// but it can still join a row started by another line.
bool is_tiny(const TextLine* line)
{
    return line->len == 1 && std::fabs(line->xMin - line->xMax) < 0.3;
}

// The three writing operations of one page.
class page_writer {
public:
    // The writer keeps a reference to the stop check, so the check must outlive it; fontSize_ is
    // the size used for lines whose own average size is not positive.
    page_writer(double pageFontSize, const tk_stop_check& stop) : fontSize_(pageFontSize), stop_(stop) {}

    int dumpRegion(FILE* f, TextRegion& region, const TextColumnGrid& grid, int rowBase);
    int dumpLines(FILE* f, const TextColumnGrid& grid, int rowBase, double left, double right,
                  TextLine** lines, int count);

private:
    double size(const TextLine* line) const { return region_line_size(line, fontSize_); }
    int dumpColumns(FILE* f, TextRegion& region, const TextColumnGrid& grid, int rowBase);
    int dumpCells(FILE* f, TextRegion& region, const TextColumnGrid& grid, int rowBase);
    // First grid index covered by a box with left edge xMin: one less than grid.countBelow at xMin
    // plus 3.0, clamped at 0.
    int gridStart(const TextColumnGrid& grid, double xMin) const
    {
        return std::max(0, grid.countBelow(xMin + 3.0) - 1);
    }
    // Last grid index covered by a box with right edge xMax: one less than grid.countBelow at xMax
    // minus 1.0, clamped at 0.
    int gridEnd(const TextColumnGrid& grid, double xMax) const
    {
        return std::max(0, grid.countBelow(xMax - 1.0) - 1);
    }

    // Counts steps of work (lines, cells, grid positions) and looks at the stop check once
    // enough were taken since the last look.
    void spend(size_t steps)
    {
        work_ += steps;
        if (work_ < nextLook_)
            return;
        // Example: the first poll happens once work_ reaches 65536; if that call brought work_ to
        // 70000, the next poll waits until 135536.
        nextLook_ = work_ + 65536;
        stop_.poll();
    }

    double fontSize_;
    const tk_stop_check& stop_;
    size_t work_ = 0, nextLook_ = 65536;
};

// Groups lines that are already in reading order into rows and writes them inside one column
// element. Returns the number of rows written, or 0 with nothing written when the list is empty.
int page_writer::dumpLines(FILE*, const TextColumnGrid&, int, double, double, TextLine** lines, int count)
{
    tk_log(2, "TextPage::dumpLines(%d)", count);
    if (count == 0)
        return 0;
    xml_tags& tags = tk_singleton<xml_tags>::instance();
    write_line(tags.column_open());
    int rows = 0;
    int i = 0;
    while (i < count) { // each turn takes one line or more
        spend(1);
        const TextLine* l = lines[i];
        // Wordless and tiny lines are skipped only as row starters; the inner loop still joins
        // them into a row that another line started.
        if (is_tiny(l) || l->words == nullptr) {
            ++i;
            continue;
        }
        std::string text;
        // j starts at i and the starting line joins itself (its base distance is 0), so every turn
        // consumes at least one line and the loop ends.
        int j = i;
        for (; j < count; ++j) { // the lines of the row
            spend(1);
            const TextLine* c = lines[j];
            const double h = overlapRatio(c->xMin, c->xMax, l->xMin, l->xMax);
            const double v = overlapRatio(c->yMin, c->yMax, l->yMin, l->yMax);
            const double dBase = std::fabs(c->base - l->base);
            const bool joins = (h < 0.3 && c->xMin > l->xMin && (dBase < 0.6 * size(c) || v > 0.6)) ||
                               dBase < 0.1 || v > 0.9;
            // The row ends at the first line that does not join, even if a later line would.
            if (!joins)
                break;
            // Rows are written whole, however many codes they hold.
            append_codes(text, c);
            // Each joined line is followed by one space, so lines "ab" and "cd" are written as "ab
            // cd ".
            text += ' ';
        }
        tk_log(2, "GOT STRING1: %s", text.c_str());
        write_line(tags.row_open());
        write_line(text);
        write_line(tags.row_close());
        ++rows;
        i = j;
    }
    write_line(tags.column_close());
    return rows;
}

// Writes the region as a table of its columns. In each column, the lines at or above the current
// limit are sorted into reading order and written through dumpLines, and then the nested region
// starting at that limit goes through dumpRegion, so text and nested regions alternate from top to
// bottom. Returns all rows written, nested ones included.
int page_writer::dumpColumns(FILE* f, TextRegion& region, const TextColumnGrid& grid, int rowBase)
{
    tk_log(2, "*** PROCESS COLUMNS ***");
    xml_tags& tags = tk_singleton<xml_tags>::instance();
    write_line(tags.table_open());
    int rows = 0;
    for (const std::unique_ptr<TextColumn>& column : region.columns) { // bounded by the region's columns
        TextColumn& c = *column;
        const size_t nLines = c.lines.size();
        const size_t nNested = c.nested.size();
        size_t li = 0;
        size_t ni = 0;
        // A top-level region with nested regions first stops at the top of the first nested one;
        // otherwise the first limit is the column's bottom.
        double limit = (region.level == 0 && nNested > 0) ? c.nested[0]->yMin : c.yMax;
        bool rest = false; // all lines left are taken, base lines that are no numbers too
        while (li < nLines || ni < nNested) { // each turn takes lines or a nested region
            bool progressed = false;
            size_t end = li;
            // Lines are taken in stored order while their base line is at or above the limit, so a
            // stretch ends at the first line below the limit even if later lines lie above it.
            while (end < nLines && (rest || c.lines[end]->base <= limit)) // the lines taken
                ++end;
            spend(end - li + 1);
            if (end > li) {
                std::vector<TextLine*> stretch(c.lines.begin() + static_cast<long>(li),
                                               c.lines.begin() + static_cast<long>(end));
                std::qsort(stretch.data(), stretch.size(), sizeof(TextLine*), &cmpLineReading);
                // rowBase + rows keeps row numbers running across stretches and nested regions.
                rows += dumpLines(f, grid, rowBase + rows, c.xMin, c.xMax, stretch.data(),
                                  static_cast<int>(stretch.size()));
                li = end;
                progressed = true;
            }
            // Once the column reaches down to the limit, the next nested region is written, and
            // the limit moves to the top of the following nested region, or to the column's bottom
            // after the last one.
            if (ni < nNested && c.yMax > limit - 0.1) {
                rows += dumpRegion(f, *c.nested[ni], grid, rowBase + rows);
                ++ni;
                limit = ni < nNested ? c.nested[ni]->yMin : c.yMax;
                progressed = true;
            }
            if (!progressed) {
                // Lines below the column's recorded bottom: write what is left rather
                // than lose it.
                if (ni < nNested) {
                    rows += dumpRegion(f, *c.nested[ni], grid, rowBase + rows);
                    ++ni;
                    limit = ni < nNested ? c.nested[ni]->yMin : c.yMax;
                } else {
                    // A line whose base line is no number lies below no limit.
                    rest = limit == INFINITY;
                    // Trace with a NaN base line: base <= limit never takes it. The first stall
                    // lifts the limit to infinity with rest still false, which takes every finite
                    // base line. A second stall finds the limit already infinite and sets rest,
                    // and the next turn takes all remaining lines, so the loop ends.
                    limit = INFINITY;
                }
            }
        }
    }
    write_line(tags.table_close());
    return rows;
}

// Writes the region as cells. Lines from all columns are gathered, ordered and given cell indexes,
// then written one cell per run of consecutive lines with the same index. For a ruled region with
// a known table, cells that have no lines are written empty. Returns the number of cells written
// with text.
int page_writer::dumpCells(FILE*, TextRegion& region, const TextColumnGrid& grid, int rowBase)
{
    xml_tags& tags = tk_singleton<xml_tags>::instance();
    std::vector<TextLine*> lines;
    lines.reserve(static_cast<size_t>(region.lineCount()));
    spend(lines.capacity() + region.columns.size());
    for (size_t k = 0; k < region.columns.size(); ++k) // bounded by the region's lines
        for (TextLine* line : region.columns[k]->lines) {
            line->rowOffset = static_cast<int>(k); // the column index from here on
            lines.push_back(line);
        }
    const int columns = std::max(1, region.columnCount());
    // A nonzero weight marks the region as ruled: its lines keep the cell codes they already carry
    // and are ordered by cmpLineCell; otherwise codes are computed below.
    const bool ruled = region.weight != 0;
    if (!lines.empty()) {
        if (ruled) {
            std::qsort(lines.data(), lines.size(), sizeof(TextLine*), &cmpLineCell);
        } else {
            std::qsort(lines.data(), lines.size(), sizeof(TextLine*), &cmpLineReading);
            // Unruled codes are (region number + 1) * 10000 plus a running cell index, so region 4
            // numbers its cells from 50000.
            const int base = (region.number + 1) * 10000;
            int index = 0;
            int previousCol = 0;
            for (size_t i = 0; i < lines.size(); ++i) { // once over the lines
                TextLine* l = lines[i];
                // The index moves on by the column step, wrapping into the next row when the
                // column goes back. When the column stays the same, it moves a whole row if the
                // line's bottom shifts more than half its size. With 3 columns: column 0 then
                // column 2 gives index 2, then column 1 gives 2 + (-1 + 3) = 4, which is row 1,
                // column 1.
                const int d = l->rowOffset - previousCol;
                if (d < 0)
                    index += d + columns;
                else if (d > 0)
                    index += d;
                else if (i > 0 && std::fabs(lines[i - 1]->yMax - l->yMax) > 0.5 * size(l))
                    index += columns;
                l->cellCode = base + index;
                previousCol = l->rowOffset;
            }
        }
    }
    tk_log(2, "*** PROCESS TABLES ***");
    if (lines.empty())
        return 0;

    // t is the table number, taken from the first line; cellIndex gives each line's code relative
    // to t * 10000.
    const int t = std::abs(lines[0]->cellCode) / 10000;
    // Table data is looked up only for ruled regions and only when the processor singleton exists;
    // without a table, no empty cells are written.
    const pdf_uline_processor* proc =
        ruled && tk_singleton<pdf_uline_processor>::exists() ? &tk_singleton<pdf_uline_processor>::instance() : nullptr;
    const pdf_uline_processor::reg_item* table = proc != nullptr ? proc->table_of(t * 10000) : nullptr;
    const int cellCount = table != nullptr ? static_cast<int>(table->cells.size()) : 0;
    auto cellIndex = [t](const TextLine* l) { return std::abs(l->cellCode) - t * 10000; };
    // A cell the processor gives no box for falls back to the region's horizontal extent.
    auto cellBox = [&](int index, double& x0, double& x1) {
        const pdf_uline_processor::cell* c = proc != nullptr ? proc->cell_of(t * 10000 + index) : nullptr;
        if (c != nullptr) {
            x0 = c->xMin;
            x1 = c->xMax;
        } else {
            x0 = region.xMin;
            x1 = region.xMax;
        }
    };

    // previousEnd is the last grid index taken by the previous cell in the row, or -1 at a row
    // start; previousCell is the highest cell index written so far.
    int highestRow = 0;
    int previousEnd = -1;
    int previousCell = -1;
    bool written = false; // a cell with text was written
    bool anyCell = false; // any cell was written, empty or not
    int cellsWritten = 0;

    // Every table row after the first starts a new paragraph, also when its first
    // cell is empty.
    auto rowBreak = [&](int col) {
        if (col == 0 && anyCell && columns > 1) {
            write_line(tags.par_close());
            write_line(tags.par_open());
        }
        anyCell = true;
    };

    // Writes one empty element for cell b, plus one more for each further grid position its box
    // spans. Example: s = 3 and e = 5, after a written cell that ended at 3, gives s = 4 and two
    // empty elements.
    auto emptyCell = [&](int b, bool trailing) {
        if (b % columns == 0)
            previousEnd = -1;
        double x0 = 0;
        double x1 = 0;
        cellBox(b, x0, x1);
        int s = gridStart(grid, x0);
        const int e = gridEnd(grid, x1);
        if (written && previousEnd >= 0 && previousEnd >= s && e > s)
            ++s;
        tk_log(2, trailing ? "GOT STRING7: %s" : "GOT STRING2: %s", "");
        rowBreak(b % columns);
        write_line(tags.line_open());
        write_line(tags.line_close());
        spend(1 + static_cast<size_t>(std::max(0, e - s)));
        for (int p = s + 1; p <= e; ++p) { // one empty cell written for each
            tk_log(2, trailing ? "GOT STRING8: %s" : "GOT STRING3: %s", "");
            write_line(tags.line_open());
            write_line(tags.line_close());
        }
    };

    size_t i = 0;
    while (i < lines.size()) { // each turn writes the lines of one cell
        const int ci = cellIndex(lines[i]);
        size_t j = i + 1;
        while (j < lines.size() && cellIndex(lines[j]) == ci)
            ++j;
        spend(j - i);
        // Cells skipped between the last written cell and this one are written empty, up to the
        // table's cell count.
        if (ruled && table != nullptr)
            for (int b = previousCell + 1; b < ci && b < cellCount; ++b) // each cell once: previousCell only grows
                emptyCell(b, false);
        const int row = ci / columns;
        const int col = ci % columns;
        // Reaching a higher row clears previousEnd, so the first cell of that row is not shifted.
        if (row > highestRow) {
            highestRow = row;
            previousEnd = -1;
        }
        double x0 = 0;
        double x1 = 0;
        if (ruled) {
            cellBox(ci, x0, x1);
        } else {
            // For unruled regions, the column index stored in rowOffset picks the column box,
            // clamped to 0..columns-1.
            const size_t k = static_cast<size_t>(std::min(std::max(lines[i]->rowOffset, 0), columns - 1));
            x0 = region.columns[k]->xMin;
            x1 = region.columns[k]->xMax;
        }
        int s = gridStart(grid, x0);
        int e = gridEnd(grid, x1);
        // A cell that starts on the grid position where the previous written cell ended, and spans
        // more than one position, starts one position later.
        if (written && previousEnd >= 0 && previousEnd >= s && e > s)
            ++s;
        // Applies when the next line is in a later column whose start this cell's end reaches. If
        // that column is under 10.0 wide, its line is merged into this cell. Otherwise, if this
        // cell covers under 0.55 of its last grid interval, the end gives that interval up.
        if (j < lines.size() && lines[j]->rowOffset > col) {
            const size_t k = static_cast<size_t>(std::min(lines[j]->rowOffset, columns - 1));
            const double c0 = region.columns[k]->xMin;
            const double c1 = region.columns[k]->xMax;
            const int s2 = gridStart(grid, c0);
            if (e >= s2) {
                if (c1 - c0 < 10.0) {
                    ++j;
                } else if (e > s && static_cast<size_t>(e + 1) < grid.positions.size() &&
                           overlapRatio(grid.positions[static_cast<size_t>(e)],
                                        grid.positions[static_cast<size_t>(e + 1)], x0, x1) < 0.55) {
                    --e;
                }
            }
        }
        // The next cell in the row compares its start with this end, which may have been pulled
        // back.
        previousEnd = e;

        std::string text;
        append_codes(text, lines[i]);
        // A multi-line cell is written as the first line, one space, then each further line
        // wrapped in spaces, so lines "a" and "b" give "a  b ".
        if (j - i >= 2) {
            text += ' ';
            for (size_t m = i + 1; m < j; ++m) { // the cell's lines
                text += ' ';
                append_codes(text, lines[m]);
                text += ' ';
            }
        }
        rowBreak(col);
        write_line(tags.line_open());
        tk_log(2, j - i == 1 ? "GOT STRING4: %s" : "GOT STRING5: %s", text.c_str());
        write_line(text);
        write_line(tags.line_close());
        written = true;
        ++cellsWritten;
        // max keeps previousCell from moving back, so the empty-cell fill never writes a cell
        // twice.
        previousCell = std::max(previousCell, ci);
        i = j;
    }
    if (ruled && table != nullptr)
        for (int b = previousCell + 1; b < cellCount; ++b) // the cells after the last written
            emptyCell(b, true);
    // Empty cells are not counted.
    return cellsWritten;
}

int page_writer::dumpRegion(FILE* f, TextRegion& region, const TextColumnGrid& grid, int rowBase)
{
    tk_log(2, "TextPage::dumpRegion");
    xml_tags& tags = tk_singleton<xml_tags>::instance();
    // Each region, nested ones included, sits in its own paragraph element.
    write_line(tags.par_open());
    spend(static_cast<size_t>(region.lineCount()) + region.columns.size());
    // Only 0.0 selects column writing; any other value selects cells. A region whose classify
    // total comes out 0 therefore goes to dumpColumns.
    const double kind = region.classify(fontSize_);
    const int rows = kind == 0 ? dumpColumns(f, region, grid, rowBase) : dumpCells(f, region, grid, rowBase);
    write_line(tags.par_close());
    return rows;
}

// Unlinks and frees the lines without words; estimates missing base lines.
void clean_layout(TextBlock** blocks, int nBlocks)
{
    for (int b = 0; b < nBlocks; ++b) { // once over the blocks and their lines
        TextBlock* block = blocks[b];
        if (block == nullptr)
            continue;
        // link points at the pointer that holds the current line, so removing a line only rewrites
        // that pointer.
        TextLine** link = &block->lines;
        while (*link != nullptr) {
            TextLine* line = *link;
            // A negative base line is estimated at 0.72 of the way from yMin to yMax: yMin 100 and
            // yMax 110 give 107.2.
            if (line->base < 0)
                line->base = 0.72 * line->yMax + 0.28 * line->yMin;
            if (line->words == nullptr) {
                *link = line->next;
                // curLine must not be left pointing at the freed line.
                if (block->curLine == line)
                    block->curLine = nullptr;
                --block->nLines;
                delete line;
                continue;
            }
            // The link advances only when the line is kept; after an unlink, the same link already
            // holds the next line.
            link = &line->next;
        }
    }
}

} // namespace

// Without global parameters or a text encoding, nothing is written, not even the page element.
void TextPage::dump(FILE* f, int page_number)
{
    tk_log(2, "TextPage::dump(pageNum=%d)", page_number);
    if (!globalParams || globalParams->getTextEncoding() == nullptr)
        return;
    xml_tags& tags = tk_singleton<xml_tags>::instance();
    write_line(tags.page_open());
    // Cleaning comes before region building, so the builder sees only lines that have words.
    clean_layout(blocks, nBlocks);
    tk_log(1, "\"undoing\" the layout");
    stop.poll();
    TextRegionList regions;
    regions.stop = stop;
    regions.PageRegionsBuilding(blocks, nBlocks, currentFontSize);
    stop.poll();
    // A single column grid is built from all regions and shared by every region written.
    const TextColumnGrid grid(regions);
    page_writer writer(currentFontSize, stop);
    int rows = 0;
    for (const std::unique_ptr<TextRegion>& region : regions.regions) { // each region once
        stop.poll();
        // Regions without columns, or numbered region_skip_marker, are passed over; the rows
        // written so far become the next region's row base.
        if (!region->columns.empty() && region->number != region_skip_marker)
            rows += writer.dumpRegion(f, *region, grid, rows);
    }
    write_line(tags.page_close());
}

} // namespace kvl
