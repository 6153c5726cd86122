#include "StandardInput.h"

#include "VeilbrookPlatform/Parallel.h"

#include <QStringDecoder>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace veilbrook::cli {

namespace {

// The mapping being read, for the handler below: a bus error inside it is a
// page the file no longer holds. Set before the handler is installed and
// cleared after it is taken away.
std::atomic<std::uintptr_t> guardedFrom { 0 };
std::atomic<std::uintptr_t> guardedTo { 0 };
std::atomic<bool> pageLost { false };
std::uintptr_t pageBytes = 4096;
struct sigaction before { };
std::mutex guarding;

// Maps zeros over the page the file lost, so the read goes on, and notes it.
// A bus error anywhere else is left to the handler that was there before: it
// is put back, and the fault, met again on return, goes to it.
extern "C" void busError(int, siginfo_t* info, void*)
{
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (info->si_code == BUS_ADRERR && at >= guardedFrom.load() && at < guardedTo.load()) {
        void* const page = reinterpret_cast<void*>(at & ~(pageBytes - 1));
        if (::mmap(page, pageBytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            pageLost.store(true);
            return;
        }
    }
    ::sigaction(SIGBUS, &before, nullptr);
}

// Asks for the whole 2 MB pages inside a large buffer to be backed by 2 MB
// pages. The first touch of each 4 KB page is a fault, and on a virtual
// machine a fault costs about as much as detecting a kilobyte of text; the
// input and its decoded copy are written once from end to end, so they use
// every page they are given.
void preferLargePages(void* data, qsizetype bytes)
{
    constexpr std::uintptr_t large = std::uintptr_t(2) << 20;
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (at + large - 1) & ~(large - 1);
    const std::uintptr_t end = (at + static_cast<std::uintptr_t>(bytes)) & ~(large - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE); // advice only: failure costs nothing
}

struct InputBytes {
    QByteArray bytes;
    bool tooLarge = false;
};

// Where standard input stands in the regular file it is, and how many of the
// file's bytes lie after that.
struct FileStand {
    off_t at = 0;
    off_t unread = 0;
};

// Nothing when `fd` is no regular file.
std::optional<FileStand> fileStand(int fd)
{
    struct stat file { };
    if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode))
        return std::nullopt;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    return FileStand { at, at >= 0 && at < file.st_size ? file.st_size - at : 0 };
}

// The whole of standard input, or nothing when it cannot be read. Reading
// stops one byte past the cap, which is enough to refuse the input; a file
// whose unread part is already past the cap is refused unread.
std::optional<InputBytes> readAll(std::FILE* in)
{
    InputBytes input;
    if (const std::optional<FileStand> file = fileStand(fileno(in))) {
        const off_t unread = file->unread;
        if (unread > maxTextInputBytes) {
            input.tooLarge = true;
            return input;
        }
        if (unread > 0) {
            input.bytes.reserve(static_cast<qsizetype>(unread));
            preferLargePages(input.bytes.data(), input.bytes.capacity());
        }
    }
    // A file is read straight into the room made for it above; only what
    // comes beyond that goes through the buffer.
    if (const qsizetype room = input.bytes.capacity() - input.bytes.size(); room > 0) {
        const qsizetype held = input.bytes.size();
        input.bytes.resize(held + room);
        const size_t got = std::fread(input.bytes.data() + held, 1, static_cast<size_t>(room), in);
        input.bytes.truncate(held + static_cast<qsizetype>(got));
    }
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        input.bytes.append(buffer, static_cast<qsizetype>(n));
        if (input.bytes.size() > maxTextInputBytes) {
            input.tooLarge = true;
            return input;
        }
    }
    if (std::ferror(in))
        return std::nullopt;
    return input;
}

// UTF-16 units that valid UTF-8 `bytes` decode to: one per byte that starts a
// character, one more for each that starts a four-byte one.
qsizetype utf16Units(QByteArrayView bytes)
{
    qsizetype units = 0;
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
#if defined(__SSE2__)
    // Read as signed, a byte that starts a character is above -65 (0xBF), and
    // one that starts a four-byte one is -16 (0xF0) to -1. A byte lane adds at
    // most two a block, so it counts up to 127 blocks before the lanes are
    // summed.
    const __m128i continuation = _mm_set1_epi8(static_cast<char>(0xBF));
    const __m128i beforeFour = _mm_set1_epi8(static_cast<char>(0xEF));
    const __m128i zero = _mm_setzero_si128();
    while (end - at >= 16) {
        const qsizetype blocks = std::min<qsizetype>((end - at) / 16, 127);
        __m128i counts = zero;
        for (qsizetype k = 0; k < blocks; ++k, at += 16) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            counts = _mm_sub_epi8(counts, _mm_cmpgt_epi8(b, continuation));
            counts = _mm_sub_epi8(counts, _mm_and_si128(_mm_cmpgt_epi8(b, beforeFour), _mm_cmplt_epi8(b, zero)));
        }
        const __m128i sums = _mm_sad_epu8(counts, zero);
        units += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
    }
#endif
    for (; at < end; ++at) {
        const auto b = static_cast<unsigned char>(*at);
        units += qsizetype((b & 0xC0) != 0x80) + qsizetype(b >= 0xF0);
    }
    return units;
}

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

QStringDecoder strictUtf8()
{
    return QStringDecoder(
        QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
}

// Decodes `bytes` into exactly the `room` units at `out`, a slice at a time;
// false when they are not UTF-8, which is so too when they do not decode to
// exactly `room` units (valid UTF-8 does). No byte decodes to more than one
// unit of its own, so a slice with no more bytes than the room left is
// decoded in place; one that might not fit goes through a small buffer.
bool decodeInto(char16_t* out, qsizetype room, QByteArrayView bytes)
{
    constexpr qsizetype kSlice = 1 << 16;
    QStringDecoder decoder = strictUtf8();
    std::vector<char16_t> buffer;
    qsizetype written = 0;
    for (qsizetype at = 0; at < bytes.size();) {
        // A slice ends before a byte that starts a character; valid UTF-8
        // has one within three bytes.
        qsizetype end = std::min(bytes.size(), at + kSlice);
        for (int step = 0; step < 3 && end < bytes.size() && isContinuation(bytes[end]); ++step)
            ++end;
        const QByteArrayView slice = bytes.sliced(at, end - at);
        qsizetype units = 0;
        if (slice.size() <= room - written) {
            QChar* const to = reinterpret_cast<QChar*>(out + written);
            units = decoder.appendToBuffer(to, slice) - to;
            if (decoder.hasError())
                return false;
        } else {
            if (buffer.empty())
                buffer.resize(static_cast<std::size_t>(decoder.requiredSpace(kSlice + 3)));
            const QChar* const filled = decoder.appendToBuffer(reinterpret_cast<QChar*>(buffer.data()), slice);
            units = filled - reinterpret_cast<const QChar*>(buffer.data());
            if (decoder.hasError() || units > room - written)
                return false;
            std::copy_n(buffer.data(), units, out + written);
        }
        written += units;
        at = end;
    }
    return written == room;
}

// `bytes` read as strict UTF-8 (a byte-order mark is kept like any other
// character), or nothing when they are not UTF-8. A long input is decoded in
// parts on several threads: the first write to each page of the text is a
// fault in which the kernel clears the page, and from one thread those
// faults cost several times the decoding. Parts are cut before bytes that
// start a character, so each part is UTF-8 exactly when the whole is; each is
// first counted to find where its text goes. There are several parts per
// thread, taken in turn, so a thread that waits for its core or its pages
// holds back no other.
std::optional<QString> decodeUtf8(QByteArrayView bytes)
{
    constexpr qsizetype kPart = qsizetype(1) << 19;
    const auto threads = static_cast<std::size_t>(usableCores());
    const auto parts = static_cast<std::size_t>(bytes.size() / kPart);
    if (threads < 2 || parts < 4) {
        QStringDecoder decoder = strictUtf8();
        QString text(decoder.requiredSpace(bytes.size()), Qt::Uninitialized);
        preferLargePages(text.data(), text.size() * qsizetype(sizeof(QChar)));
        text.truncate(decoder.appendToBuffer(text.data(), bytes) - text.constData());
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    std::vector<qsizetype> cut(parts + 1, bytes.size());
    cut[0] = 0;
    for (std::size_t part = 1; part < parts; ++part) {
        qsizetype at = std::max(cut[part - 1], bytes.size() / qsizetype(parts) * qsizetype(part));
        while (at < bytes.size() && isContinuation(bytes[at]))
            ++at;
        cut[part] = at;
    }
    auto partBytes = [&](std::size_t part) { return bytes.sliced(cut[part], cut[part + 1] - cut[part]); };
    std::vector<qsizetype> units(parts, 0);
    inParallelParts(parts, threads, [&](std::size_t part) { units[part] = utf16Units(partBytes(part)); });
    std::vector<qsizetype> start(parts + 1, 0);
    for (std::size_t part = 0; part < parts; ++part)
        start[part + 1] = start[part] + units[part];
    QString text(start[parts], Qt::Uninitialized);
    preferLargePages(text.data(), text.size() * qsizetype(sizeof(QChar)));
    char16_t* const out = reinterpret_cast<char16_t*>(text.data());
    // Out of memory in any part is rethrown here once every part is done.
    std::vector<char> decoded(parts, 0);
    inParallelParts(parts, threads,
        [&](std::size_t part) { decoded[part] = decodeInto(out + start[part], units[part], partBytes(part)) ? 1 : 0; });
    if (std::find(decoded.begin(), decoded.end(), 0) != decoded.end())
        return std::nullopt;
    return text;
}

// `bytes` decoded, or what keeps them from being decoded: UTF-8 that is
// plainly wide text written without a byte-order mark is not taken as the
// text it spells with NULs between.
StandardInput decodeText(QByteArrayView bytes)
{
    StandardInput decoded;
    decoded.text = decodeUtf8(bytes);
    if (decoded.text)
        if ((decoded.wideText = unmarkedWideEncoding(bytes)))
            decoded.text.reset();
    return decoded;
}

// Files from this many bytes on are decoded from where the system holds them.
constexpr off_t kMapFrom = off_t(1) << 20;

// Standard input decoded straight from the file it is, when it is a long one;
// nothing when it is not, or when the file did not keep still while it was
// read (it was cut short, or it grew), which leaves it to be read as a stream.
// It is then left at its end.
std::optional<StandardInput> decodeMapped(std::FILE* in)
{
    const int fd = fileno(in);
    const std::optional<FileStand> file = fileStand(fd);
    if (!file)
        return std::nullopt;
    const auto [at, unread] = *file;
    if (unread < kMapFrom || unread > maxTextInputBytes)
        return std::nullopt;
    const std::optional<MappedInput> mapped = MappedInput::map(fd, at, static_cast<qsizetype>(unread));
    if (!mapped)
        return std::nullopt;
    StandardInput decoded;
    if (!mapped->readWhole([&] { decoded = decodeText(mapped->bytes()); }))
        return std::nullopt;
    char beyond = 0;
    if (pread(fd, &beyond, 1, at + unread) != 0 || lseek(fd, at + unread, SEEK_SET) < 0)
        return std::nullopt;
    return decoded;
}

} // namespace

std::optional<MappedInput> MappedInput::map(int fd, off_t offset, qsizetype size)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    if (size <= 0 || offset < 0 || page <= 0)
        return std::nullopt;
    // A mapping starts at a page: the bytes start that far into it.
    const off_t lead = offset % page;
    const auto mappingSize = static_cast<std::size_t>(size) + static_cast<std::size_t>(lead);
    void* const mapping = ::mmap(nullptr, mappingSize, PROT_READ, MAP_PRIVATE, fd, offset - lead);
    if (mapping == MAP_FAILED)
        return std::nullopt;
    return MappedInput(mapping, mappingSize, static_cast<const char*>(mapping) + lead, size);
}

MappedInput::MappedInput(void* mapping, std::size_t mappingSize, const char* data, qsizetype size)
    : m_mapping(mapping)
    , m_mappingSize(mappingSize)
    , m_data(data)
    , m_size(size)
{
}

MappedInput::MappedInput(MappedInput&& other) noexcept
    : m_mapping(std::exchange(other.m_mapping, nullptr))
    , m_mappingSize(std::exchange(other.m_mappingSize, 0))
    , m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

MappedInput::~MappedInput()
{
    if (m_mapping)
        ::munmap(m_mapping, m_mappingSize);
}

bool MappedInput::readWhole(const std::function<void()>& read) const
{
    const std::lock_guard lock(guarding);
    pageBytes = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    guardedFrom.store(reinterpret_cast<std::uintptr_t>(m_mapping));
    guardedTo.store(reinterpret_cast<std::uintptr_t>(m_mapping) + m_mappingSize);
    pageLost.store(false);
    struct sigaction action { };
    action.sa_sigaction = busError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGBUS, &action, &before) != 0)
        return false;
    struct Restore {
        ~Restore()
        {
            ::sigaction(SIGBUS, &before, nullptr);
            guardedFrom.store(0);
            guardedTo.store(0);
        }
    } restore;
    read();
    return !pageLost.load();
}

std::optional<StandardInput> StandardInput::read(std::FILE* in)
{
    if (std::optional<StandardInput> mapped = decodeMapped(in))
        return mapped;
    std::optional<InputBytes> input = readAll(in);
    if (!input)
        return std::nullopt;
    if (input->tooLarge) {
        StandardInput decoded;
        decoded.tooLarge = true;
        return decoded;
    }
    return decodeText(input->bytes);
}

} // namespace veilbrook::cli
