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
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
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

} // namespace

Comparison compare(int pairs, Figure figure, const std::function<Sample()>& a,
                   const std::function<Sample()>& b) {
    a();
    b();
    Comparison c;
    for (int i = 0; i < pairs; ++i) {
        Sample sa = a();
        Sample sb = b();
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
               (r.ratio.empty() ? "" : r.ratio) + " | " + r.goal + " | " +
               (r.met ? "yes" : "**no**") + " |\n";
    }
    return out;
}

} // namespace kxbench
