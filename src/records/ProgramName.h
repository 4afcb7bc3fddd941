#pragma once

// Fieldbench's name, the title of its message boxes; here so that the shared records use it too.
inline constexpr const char *FieldbenchProgramName = "Fieldbench";
