#pragma once

#include <QDateTime>
#include <QEventLoop>
#include <QString>
#include <stdexcept>

struct CoreContext;
class FileSystem;

// A run-time error with the classic error number, for routines whose failure goes to the caller;
// the caller's handler logs the number.
class RunTimeError : public std::runtime_error {
public:
    RunTimeError(long number, const QString &description)
        : std::runtime_error(description.toStdString()), Number(number), Description(description) {}
    long Number;
    QString Description;
};

// The run-time error of a named file: Description is the file and the reason ("<path>: <reason>"), so that
// the message tells the user which file and why.
class FileError : public RunTimeError {
public:
    using RunTimeError::RunTimeError;
};

// The run-time error of a named file that is no file (a pipe, a folder, ...).
class NotAFileError : public FileError {
public:
    using FileError::FileError;
};

// Lets the event loop process the pending events once; a call from inside such a round returns at once.
// With QEventLoop::WaitForMoreEvents it sleeps until an event comes when none is pending.
void SafeDoEvents(CoreContext &ctx, QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

// The text after the last "/"; the whole text when it has none.
QString FileTitle(const QString &path);
// The text before the last "." anywhere in it (also a dot in a folder name); the whole text without one.
QString RemoveFileExtension(const QString &path);
// Neither off (0) nor result only (15).
bool IsIntervalActive(int intervalCode);
// Shortens a path to room characters by putting "..." for middle folders; unchanged when it fits or
// when no cut makes it fit.
QString ReduceInputString(const QString &text, int room);
// The file's creation date; invalid (the classic 0) when the file does not exist.
QDateTime GetFileCreationDate(const FileSystem &fs, const QString &path);
// "&H" and up to eight hexadecimal digits as the 32-bit pattern they give ("&HFF000000" is negative).
qint32 HexToLong(const QString &text);
// The system colour of a classic display element index as &H00BBGGRR; 0 for an unknown index.
qint32 GetSystemColor(long index);
// Each of the blue, green and red bytes times the factor, halves to even, at most 255; the top byte dropped.
qint32 ScaleColor(qint32 colour, float factor);
// The IEEE 754 single as eight upper-case hexadecimal digits, most significant byte first.
QString SingleToHex(float value);
// The reverse of SingleToHex for exactly eight characters; anything else gives 0.
float HexToSingle(const QString &text);
// The common logarithm; x of 0 or below raises error 5 (invalid procedure call).
double Log10(double x);

// Rounds to the nearest whole number, halves to the even neighbour, as the classic conversions do.
double RoundHalfEven(double x);
