// What the build steps that turn the rules resource into a pack share: the
// arguments, reading the resource, writing the pack, and their errors.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
#include <exception>

namespace veilbrook::tools {

// Runs the build step `name` (RULESET-FILE PACK-FILE): `pack` makes the pack
// from the resource's bytes. 0 once the pack is written, 1 on any failure, 2
// on bad arguments.
template <typename MakePack> int packRuleset(int argc, char** argv, const char* name, MakePack pack)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s RULESET-FILE PACK-FILE\n", name);
        return 2;
    }
    try {
        QFile in(QString::fromLocal8Bit(argv[1]));
        if (!in.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "%s: cannot read %s\n", name, argv[1]);
            return 1;
        }
        const QByteArray bytes = pack(in.readAll());
        QFile out(QString::fromLocal8Bit(argv[2]));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() || !out.flush()) {
            std::fprintf(stderr, "%s: cannot write %s\n", name, argv[2]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
    return 0;
}

} // namespace veilbrook::tools
