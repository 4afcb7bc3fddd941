#pragma once

#include <QString>

// Small helpers of the setup files that differ from the program-wide ones (link/Helpers.h,
// link/NumberText.h): the setup files' numbers take exponents.

// In a namespace of their own, so that they never clash with the program-wide helpers of the same names.
namespace setupfiles {

// The leading decimal number of a text (blanks before it skipped), 0 when there is none.
double LeadingNumber(const QString &text);

} // namespace setupfiles
