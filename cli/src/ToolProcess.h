#pragma once

namespace veilbrook::cli {

// What both of the tool's programs set up first: the toolkit's diagnostics
// stay off standard error unless VEILBROOK_DEBUG is set, and whatever ends
// the process before a form has finished says why in one sentence and exits
// with exitFailure (nothing has reached standard output by then, since each
// form writes it only once its work is done).
void installToolHandlers();

// The program that runs the image, document and medical-file forms, beside
// the running executable.
inline constexpr const char* filesProgramName = "veilbrook-files";

} // namespace veilbrook::cli
