#pragma once

#include "VeilbrookKit/DetectionSource.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace veilbrook {

// One alternative of a rule for the rule scanner (written by the rules
// generator; see RuleScan): `core` matches from wherever the alternative's
// match can start, `lead` (possibly empty) what its look-behind checks before,
// and `folds`, when either ignores case, their text up to the end of the last
// part that does.
struct ScanCore {
    QString lead;
    QString core;
    QString folds;

    friend bool operator==(const ScanCore&, const ScanCore&) = default;
};

// One rule of the rules resource: every match of `pattern` (ICU syntax, the
// whole match) is a finding of `type` with `confidence` and `disposition`.
struct RegexRule {
    QString type;
    QString name;
    QString pattern;
    double confidence = 0;
    std::optional<bool> caseInsensitive;
    std::optional<Disposition> disposition;
    // One or more for each alternative of `pattern` (several together match
    // what the alternative does), or none when the rule is to be tried
    // everywhere.
    std::vector<ScanCore> scanCores;

    friend bool operator==(const RegexRule&, const RegexRule&) = default;
};

// The rules resource "ruleset.json": decoded whole, and refused whole when
// any part of it is malformed.
struct Ruleset {
    qint64 version = 0;
    std::vector<RegexRule> rules;

    // Reads "ruleset.json" from the library's resources, from its pack
    // ("ruleset.pack") when one made from these very bytes is there. Throws
    // VeilbrookError::rulesetMissing when it is not there, Error when it
    // cannot be read and JsonDecodeError when it does not decode.
    static Ruleset bundled();
    // Throws JsonDecodeError.
    static Ruleset decode(const QByteArray& json);

    // The rules in a compact binary form read without parsing (the build
    // writes it beside the resource), stamped with `sourceDigest`, the digest
    // of the resource's bytes.
    QByteArray pack(std::uint64_t sourceDigest) const;
    // The rules of a block made by `pack` on a machine of the same kind, or
    // nothing when it is not such a block, carries another digest or is
    // damaged anywhere.
    static std::optional<Ruleset> fromPack(const char* data, std::size_t size, std::uint64_t sourceDigest);

    friend bool operator==(const Ruleset&, const Ruleset&) = default;
};

// JSON with the resource's keys; "caseInsensitive", "disposition" and "scanCores" (each "core" with its
// "lead" and "folds" when not empty) only when present.
void to_json(nlohmann::json& j, const RegexRule& rule);
void from_json(const nlohmann::json& j, RegexRule& rule);
void to_json(nlohmann::json& j, const Ruleset& ruleset);
void from_json(const nlohmann::json& j, Ruleset& ruleset);

} // namespace veilbrook
