#include "StandardInput.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <thread>

using veilbrook::cli::MappedInput;
using veilbrook::cli::maxTextInputBytes;
using veilbrook::cli::StandardInput;

namespace {

// Bytes that differ from page to page, so a misplaced or zeroed page shows.
QByteArray pagesOfText(qsizetype bytes)
{
    QByteArray text;
    for (int line = 0; text.size() < bytes; ++line)
        text += "line " + QByteArray::number(line) + " of the note\n";
    text.truncate(bytes);
    return text;
}

int openWith(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return -1;
    file.close();
    return ::open(QFile::encodeName(path).constData(), O_RDWR);
}

// Every byte of `mapped`, read as a decoder would read them.
QByteArray readAll(const MappedInput& mapped)
{
    return QByteArray(mapped.bytes().data(), mapped.bytes().size());
}

} // namespace

TEST(MappedInput, HoldsTheFileFromWhereItStands)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const long page = ::sysconf(_SC_PAGESIZE);
    const QByteArray bytes = pagesOfText(5 * page + 123);
    const int fd = openWith(dir.filePath("note"), bytes);
    ASSERT_GE(fd, 0);
    // From the start, from inside a page, from a page boundary, one byte.
    for (const qsizetype from : { qsizetype(0), qsizetype(1000), qsizetype(2 * page), bytes.size() - 1 }) {
        SCOPED_TRACE(from);
        const auto mapped = MappedInput::map(fd, from, bytes.size() - from);
        ASSERT_TRUE(mapped.has_value());
        QByteArray read;
        EXPECT_TRUE(mapped->readWhole([&] { read = readAll(*mapped); }));
        EXPECT_EQ(read, bytes.mid(from));
    }
    EXPECT_FALSE(MappedInput::map(fd, 0, 0).has_value());
    EXPECT_FALSE(MappedInput::map(-1, 0, 10).has_value());
    ::close(fd);
}

TEST(MappedInput, AFileCutShortWhileReadIsNoticedNotFatal)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const long page = ::sysconf(_SC_PAGESIZE);
    const QByteArray bytes = pagesOfText(8 * page);
    const int fd = openWith(dir.filePath("note"), bytes);
    ASSERT_GE(fd, 0);
    struct sigaction before { };
    ASSERT_EQ(::sigaction(SIGBUS, nullptr, &before), 0);

    const auto mapped = MappedInput::map(fd, 100, bytes.size() - 100);
    ASSERT_TRUE(mapped.has_value());
    ASSERT_EQ(::ftruncate(fd, page + 10), 0);
    QByteArray read;
    EXPECT_FALSE(mapped->readWhole([&] { read = readAll(*mapped); }));
    // The pages it still held read as they were; the rest came back as zeros.
    ASSERT_EQ(read.size(), bytes.size() - 100);
    EXPECT_EQ(read.left(page + 10 - 100), bytes.mid(100, page + 10 - 100));
    EXPECT_EQ(read.mid(2 * page), QByteArray(read.size() - 2 * page, '\0'));

    // The handler that was there before is back, and a later read that the
    // file keeps whole says so.
    struct sigaction after { };
    ASSERT_EQ(::sigaction(SIGBUS, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    const auto remapped = MappedInput::map(fd, 0, page + 10);
    ASSERT_TRUE(remapped.has_value());
    EXPECT_TRUE(remapped->readWhole([&] { read = readAll(*remapped); }));
    EXPECT_EQ(read, bytes.left(page + 10));
    ::close(fd);
}

TEST(MappedInputDeathTest, ABusErrorElsewhereIsNotSwallowed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const long page = ::sysconf(_SC_PAGESIZE);
    const QByteArray bytes = pagesOfText(4 * page);
    const int guarded = openWith(dir.filePath("guarded"), bytes);
    const int other = openWith(dir.filePath("other"), bytes);
    ASSERT_GE(guarded, 0);
    ASSERT_GE(other, 0);
    // The process that dies runs this test from the start and never cleans up after itself: the files live
    // on through their descriptors alone, so nothing is left behind.
    ASSERT_TRUE(dir.remove());
    EXPECT_EXIT(
        {
            const auto mapped = MappedInput::map(guarded, 0, bytes.size());
            void* const elsewhere = ::mmap(nullptr, std::size_t(bytes.size()), PROT_READ, MAP_PRIVATE, other, 0);
            if (!mapped || elsewhere == MAP_FAILED || ::ftruncate(other, 0) != 0)
                std::_Exit(3);
            mapped->readWhole([&] {
                volatile char past = static_cast<const char*>(elsewhere)[2 * page];
                (void)past;
            });
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGBUS), "");
    ::close(guarded);
    ::close(other);
}

namespace {

// What StandardInput::read makes of `bytes` coming as a regular file (from
// `from` on) and as a pipe.
struct Reading {
    std::optional<StandardInput> file;
    std::optional<StandardInput> pipe;
};

Reading readBoth(const QByteArray& bytes, long from = 0)
{
    Reading reading;
    if (std::FILE* file = std::tmpfile()) {
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), file);
        std::fflush(file);
        std::fseek(file, from, SEEK_SET);
        reading.file = StandardInput::read(file);
        std::fclose(file);
    }
    int ends[2];
    if (::pipe(ends) == 0) {
        std::thread writer([&] {
            // A reader that stops at the cap closes the pipe: the write then
            // fails rather than raising SIGPIPE.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            for (qsizetype at = 0; at < bytes.size();) {
                const ssize_t n = ::write(ends[1], bytes.constData() + at, std::size_t(bytes.size() - at));
                if (n <= 0)
                    break;
                at += n;
            }
            ::close(ends[1]);
        });
        std::FILE* pipe = ::fdopen(ends[0], "rb");
        reading.pipe = StandardInput::read(pipe);
        std::fclose(pipe);
        writer.join();
    }
    return reading;
}

} // namespace

// Decoding is strict UTF-8 however the input comes (short or long, a file
// mapped or read, a pipe): a byte-order mark is kept, anything that is not
// UTF-8 is refused, and an input past the cap is refused as too large.
TEST(StandardInput, DecodesStrictUtf8OrRefusesAlikeFromAFileAndAPipe)
{
    const QByteArray longText = pagesOfText(3 << 20); // read in parts on several threads
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<QString> text;
        bool tooLarge;
    } cases[] = {
        { "empty", QByteArray(), QString(), false },
        { "every width", QByteArray("a \xC3\xA9 \xE6\x9D\xB1 \xF0\x9F\x8F\xA5"),
            QString::fromUtf8("a \u00E9 \u6771 \U0001F3E5"), false },
        { "a byte-order mark is kept", QByteArray("\xEF\xBB\xBFhi"), QChar(0xFEFF) + QStringLiteral("hi"), false },
        { "a stray continuation byte", QByteArray("a\x80z"), std::nullopt, false },
        { "a sequence cut short", QByteArray("ab\xE6\x9D"), std::nullopt, false },
        { "an overlong form", QByteArray("\xC0\xAF"), std::nullopt, false },
        { "an encoded surrogate", QByteArray("\xED\xA0\x80"), std::nullopt, false },
        { "a long text", longText, QString::fromUtf8(longText), false },
        { "a long text broken near its end", longText + QByteArray("\xFF") + longText.left(10), std::nullopt, false },
        { "one byte past the cap", QByteArray(maxTextInputBytes + 1, 'a'), std::nullopt, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading reading = readBoth(c.bytes);
        for (const auto& input : { reading.file, reading.pipe }) {
            ASSERT_TRUE(input.has_value());
            EXPECT_EQ(input->tooLarge, c.tooLarge);
            ASSERT_EQ(input->text.has_value(), c.text.has_value());
            if (c.text) {
                EXPECT_TRUE(*input->text == *c.text);
            }
        }
    }
}

// A file is read from where standard input stands in it, and a file whose
// unread part is within the cap is read even when the whole is not.
TEST(StandardInput, AFileIsReadFromWhereItStands)
{
    const QByteArray head(1000, 'x');
    const QByteArray longText = pagesOfText(2 << 20);
    EXPECT_EQ(readBoth(head + longText, long(head.size())).file->text, QString::fromUtf8(longText));
    EXPECT_EQ(readBoth(head + "short", long(head.size())).file->text, QStringLiteral("short"));
    const QByteArray pastTheCap = QByteArray(100, 'x') + QByteArray(maxTextInputBytes, 'a');
    const Reading reading = readBoth(pastTheCap, 100);
    ASSERT_TRUE(reading.file.has_value());
    EXPECT_FALSE(reading.file->tooLarge);
    EXPECT_EQ(reading.file->text->size(), maxTextInputBytes);
}
