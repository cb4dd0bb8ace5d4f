#pragma once
// Readability of colours as WCAG measures it: the contrast ratio of two
// colours (1 : 1 to 21 : 1) from their relative luminance. Text needs
// 4.5 : 1 against its background, a focus frame 3 : 1 against what is
// around it.
#include <QColor>

namespace ped::host {

inline constexpr double kTextContrast = 4.5;
inline constexpr double kFrameContrast = 3.0;

double contrastRatio(const QColor &a, const QColor &b);

// `colour` as little changed as it takes to reach `ratio` against
// `background`: moved step by step towards black (towards white on a dark
// background), checked as the 8-bit colour the screen will show. The
// colour itself when it reads well enough already.
QColor withContrast(const QColor &colour, const QColor &background, double ratio);

} // namespace ped::host
