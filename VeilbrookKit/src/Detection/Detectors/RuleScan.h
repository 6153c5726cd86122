#pragma once

// Private to the detection library: one pass of a multi-pattern scanner over a
// text that tells, for each rule of a ruleset, where the rule may match.
//
// Each alternative of a rule may carry scan cores (`RegexRule::scanCores`):
// patterns for the scanner that together match from wherever the
// alternative's match can start, after a lead matching what its look-behind
// checks. The cores are
// compiled at build time into a pack; the detector then tries a rule with its
// own pattern only at the places the scan reports, and finds exactly what it
// finds when it tries every place.

#include "VeilbrookKit/Ruleset.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace veilbrook {

// Where one rule may start: every position of every span (UTF-16 offsets,
// both ends included, in order and apart), or anywhere when `everywhere`.
struct RuleCandidates {
    bool everywhere = true;
    std::vector<std::pair<qsizetype, qsizetype>> spans;
};

class RuleScan {
public:
    // The pack of the cores of `ruleset`, stamped with a digest of its rules.
    // Throws Error when the scanner refuses the cores together, or when a
    // rule's pattern does not compile.
    static QByteArray pack(const Ruleset& ruleset);
    // The scan in `pack` when it was made for `ruleset` on a machine like
    // this one; nothing otherwise (the rules are then tried everywhere).
    static std::shared_ptr<const RuleScan> fromPack(const char* data, std::size_t size, const Ruleset& ruleset);
    // The pack "ruleset-scan.pack" of the library's resources, as above.
    static std::shared_ptr<const RuleScan> bundled(const Ruleset& ruleset);

    ~RuleScan();
    RuleScan(const RuleScan&) = delete;
    RuleScan& operator=(const RuleScan&) = delete;

    // One entry per rule. A rule without a core, and every rule when the
    // scan cannot run, is to be tried everywhere.
    std::vector<RuleCandidates> candidates(const QString& text) const;

    struct Rule {
        std::uint8_t scanned = 0; // 0: tried everywhere, 1: where the scan points
        std::uint8_t caseless = 0;
        std::uint32_t reach = 0; // the widest match of a lead and core up to where case stops mattering, or kUnbounded
        std::uint32_t width = 0; // the widest match of a lead and core where case matters, or kUnbounded
    };
    // How the scanner reports the matches of one lead and core: the rule's
    // match starts from `longest` to `shortest` characters before where the
    // core ends or, when `starts`, from `leadShortest` after where the
    // leftmost match of the lead starts to `shortest` before the end. A core
    // that starts with a run of any length of some characters (`run`, as the
    // scanner reads them) is scanned without it: the match may then also
    // start anywhere in the run of them that stands before.
    struct Core {
        std::uint32_t rule = 0;
        std::uint8_t starts = 0;
        std::uint32_t shortest = 0;
        std::uint32_t longest = 0;
        std::uint32_t leadShortest = 0;
        std::array<std::uint64_t, 4> run {};

        bool hasRun() const { return (run[0] | run[1] | run[2] | run[3]) != 0; }
        bool inRun(unsigned char c) const { return (run[c / 64] >> (c % 64)) & 1u; }
    };
    static constexpr std::uint32_t kUnbounded = UINT32_MAX;

    // A lead and core that match one of a few fixed rows of characters, each
    // from a set (as the scanner reads them), and that start with a digit, a
    // capital letter or a character beyond ASCII after the lead: the detector
    // matches each row itself at every such character instead of the
    // scanner, which handles rows like that slowly (where digits come close
    // together, or as an automaton over every byte when they hold nothing it
    // can look for first). A match of a row is where the rule may start.
    struct Fixed {
        std::uint32_t core = 0;
        std::uint32_t lead = 0; // how many of `sets` are the lead's
        std::vector<std::array<std::uint64_t, 4>> sets;
        // How many sets after the lead need no check where the byte tables
        // and the run of digits agree (worked out when the pack is read).
        std::uint32_t known = 0;
    };
    static constexpr std::size_t kMaxFixed = 32;
    static constexpr std::size_t kMaxFixedLength = 64;

private:
    using Spans = std::vector<std::pair<qsizetype, qsizetype>>;
    RuleScan() = default;
    // Widens `spans` (one per rule) around the characters of `text` at
    // `special` (in order), which fold specially; false when the scan fails.
    bool addAroundSpecial(const QString& text, const std::vector<qsizetype>& special, std::vector<Spans>& spans) const;
    // Scans `size` bytes at `bytes` for every core, reporting matches to `context`; false when the scanner fails.
    bool scan(const char* bytes, std::size_t size, void* context) const;
    std::vector<Rule> m_rules;
    std::vector<Core> m_cores;
    std::vector<Fixed> m_fixed;
    // For each of the first kFixedAhead places after the lead and each byte,
    // the fixed cores (bits by their place in m_fixed) whose set there holds
    // it (or that end before), and those whose lead ends with a set that
    // holds it (or that have no lead).
    static constexpr std::size_t kFixedAhead = 4;
    std::array<std::array<std::uint32_t, 256>, kFixedAhead> m_fixedAt {};
    std::array<std::uint32_t, 256> m_fixedAfter {};
    // Where capital letters are tried (worked out when the pack is read): at
    // all, after a letter or digit, before a byte other than a digit, a
    // capital or kBeyondAscii.
    bool m_capitals = false;
    bool m_capitalAfterWord = false;
    bool m_capitalBeforeOther = false;
    // For each length of a run of digits and kBeyondAscii (the last entry
    // for all longer ones), the fixed cores that may match from its start.
    static constexpr std::size_t kFixedRuns = 32;
    std::array<std::uint32_t, kFixedRuns> m_fixedRun {};
    struct Database;
    std::unique_ptr<Database> m_database;
};

// Whether a character's case folding leads into ASCII or to several
// characters: where it stands, a rule's case-insensitive groups may match
// text its core does not.
bool foldsSpecially(char32_t c);

} // namespace veilbrook
