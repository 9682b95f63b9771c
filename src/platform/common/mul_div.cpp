// MulDiv: a * b / c with a 64-bit intermediate, rounded to the nearest
// integer, halves away from zero. -1 when c is 0 or the result does not fit.
#include <windows.h>

#include <climits>

int MulDiv(int nNumber, int nNumerator, int nDenominator) {
    if (nDenominator == 0) {
        return -1;
    }
    long long product = (long long)nNumber * nNumerator;
    long long divisor = nDenominator;
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    long long result =
        product >= 0 ? (product + divisor / 2) / divisor : -((-product + divisor / 2) / divisor);
    if (result > INT_MAX || result < INT_MIN) {
        return -1;
    }
    return int(result);
}
