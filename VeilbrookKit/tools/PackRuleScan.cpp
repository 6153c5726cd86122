// Build step: compiles the scan cores of the rules resource into the pack the
// rules detector maps at start-up (compiling them at run time would cost seconds).
// Usage: veilbrook-pack-rule-scan RULESET-FILE PACK-FILE
#include "Detection/Detectors/RuleScan.h"
#include "VeilbrookKit/Ruleset.h"

#include <QFile>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: veilbrook-pack-rule-scan RULESET-FILE PACK-FILE\n", stderr);
        return 2;
    }
    try {
        QFile in(QString::fromLocal8Bit(argv[1]));
        if (!in.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "veilbrook-pack-rule-scan: cannot read %s\n", argv[1]);
            return 1;
        }
        const QByteArray pack = veilbrook::RuleScan::pack(veilbrook::Ruleset::decode(in.readAll()));
        QFile out(QString::fromLocal8Bit(argv[2]));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(pack) != pack.size() || !out.flush()) {
            std::fprintf(stderr, "veilbrook-pack-rule-scan: cannot write %s\n", argv[2]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "veilbrook-pack-rule-scan: %s\n", e.what());
        return 1;
    }
    return 0;
}
