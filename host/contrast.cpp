/*
 * Computes WCAG relative luminance and contrast ratio. withContrast searches for the smallest mix
 * of a colour towards black or white that reaches a requested ratio against a background.
 */
#include "contrast.h"

#include <algorithm>
#include <cmath>

namespace ped::host {

namespace {

double luminance(const QColor &colour)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        // Linearises an sRGB channel before the luminance weights are applied.
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.red()) + 0.7152 * channel(rgb.green()) + 0.0722 * channel(rgb.blue());
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor withContrast(const QColor &colour, const QColor &background, double ratio)
{
    const QColor start = colour.toRgb();
    // Backgrounds with luminance above 0.18 move the colour towards black and darker ones towards
    // white; a white background (luminance 1) gets black.
    const QColor target = luminance(background) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    constexpr int kSteps = 64;
    for (int step = 0; step <= kSteps; ++step) {
        // Integer mixing in 1/64 steps: step 0 is the colour unchanged and step 64 is the target.
        // Example: red 200 towards 0 at step 16 gives 200 − 200·16/64 = 150.
        const auto mix = [&](int from, int to) { return from + (to - from) * step / kSteps; };
        const QColor mixed(mix(start.red(), target.red()), mix(start.green(), target.green()),
                           mix(start.blue(), target.blue()));
        if (contrastRatio(mixed, background) >= ratio)
            return mixed;
    }
    // Reached only if even the target itself misses the ratio.
    return target;
}

} // namespace ped::host
