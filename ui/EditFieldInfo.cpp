/*
 * Converts edit text and wheel notches to values, and values back to edit text. Typed and wheel
 * input both end in Limit, so they obey the same bounds. The functions keep no state; the row's
 * limits arrive as arguments.
 */
#include "ui/EditFieldInfo.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/NumberText.h"

namespace {

constexpr double kIntegerMax = std::numeric_limits<int32_t>::max();
constexpr double kIntegerMin = std::numeric_limits<int32_t>::min();

double Limit(bool integer, bool hasMinimum, float minimum, bool hasMaximum, float maximum, double value)
{
    if (integer) {
        if (hasMinimum)
            value = std::max(value, static_cast<double>(minimum));
        if (hasMaximum)
            value = std::min(value, static_cast<double>(maximum));
        // Applies even without row limits, so that EditText can cast to int32: 3e9 becomes
        // 2147483647.
        return std::clamp(value, kIntegerMin, kIntegerMax);
    }
    float v = static_cast<float>(value);
    // The negated test also sends NaN to the minimum; v < minimum would let it pass.
    if (hasMinimum && !(v > minimum))
        v = minimum;
    if (hasMaximum && v >= maximum)
        v = maximum;
    return v;
}

} // namespace

double EditTextValue(bool integer, bool hasMinimum, float minimum, bool hasMaximum, float maximum,
                     std::string_view text)
{
    // Stays 0 when parsing fails, and Limit then applies: with a minimum of 1, empty text reads as
    // 1.
    double value = 0;
    if (integer) {
        uint32_t number = 0;
        if (ParseUnsigned(text, static_cast<uint32_t>(kIntegerMax), number))
            value = number;
    } else {
        float number = 0;
        // "inf" or "1e39" would be remembered and refused by every later run.
        if (ParseFloat(text, number) && std::isfinite(number))
            value = number;
    }
    return Limit(integer, hasMinimum, minimum, hasMaximum, maximum, value);
}

double WheelStepValue(bool integer, bool hasMinimum, float minimum, bool hasMaximum, float maximum, float wheelStep,
                      double value, int32_t delta, bool shift)
{
    // Only the sign of delta counts, not its size.
    float step = delta < 0 ? -wheelStep : wheelStep;
    if (shift)
        step *= 10;
    // Truncated after the Shift factor: a step of 0.25 moves an integer by 0, with Shift by 2.
    if (integer)
        value += std::trunc(static_cast<double>(step));
    else
        value = static_cast<float>(value) + step;
    return Limit(integer, hasMinimum, minimum, hasMaximum, maximum, value);
}

std::string EditText(bool integer, double value)
{
    // Through int32 first, since converting a negative double straight to unsigned is undefined;
    // −1 shows as 4294967295.
    if (integer)
        return std::to_string(static_cast<uint32_t>(static_cast<int32_t>(value)));
    return FormatSignificant(value, 3);
}
