#pragma once

#include "Command.h"

namespace veilbrook::cli {

// veilbrook [--mode redact|pseudonymise] [--report] [--allow-unchecked] --image IN OUT
//
// Reads IN, finds identifiers in its text, faces and codes, and writes OUT as
// a PNG with every enabled finding covered by a black box (in pseudonymise
// mode, text findings show their keyed pseudonym instead). OUT is replaced only
// by a complete new file. When the face or code check could not run, nothing
// is written and the status is non-zero, unless --allow-unchecked is given.
class ImageCommand : public Command {
public:
    // Painting pseudonyms needs fonts, so this form runs under a GUI
    // application object (on the offscreen platform).
    static bool wantsFonts(int argc, char** argv);

    bool accepts(const QStringList& args) const override;
    int run(const QStringList& args) override;
};

} // namespace veilbrook::cli
