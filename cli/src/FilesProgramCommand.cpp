/*
 * Replaces the running process with the files program from the same folder, for arguments that do
 * not parse as the text form.
 */
#include "FilesProgramCommand.h"

#include "ToolProcess.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace veilbrook::cli {

FilesProgramCommand::FilesProgramCommand(int argc, char** argv)
    : m_argc(argc)
    , m_argv(argv)
{
}

bool FilesProgramCommand::accepts(const QStringList& args) const
{
    // "--report" alone parses and is left to another command; "--report a.txt" does not, and is
    // taken.
    return !parseOptions(args, standardInputShape()).has_value();
}

int FilesProgramCommand::run(const QStringList&)
{
    const QByteArray program = QFile::encodeName(
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(filesProgramName));
    // execv needs a null-terminated array, and argc must be at least 1 for front to be valid.
    std::vector<char*> arguments(m_argv, m_argv + m_argc);
    arguments.front() = const_cast<char*>(program.constData());
    arguments.push_back(nullptr);
    // Buffered output would be lost when the process image is replaced.
    std::fflush(nullptr);
    ::execv(program.constData(), arguments.data());
    std::fprintf(stderr, "veilbrook: cannot start %s (%s), which runs this form of the tool; nothing was redacted\n",
        program.constData(), std::strerror(errno));
    return exitFailure;
}

} // namespace veilbrook::cli
