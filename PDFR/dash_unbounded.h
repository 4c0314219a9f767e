// The stroker's dashing by a pattern whose period or phase is not a finite number, worked
// out along the flattened path without keeping it.
//
// The stroker takes the phase less its whole periods (counted as an int its way) and passes
// the entries that covers. Over an infinite period a finite phase leaves a start that is not
// a number (0 periods of an infinite length), and so does a phase that is not a number; +inf
// passes every entry up to and including the first infinite one; -inf over a finite period
// leaves a first entry without end (each subpath is one dash). A start that is not a
// number makes the first segment of some length of each subpath one whole entry that ends
// at a point that is not a number: drawn (a dash whose outline has no position that is a
// number) when that entry is on, passed over when it is off. Then the entries follow as
// usual; once an infinite one is reached the rest of the subpath is drawn whole or not at
// all.
#pragma once

#include <cstddef>
#include <vector>

#include "PDFR/dash_bounds.h"

// Where the stroker starts the pattern on every subpath.
struct dash_start {
    bool nothing = false; // the phase passes every entry: nothing is drawn
    bool on = true;       // the entry it starts in is drawn
    size_t entry = 0;
    double phase = 0; // within that entry: its first length left is the entry's less this
};
dash_start stroker_dash_start(const std::vector<double>& lengths, double phase);

// Whether the pattern (lengths none negative) has some length, and a period or phase that
// is not a finite number.
bool dash_unbounded(const std::vector<double>& lengths, double phase);

// Walks the flattening (flatten_path) and hands out the dashed path the stroker makes of it:
// move_to and line_to of each dash. A stretch that surely draws nothing more is passed over.
class unbounded_dasher : public flatten_visitor {
public:
    // first_only: the walk ends after the first dash when that has a point that is not a
    // number (the outline of such a dash comes first and has none that is a number).
    // pieces: the entries passed at most, when none is infinite (an overflowing period),
    // before the walk ends as endless.
    unbounded_dasher(const std::vector<double>& lengths, const dash_start& start, flatten_visitor& out,
                     bool first_only, size_t pieces);
    void move_to(double x, double y) override;
    bool pass_over(const double* x, const double* y, bool split) override;
    void line_to(double x, double y) override;
    void close() override;
    bool stop() override;

    bool drawn() const { return drawn_; } // some dash was handed out
    // Every point of the flattening is the first: the stroker then strokes a dot there.
    bool all_same() const { return all_same_; }
    double first_x() const { return first_x_; }
    double first_y() const { return first_y_; }
    bool ended_at_nan() const { return ended_; } // first_only ended the walk
    // The stroker would not end: a segment so long that an entry's length is lost in it
    // (the dasher takes it off for ever), or more entries than pieces.
    bool endless() const { return endless_; }
    // Past an infinite entry that is on the rest of the subpath is drawn whole: a part there
    // of some length whose control points (user space) outside says lie, with the reach of
    // the outline, outside the clip puts outline outside it. The walk ends at the first.
    void watch_outside(bool (*outside)(const void* data, const double* x, const double* y), const void* data)
    {
        outside_ = outside;
        outside_data_ = data;
    }
    bool found_outside() const { return found_outside_; }

private:
    void point(double x, double y);
    void segment(double x1, double y1);

    const std::vector<double>& lengths_;
    dash_start start_;
    flatten_visitor& out_;
    bool first_only_;
    bool on_ = true;
    size_t entry_ = 0;
    double left_ = 0;         // of the current entry
    bool piece_open_ = false; // the current dash has begun
    double x_ = 0, y_ = 0;    // the last point
    double sx_ = 0, sy_ = 0;  // the subpath's first point
    size_t points_ = 0;       // in the subpath
    bool any_ = false, all_same_ = true, drawn_ = false, ended_ = false;
    bool (*outside_)(const void*, const double*, const double*) = nullptr;
    const void* outside_data_ = nullptr;
    bool found_outside_ = false;
    bool halted_ = false; // the walk is to end
    bool endless_ = false;
    bool counted_ = false; // no entry is infinite: the entries passed are counted
    size_t pieces_ = 0;
    double first_x_ = 0, first_y_ = 0;
};
