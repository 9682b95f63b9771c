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
    // The pair ratios' lower and upper quartiles: how far apart the pairs are.
    double lowerQuartileRatio() const;
    double upperQuartileRatio() const;
    // The pairs of another measurement of the same figures, added to these.
    void add(const Comparison& more);
};

enum class Figure { Wall, Cpu, PeakMemory };

// After one warm-up run of each, takes `pairs` figures of `a` and of `b` in
// turn. Each function measures one run (and prepares it, untimed, if it must).
Comparison compare(int pairs, Figure figure, const std::function<Sample()>& a,
                   const std::function<Sample()>& b);

double median(std::vector<double> values);
// The value below which the fraction `q` (0..1) of `values` lie.
double quantile(std::vector<double> values, double q);

// Whether a row's goal is met. A ratio whose middle half of pairs lies on
// both sides of its goal cannot be judged from this many runs: noisy. A
// figure whose tool or reference is missing here is not measured.
enum class Verdict { Met, NotMet, Noisy, NotMeasured };

// The verdict on a ratio that must stay at or below `goal` (at or above it
// when `atLeast`).
Verdict judgeRatio(const Comparison& c, double goal, bool atLeast = false);
// A figure measured once (a count, a size): met or not.
Verdict judge(bool met);

// One line of the table.
struct Row {
    std::string figure;
    std::string measured;  // Kestrix
    std::string reference; // what it is held against, with its figure
    std::string ratio;     // empty when the goal is not a ratio
    std::string goal;
    Verdict verdict = Verdict::NotMet;
};

// The table in Markdown, as the README shows it.
std::string renderTable(const std::vector<Row>& rows);

// The rows whose goal is not met, and those too noisy to judge.
std::vector<const Row*> rowsWith(const std::vector<Row>& rows, Verdict verdict);

std::string formatNumber(double value, int decimals);

} // namespace kxbench
