/*
 * Suggests the known name nearest to a typed one, using a weighted edit distance counted in tenths
 * of an edit: a change of case costs 1, and a look-alike pair such as O and 0 costs 4. nearestName
 * scores each candidate and keeps the lowest within a limit that grows with the typed length. It
 * gives nothing for an exact match or a tie.
 */
#include "common/near_miss.h"

#include <algorithm>
#include <cctype>

namespace kx {

namespace {

// Costs in tenths of an edit.
constexpr int kEdit = 10;
constexpr int kCaseOnly = 1;
constexpr int kLookAlike = 4;

char upper(char c) {
    return char(std::toupper(static_cast<unsigned char>(c)));
}

bool lookAlike(char a, char b) {
    static constexpr const char* kPairs[] = {"G6", "O0", "I1", "L1", "S5", "B8", "Z2", "Q0", "D0"};
    a = upper(a);
    b = upper(b);
    for (const char* pair : kPairs) {
        if ((a == pair[0] && b == pair[1]) || (a == pair[1] && b == pair[0])) {
            return true;
        }
    }
    return false;
}

int substitution(char a, char b) {
    if (a == b) {
        return 0;
    }
    if (upper(a) == upper(b)) {
        return kCaseOnly;
    }
    return lookAlike(a, b) ? kLookAlike : kEdit;
}

// Edit distance with adjacent transpositions, weighted as above.
int distance(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    const size_t m = b.size();
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1, 0));
    for (size_t i = 0; i <= n; ++i) {
        d[i][0] = int(i) * kEdit;
    }
    for (size_t j = 0; j <= m; ++j) {
        d[0][j] = int(j) * kEdit;
    }
    for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 1; j <= m; ++j) {
            int best = std::min(d[i - 1][j] + kEdit, d[i][j - 1] + kEdit);
            best = std::min(best, d[i - 1][j - 1] + substitution(a[i - 1], b[j - 1]));
            // A swap of two neighbouring characters must match exactly, case included, and costs
            // one edit rather than two substitutions.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                best = std::min(best, d[i - 2][j - 2] + kEdit);
            }
            d[i][j] = best;
        }
    }
    return d[n][m];
}

} // namespace

std::string nearestName(std::string_view typed, const std::vector<std::string>& candidates) {
    // Names this long are compared at all; beyond, nothing is suggested.
    if (typed.empty() || typed.size() > 64) {
        return {};
    }
    // Up to one edit in four characters, and at least one edit.
    int limit = std::max<int>(kEdit, int(typed.size()) * kEdit / 4);
    // Starting just above the limit lets only candidates within it win. For the nine-character
    // IDC_KEY_G the limit is 22, and IDC_KEY_6 scores 4.
    int best = limit + 1;
    std::string found;
    bool tie = false;
    for (const std::string& candidate : candidates) {
        // A candidate more than 16 characters longer needs over 160, the largest limit, so no
        // table is built for it.
        if (candidate.size() > typed.size() + 16) {
            continue;
        }
        int d = distance(typed, candidate);
        if (d < best) {
            best = d;
            found = candidate;
            tie = false;
        } else if (d == best && candidate != found) {
            tie = true;
        }
    }
    // A cost of 0 is an exact match and needs no suggestion. A later, nearer candidate clears an
    // earlier tie.
    return tie || best == 0 ? std::string() : found;
}

std::string didYouMean(std::string_view typed, const std::vector<std::string>& candidates) {
    std::string name = nearestName(typed, candidates);
    return name.empty() ? std::string() : "; did you mean " + name + "?";
}

} // namespace kx
