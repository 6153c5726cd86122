#pragma once

#include "VeilbrookPlatform/Error.h"

namespace veilbrook {

// A text, face or barcode recogniser could not run (missing model or language
// data, an image it cannot take, a library failure).
class RecognitionError : public Error {
public:
    using Error::Error;
};

} // namespace veilbrook
