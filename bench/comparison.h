// Side-by-side measurements for the benchmarks: a figure of Kestrix and the
// same figure of its reference, taken in turn (A B A B ...) so that a drift
// of the machine's speed hits both, compared pair by pair; and the table
// that `make bench` prints.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "process_timing.h"

namespace kxbench {

struct Comparison {
    std::vector<double> a;      // Kestrix's figures
    std::vector<double> b;      // the reference's
    std::vector<double> ratios; // a / b, pair by pair
    int failed = 0;             // pairs left out because a run did not succeed
    double medianA() const;
    double medianB() const;
    double medianRatio() const;
};

enum class Figure { Wall, Cpu, PeakMemory };

// After one warm-up run of each, takes `pairs` figures of `a` and of `b` in
// turn. Each function measures one run (and prepares it, untimed, if it must).
Comparison compare(int pairs, Figure figure, const std::function<Sample()>& a,
                   const std::function<Sample()>& b);

double median(std::vector<double> values);

// One line of the table.
struct Row {
    std::string figure;
    std::string measured;  // Kestrix
    std::string reference; // what it is held against, with its figure
    std::string ratio;     // empty when the goal is not a ratio
    std::string goal;
    bool met = false;
};

// The table in Markdown, as the README shows it.
std::string renderTable(const std::vector<Row>& rows);

std::string formatNumber(double value, int decimals);

} // namespace kxbench
