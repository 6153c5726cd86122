/*
 * Holds the command-line help as one constant string and prints it to a stream the caller picks;
 * TextCommand passes standard error, which keeps standard output empty on a usage mistake.
 */
#include "Command.h"

namespace veilbrook::cli {

const char* usageText()
{
    // The 64 MiB below is typed by hand: change it together with maxTextInputBytes and
    // inputTooLarge in StandardInput.h.
    return "usage: veilbrook [--mode redact|pseudonymise] [--report] < input.txt > redacted.txt\n"
           "       veilbrook [--mode …] [--report] FILE\n"
           "       veilbrook [--mode …] [--report] [--allow-unchecked] --image IN OUT\n"
           "       veilbrook [--mode …] [--report] --doc IN OUT\n"
           "       veilbrook --deid IN OUT\n"
           "\n"
           "Finds personal and health information and replaces it with tokens such as [NAME_1].\n"
           "  --mode pseudonymise  stable keyed pseudonyms instead of numbered tokens\n"
           "  --report             per-type counts and findings (no values) as JSON on standard error\n"
           "  --allow-unchecked    write a redacted image even when faces or barcodes could not be checked\n"
           "\n"
           "Standard input holds at most 64 MiB of text. When any detector or custom rule cannot do its\n"
           "whole job, the tool writes nothing to standard output, says why on standard error and exits 1.\n";
}

void printUsage(std::FILE* to)
{
    // fputs adds no line end; the text carries its own.
    std::fputs(usageText(), to);
}

} // namespace veilbrook::cli
