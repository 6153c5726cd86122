#include "VeilbrookKit/WideEncoding.h"

#include <array>
#include <cstring>

namespace veilbrook {

namespace {

// The least share of NULs in the bytes of a code unit that are NUL in text of
// ASCII characters, and the most in those that hold the characters. Text of
// other characters that still reads as UTF-8 leaves fewer NULs where they
// belong; text that merely holds NULs has them in every place alike.
constexpr double kMostlyNul = 0.6;
constexpr double kHardlyNul = 0.2;

} // namespace

QString encodingName(WideEncoding encoding)
{
    switch (encoding) {
    case WideEncoding::utf16LE:
        return QStringLiteral("UTF-16LE");
    case WideEncoding::utf16BE:
        return QStringLiteral("UTF-16BE");
    case WideEncoding::utf32LE:
        return QStringLiteral("UTF-32LE");
    case WideEncoding::utf32BE:
        return QStringLiteral("UTF-32BE");
    }
    return {};
}

std::optional<WideEncoding> unmarkedWideEncoding(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    if (n < 2 || std::memchr(bytes.data(), 0, static_cast<std::size_t>(n)) == nullptr)
        return std::nullopt;
    // NULs and bytes at each place in four.
    std::array<qsizetype, 4> nuls {};
    std::array<qsizetype, 4> all {};
    const char* const data = bytes.data();
    qsizetype at = 0;
    for (; n - at >= 4; at += 4)
        for (qsizetype k = 0; k < 4; ++k)
            nuls[std::size_t(k)] += data[at + k] == 0 ? 1 : 0;
    for (std::size_t k = 0; k < 4; ++k)
        all[k] = n / 4;
    for (; at < n; ++at) {
        nuls[std::size_t(at % 4)] += data[at] == 0 ? 1 : 0;
        ++all[std::size_t(at % 4)];
    }
    auto share = [](qsizetype part, qsizetype whole) { return whole == 0 ? 0.0 : double(part) / double(whole); };

    // UTF-32: one place in four holds the characters, the other three NULs.
    if (n >= 4) {
        for (std::size_t held = 0; held < 4; ++held) {
            bool others = true;
            for (std::size_t k = 0; k < 4; ++k)
                if (k != held && share(nuls[k], all[k]) < kMostlyNul)
                    others = false;
            if (others && share(nuls[held], all[held]) <= kHardlyNul)
                return held == 3 ? WideEncoding::utf32BE : WideEncoding::utf32LE;
        }
    }
    // UTF-16: the even or the odd bytes hold the characters, the others NULs.
    const double even = share(nuls[0] + nuls[2], all[0] + all[2]);
    const double odd = share(nuls[1] + nuls[3], all[1] + all[3]);
    if (odd >= kMostlyNul && even <= kHardlyNul)
        return WideEncoding::utf16LE;
    if (even >= kMostlyNul && odd <= kHardlyNul)
        return WideEncoding::utf16BE;
    return std::nullopt;
}

} // namespace veilbrook
