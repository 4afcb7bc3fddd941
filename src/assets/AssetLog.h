#pragma once

#include <QString>

#include <functional>

// Where the asset readers and converters send their error lines. The text starts with ": " and the
// module and procedure (": mImageFunctions.ConvertImage.Error: 9"); the sink puts the current date and
// time in front and appends the line to the updater's log.
using AssetLog = std::function<void(const QString &text)>;
