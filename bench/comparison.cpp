/*
 * Computes the statistics behind each benchmark row and renders the table. compare runs both
 * measurements once untimed, then alternately, keeping a figure pair and its ratio only when both
 * runs succeeded and the reference figure is positive. judgeRatio reads the ratios' quartiles and
 * median to choose a verdict. renderTable turns rows into Markdown, and rowsWith filters them by
 * verdict.
 */
#include "comparison.h"

#include <algorithm>
#include <cstdio>

namespace kxbench {

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    size_t mid = values.size() / 2;
    // An odd count returns the middle value; an even count averages the two middle ones, so
    // {1,2,3,4} gives (2+3)/2 = 2.5.
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double quantile(std::vector<double> values, double q) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // Linear interpolation between neighbouring sorted values: with 4 values and q 0.25, at is
    // 0.75, giving values[0] + 0.75 × (values[1] − values[0]).
    double at = q * static_cast<double>(values.size() - 1);
    size_t below = static_cast<size_t>(at);
    // The clamp keeps q = 1 inside the vector, where at lands exactly on the last index.
    size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (at - static_cast<double>(below)) * (values[above] - values[below]);
}

double Comparison::medianA() const {
    return median(a);
}

double Comparison::medianB() const {
    return median(b);
}

double Comparison::medianRatio() const {
    return median(ratios);
}

double Comparison::lowerQuartileRatio() const {
    return quantile(ratios, 0.25);
}

double Comparison::upperQuartileRatio() const {
    return quantile(ratios, 0.75);
}

void Comparison::add(const Comparison& more) {
    a.insert(a.end(), more.a.begin(), more.a.end());
    b.insert(b.end(), more.b.begin(), more.b.end());
    ratios.insert(ratios.end(), more.ratios.begin(), more.ratios.end());
    failed += more.failed;
}

Verdict judgeRatio(const Comparison& c, double goal, bool atLeast) {
    if (c.ratios.empty()) {
        return Verdict::NotMet;
    }
    double low = c.lowerQuartileRatio();
    double high = c.upperQuartileRatio();
    // Noisy only when the goal lies strictly between the quartiles; a goal equal to either
    // quartile falls through to the median test.
    if (low < goal && goal < high) {
        return Verdict::Noisy;
    }
    bool met = atLeast ? c.medianRatio() >= goal : c.medianRatio() <= goal;
    return met ? Verdict::Met : Verdict::NotMet;
}

Verdict judge(bool met) {
    return met ? Verdict::Met : Verdict::NotMet;
}

namespace {

double pick(const Sample& s, Figure figure) {
    switch (figure) {
    case Figure::Wall:
        return s.wallMs;
    case Figure::Cpu:
        return s.cpuMs;
    case Figure::PeakMemory:
        return s.peakMb;
    }
    return 0;
}

const char* verdictText(Verdict verdict) {
    switch (verdict) {
    case Verdict::Met:
        return "yes";
    case Verdict::NotMet:
        return "**no**";
    case Verdict::Noisy:
        return "noisy";
    case Verdict::NotMeasured:
        return "not measured";
    }
    return "";
}

} // namespace

Comparison compare(int pairs, Figure figure, const std::function<Sample()>& a,
                   const std::function<Sample()>& b) {
    // Warm-up runs with their results discarded, so first-start costs land in neither timed
    // series.
    a();
    b();
    Comparison c;
    for (int i = 0; i < pairs; ++i) {
        Sample sa = a();
        Sample sb = b();
        // A zero or negative reference figure would make the ratio infinite or meaningless, so the
        // whole pair counts as failed.
        if (!sa.ok || !sb.ok || pick(sb, figure) <= 0) {
            ++c.failed;
            continue;
        }
        c.a.push_back(pick(sa, figure));
        c.b.push_back(pick(sb, figure));
        c.ratios.push_back(pick(sa, figure) / pick(sb, figure));
    }
    return c;
}

std::string formatNumber(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string renderTable(const std::vector<Row>& rows) {
    std::string out = "| Figure | Kestrix | Reference | Ratio | Goal | Met |\n"
                      "|---|---|---|---|---|---|\n";
    for (const Row& r : rows) {
        out += "| " + r.figure + " | " + r.measured + " | " + r.reference + " | " +
               (r.ratio.empty() ? "" : r.ratio) + " | " + r.goal + " | " + verdictText(r.verdict) +
               " |\n";
    }
    return out;
}

std::vector<const Row*> rowsWith(const std::vector<Row>& rows, Verdict verdict) {
    std::vector<const Row*> found;
    for (const Row& r : rows) {
        if (r.verdict == verdict) {
            // These pointers point into `rows` and stay valid only while that vector is neither
            // resized nor destroyed.
            found.push_back(&r);
        }
    }
    return found;
}

} // namespace kxbench
