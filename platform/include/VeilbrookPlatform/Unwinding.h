#pragma once

namespace veilbrook {

// Lets an exception pass later through the C library's own frames, such as a
// once-only initialisation another library runs through pthread_once. The C
// library loads what it needs for that the first time one does; when memory
// has run short by then, it cannot, and ends the process on the spot with a
// message of its own instead of letting the exception reach its handler. Run
// early, while memory is plentiful.
void prepareUnwinding();

} // namespace veilbrook
