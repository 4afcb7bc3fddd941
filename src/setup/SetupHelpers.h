#pragma once

#include <QString>

// Small text and path helpers of the setup files. The program-wide file-name helpers had not landed
// when these were needed; they follow the same rules with "/" as the path separator.

// In a namespace of their own, so that they never clash with the program-wide helpers of the same names.
namespace setupfiles {

// The text after the last "/"; the whole text when it has none.
QString FileTitle(const QString &path);

// The text before the last "." anywhere in it; the whole text when it has none.
QString RemoveFileExtension(const QString &path);

// The leading decimal number of a text (blanks before it skipped), 0 when there is none.
double LeadingNumber(const QString &text);

// Creates every missing folder of the path, level by level; failures are ignored.
void CreateFolderPath(const QString &path);

} // namespace setupfiles
