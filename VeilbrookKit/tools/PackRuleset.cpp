// Build step: writes the rules resource in the compact form that the tools
// read at start-up instead of decoding the JSON, stamped with the digest of
// the resource's bytes (the JSON stays the source).
// Usage: veilbrook-pack-ruleset RULESET-FILE PACK-FILE
#include "Core/PackedResource.h"
#include "VeilbrookKit/Ruleset.h"

#include <QFile>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: veilbrook-pack-ruleset RULESET-FILE PACK-FILE\n", stderr);
        return 2;
    }
    try {
        QFile in(QString::fromLocal8Bit(argv[1]));
        if (!in.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "veilbrook-pack-ruleset: cannot read %s\n", argv[1]);
            return 1;
        }
        const QByteArray json = in.readAll();
        veilbrook::ResourceDigest digest;
        digest.addBytes(json.constData(), static_cast<std::size_t>(json.size()));
        const QByteArray pack = veilbrook::Ruleset::decode(json).pack(digest.value());
        QFile out(QString::fromLocal8Bit(argv[2]));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(pack) != pack.size() || !out.flush()) {
            std::fprintf(stderr, "veilbrook-pack-ruleset: cannot write %s\n", argv[2]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "veilbrook-pack-ruleset: %s\n", e.what());
        return 1;
    }
    return 0;
}
