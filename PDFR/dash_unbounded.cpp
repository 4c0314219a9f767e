#include "PDFR/dash_unbounded.h"

#include <splash/SplashMath.h>

#include <cmath>
#include <limits>

namespace {

// Positions within this bound give segments whose length is a finite number.
constexpr double modest = 1e150;

} // namespace

dash_start stroker_dash_start(const std::vector<double>& lengths, double phase)
{
    dash_start s;
    double period = 0;
    for (double v : lengths)
        period += v;
    double ph = phase - static_cast<double>(stroker_floor(phase / period)) * period;
    if (ph > 0) {
        while (s.entry < lengths.size() && ph >= lengths[s.entry]) {
            s.on = !s.on;
            ph -= lengths[s.entry];
            ++s.entry;
        }
        if (s.entry == lengths.size()) {
            s.nothing = true;
            return s;
        }
    }
    s.phase = ph;
    return s;
}

bool dash_unbounded(const std::vector<double>& lengths, double phase)
{
    double period = 0;
    for (double v : lengths)
        period += v;
    if (lengths.empty() || !(period > 0))
        return false;
    return !std::isfinite(period) || !std::isfinite(phase);
}

unbounded_dasher::unbounded_dasher(const std::vector<double>& lengths, const dash_start& start, flatten_visitor& out,
                                   bool first_only, size_t pieces)
    : lengths_(lengths), start_(start), out_(out), first_only_(first_only), pieces_(pieces)
{
    counted_ = true;
    for (double v : lengths)
        counted_ = counted_ && !std::isinf(v);
}

void unbounded_dasher::point(double x, double y)
{
    if (!any_) {
        any_ = true;
        first_x_ = x;
        first_y_ = y;
    } else if (x != x_ || y != y_) {
        all_same_ = false;
    }
    x_ = x;
    y_ = y;
}

void unbounded_dasher::move_to(double x, double y)
{
    point(x, y);
    sx_ = x;
    sy_ = y;
    points_ = 1;
    on_ = start_.on;
    entry_ = start_.entry;
    left_ = lengths_[entry_] - start_.phase;
    piece_open_ = false;
}

bool unbounded_dasher::pass_over(const double* x, const double* y, bool)
{
    // Past an infinite entry nothing changes for the rest of the subpath, as long as every
    // segment has a length that is a number (an infinite one would end the entry).
    if (left_ != std::numeric_limits<double>::infinity())
        return false;
    for (int k = 0; k < 4; ++k)
        if (!(std::fabs(x[k]) <= modest && std::fabs(y[k]) <= modest))
            return false;
    if (on_) {
        // A chord of this length leaves a flattened segment whose length squared is not
        // lost below the smallest double: some of the part is drawn.
        if (outside_ != nullptr && std::hypot(x[3] - x[0], y[3] - y[0]) >= 1e-100 && outside_(outside_data_, x, y)) {
            found_outside_ = true;
            return true;
        }
        return false;
    }
    // Off: nothing more is drawn. Before anything is drawn every point counts (a dot may be
    // drawn instead).
    if (!drawn_)
        return false;
    x_ = x[3];
    y_ = y[3];
    ++points_;
    return true;
}

void unbounded_dasher::line_to(double x, double y)
{
    segment(x, y);
    point(x, y);
    ++points_;
}

void unbounded_dasher::close()
{
    // The flattened path is closed as a path is: back to its first point unless it is there.
    if (points_ == 1 || x_ != sx_ || y_ != sy_)
        line_to(sx_, sy_);
}

bool unbounded_dasher::stop()
{
    halted_ = halted_ || ended_ || found_outside_ || out_.stop();
    return halted_;
}

void unbounded_dasher::segment(double x1, double y1)
{
    double x0 = x_, y0 = y_;
    double len = splashDist(x0, y0, x1, y1);
    // Over a finite period a long segment holds countless dashes: the walk is asked after
    // each whether to go on.
    while (len > 0 && !halted_) {
        if (left_ >= len) {
            if (on_) {
                if (!piece_open_)
                    out_.move_to(x0, y0);
                out_.line_to(x1, y1);
                piece_open_ = drawn_ = true;
            }
            left_ -= len;
            len = 0;
        } else {
            const double xa = x0 + (left_ / len) * (x1 - x0);
            const double ya = y0 + (left_ / len) * (y1 - y0);
            if (on_) {
                // the first dash, ending at a point that is not a number
                if (first_only_ && !drawn_ && (std::isnan(xa) || std::isnan(ya)))
                    ended_ = true;
                if (!piece_open_)
                    out_.move_to(x0, y0);
                out_.line_to(xa, ya);
                piece_open_ = drawn_ = true;
            }
            x0 = xa;
            y0 = ya;
            if (counted_ && left_ > 0 && len - left_ == len) {
                endless_ = halted_ = true;
                return;
            }
            len -= left_;
            left_ = 0;
        }
        if (left_ <= 0) {
            on_ = !on_;
            entry_ = (entry_ + 1) % lengths_.size();
            left_ = lengths_[entry_];
            piece_open_ = false;
            if (counted_ && pieces_-- == 0) {
                endless_ = halted_ = true;
                return;
            }
            stop();
        }
    }
}
