#pragma once

#include "Command.h"

namespace veilbrook::cli {

// `veilbrook --deid IN OUT`: blanks the identifying header fields of a DICOM
// or EDF file and writes the copy to OUT atomically. Unsupported or damaged
// input is an error and leaves no output file.
class DeidCommand : public Command {
public:
    bool accepts(const QStringList& args) const override;
    int run(const QStringList& args) override;
};

} // namespace veilbrook::cli
