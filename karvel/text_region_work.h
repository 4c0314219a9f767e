// The region builder's count of work done, with its looks at the stop check.
#pragma once

#include <cstddef>

#include "TK/tk_threa.h"

namespace kvl {

// Thrown by a look at the stop check that says stop; the building then ends with the
// regions of the lines placed so far.
struct region_build_stopped {};

class region_work {
public:
    // Steps of work (lines, tree nodes looked at) between two looks at the stop check.
    static constexpr size_t every = 65536;

    explicit region_work(const tk_stop_check& stop) : stop_(stop) {}

    void spend(size_t steps)
    {
        steps_ += steps;
        if (steps_ < next_)
            return;
        next_ = steps_ + every;
        if (stop_.requested())
            throw region_build_stopped();
    }
    size_t steps() const { return steps_; }

private:
    const tk_stop_check& stop_;
    size_t steps_ = 0, next_ = every;
};

} // namespace kvl
