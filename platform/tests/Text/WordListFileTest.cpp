#include "VeilbrookPlatform/WordListFile.h"

#include "VeilbrookPlatform/Error.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace veilbrook {
namespace {

std::vector<QString> listedWords(const QString& path)
{
    std::vector<QString> words;
    readWordListFile(path, [&](QStringView word) { words.push_back(word.toString()); });
    return words;
}

TEST(WordListFile, TakesOneTrimmedWordALineAndSkipsCommentsAndBlanks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("words.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Windows line ends, blanks around words, a comment, blank lines, a
    // non-ASCII word and a last line with no line end.
    file.write("# a comment\r\n  de \r\n\r\n   \n\tl'examen\nmañana\n#also skipped\nund");
    file.close();
    const std::vector<QString> expected { QStringLiteral("de"), QStringLiteral("l'examen"), QString::fromUtf8("mañana"),
        QStringLiteral("und") };
    EXPECT_EQ(listedWords(path), expected);
}

TEST(WordListFile, EmptyAndUnreadableFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString empty = dir.filePath(QStringLiteral("empty.txt"));
    QFile file(empty);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A list without a word is a damaged one (an interrupted copy, a full
    // disk): refused, not read as "no words".
    EXPECT_THROW(listedWords(empty), Error);
    QFile comments(dir.filePath(QStringLiteral("comments.txt")));
    ASSERT_TRUE(comments.open(QIODevice::WriteOnly));
    comments.write("# only a comment\n\n");
    comments.close();
    EXPECT_THROW(listedWords(comments.fileName()), Error);
    EXPECT_THROW(listedWords(dir.filePath(QStringLiteral("missing.txt"))), Error);
    EXPECT_THROW(listedWords(dir.path()), Error); // a folder is no word list
}

} // namespace
} // namespace veilbrook
