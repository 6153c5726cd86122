/*
 * Runs SessionSaver against a real temporary directory, with two callbacks standing in for the
 * file and folder panels. A test sets the answers the panels give, builds image, text or document
 * sessions, and calls save(). It then checks three things: the returned optional, which is empty
 * when there is nothing to report and otherwise holds the failure message; what the panels were
 * asked; and which files and pixels ended up on disk. The last test needs no panels and checks how
 * session names turn into file names.
 */
#include "Sidebar/SessionSaver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

QImage picture(QColor color, int width = 12, int height = 8)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(color);
    return image;
}

// The thumbnail is 12 by 8 in the given colour and the source is 30 by 30 in green, so both size
// and colour of a written file show which of the two was used.
HistorySession imageSession(const std::optional<QString>& name, QColor color = Qt::red)
{
    HistorySession session;
    session.id = QUuid::createUuid();
    session.isImage = true;
    session.name = name;
    session.thumbnail = picture(color);
    // The unredacted source must never be what is written.
    session.sourceImage = picture(Qt::green, 30, 30);
    return session;
}

HistorySession textSession()
{
    HistorySession session;
    session.id = QUuid::createUuid();
    session.text = QStringLiteral("[NAME_1]");
    return session;
}

// Takes the pages by value so they can be moved into the session. No thumbnail is set, so the
// pages are the only pictures a document session carries here.
HistorySession documentSession(const std::optional<QString>& name, std::vector<QImage> pages)
{
    HistorySession session;
    session.id = QUuid::createUuid();
    session.isImage = true;
    session.name = name;
    std::vector<DocumentPageImage> stored;
    for (QImage& page : pages)
        stored.push_back({ std::move(page), QStringLiteral("page") });
    session.pages = std::move(stored);
    return session;
}

class SessionSaverTest : public ::testing::Test {
protected:
    // The callbacks read the fixture's answers when save() runs, not when the saver is built, and
    // they capture this, so the saver must not outlive the fixture.
    SessionSaver saver()
    {
        return SessionSaver(
            [this](const QString& suggested, const QString& filter) -> std::optional<QString> {
                m_suggested << suggested;
                m_filters << filter;
                return m_savePath;
            },
            [this]() -> std::optional<QString> {
                ++m_folderAsks;
                return m_folder;
            });
    }

    // Looks only at the top level of the temporary directory and leaves out folders. Hidden files
    // are included so that a leftover dot file would show up too.
    QStringList files() const
    {
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir m_dir;
    // Unset means the user cancelled the file panel; m_folder works the same way for the folder
    // panel.
    std::optional<QString> m_savePath;
    std::optional<QString> m_folder;
    QStringList m_suggested;
    QStringList m_filters;
    int m_folderAsks = 0;
};

TEST_F(SessionSaverTest, OneImageAmongTextSessionsIsSavedAsItsRedactedPNGThroughTheFilePanel)
{
    m_savePath = m_dir.filePath(QStringLiteral("out.png"));
    const HistorySession image = imageSession(QStringLiteral("Scan"));
    EXPECT_FALSE(saver().save({ textSession(), image, textSession() }));
    EXPECT_EQ(m_suggested, QStringList { QStringLiteral("Scan.png") });
    EXPECT_EQ(m_folderAsks, 0);
    QImageReader reader(*m_savePath);
    // The format has to be asked before read(), because a reader whose image has already been read
    // answers with an empty format.
    EXPECT_EQ(reader.format(), "png");
    const QImage written = reader.read();
    EXPECT_EQ(written.size(), image.thumbnail->size());
    EXPECT_EQ(written.pixelColor(0, 0), QColor(Qt::red));
}

TEST_F(SessionSaverTest, WhatIsNotAnImageOrIsCancelledWritesNothingAndSaysNothing)
{
    // Only text: no panel at all.
    EXPECT_FALSE(saver().save({ textSession(), textSession() }));
    EXPECT_TRUE(m_suggested.isEmpty());
    EXPECT_EQ(m_folderAsks, 0);
    // Cancelled panels.
    EXPECT_FALSE(saver().save({ imageSession(std::nullopt) }));
    // The name was suggested before the cancel, so an unnamed image is offered as redacted.png.
    // One image asks for a file; only the two in the next call ask for a folder.
    EXPECT_EQ(m_suggested.last(), QStringLiteral("redacted.png"));
    EXPECT_FALSE(saver().save({ imageSession(std::nullopt), imageSession(std::nullopt) }));
    EXPECT_EQ(m_folderAsks, 1);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(SessionSaverTest, AnImageThatCannotBeEncodedIsReportedAtOnce)
{
    HistorySession broken = imageSession(QStringLiteral("x"));
    broken.thumbnail = QImage();
    EXPECT_EQ(saver().save({ broken }), QString::fromUtf8(SessionSaver::encodeFailure));
    // The message comes back without either panel having opened, so the user is not asked for a
    // place that would stay empty.
    EXPECT_TRUE(m_suggested.isEmpty());
    EXPECT_EQ(m_folderAsks, 0);
}

TEST_F(SessionSaverTest, AFolderSaveKeepsEveryFileInsideTheFolderAndReplacesNothing)
{
    m_folder = m_dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(*m_folder));
    {
        // The enclosing block closes the file, so its bytes are on disk before the saver looks at
        // the folder.
        QFile existing(QDir(*m_folder).filePath(QStringLiteral("same.png")));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("keep me");
    }
    // Names in order: "a/b" becomes a_b; ".." leaves no usable stem, so its position gives
    // redacted-2; the two called "same" find same.png taken and become "same 2" and "same 3"; the
    // unnamed fifth becomes redacted-5; ".hidden" loses its dot. The document in seventh place is
    // neither written nor reported.
    const std::vector<HistorySession> sessions = { imageSession(QStringLiteral("a/b")),
        imageSession(QStringLiteral("..")), imageSession(QStringLiteral("same"), Qt::blue),
        imageSession(QStringLiteral("same"), Qt::yellow), imageSession(std::nullopt),
        imageSession(QStringLiteral(".hidden")), documentSession(QStringLiteral("doc"), { picture(Qt::white) }) };

    EXPECT_FALSE(saver().save(sessions));
    const QStringList written = QDir(*m_folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(written,
        (QStringList { QStringLiteral("a_b.png"), QStringLiteral("hidden.png"), QStringLiteral("redacted-2.png"),
            QStringLiteral("redacted-5.png"), QStringLiteral("same 2.png"), QStringLiteral("same 3.png"),
            QStringLiteral("same.png") }));
    QFile kept(QDir(*m_folder).filePath(QStringLiteral("same.png")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    EXPECT_EQ(QImage(QDir(*m_folder).filePath(QStringLiteral("same 2.png"))).pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(QImage(QDir(*m_folder).filePath(QStringLiteral("same 3.png"))).pixelColor(0, 0), QColor(Qt::yellow));
    EXPECT_EQ(files(), QStringList()) << "nothing lands beside the chosen folder";
}

TEST_F(SessionSaverTest, AFolderThatCannotBeWrittenCountsEachImageAsAFailure)
{
    // A plain file where the folder should be: nothing can be written into
    // it, whoever runs the test.
    m_folder = m_dir.filePath(QStringLiteral("not-a-folder"));
    {
        QFile file(*m_folder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Both writes are attempted and counted into one message, rather than the save ending at the
    // first failure.
    const auto failure = saver().save({ imageSession(std::nullopt), imageSession(std::nullopt) });
    EXPECT_EQ(failure, QStringLiteral("Couldn’t save 2 of 2 images to that folder."));
}

TEST_F(SessionSaverTest, ADocumentBecomesOnePDFOfItsPagesOrAFailureWhenAPageIsUnreadable)
{
    m_savePath = m_dir.filePath(QStringLiteral("letter.pdf"));
    EXPECT_FALSE(saver().save({ documentSession(QStringLiteral("Letter"),
        { picture(Qt::white, 60, 80), picture(Qt::gray, 60, 80), picture(Qt::black, 50, 50) }) }));
    EXPECT_EQ(m_suggested.last(), QStringLiteral("Letter.pdf"));
    QFile pdf(*m_savePath);
    // Left open, this handle would still be on the file while pdfinfo reads it, hence the close()
    // before the process starts.
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    pdf.close();
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), { *m_savePath });
    // Needs pdfinfo installed: waitForFinished() also returns false when the program could not be
    // started, which ends the test here.
    ASSERT_TRUE(info.waitForFinished(30000));
    // The newline after the 3 pins the whole number, so a count such as 30 would not match.
    EXPECT_TRUE(
        QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n"))));

    EXPECT_FALSE(saver().save({ documentSession(std::nullopt, { picture(Qt::white) }) }));
    EXPECT_EQ(m_suggested.last(), QStringLiteral("redacted.pdf"));

    // Remembers how many file panels have opened so far, so that an unchanged count after the next
    // save proves none was shown.
    const int asked = static_cast<int>(m_suggested.size());
    // One null page among two fails the whole document instead of giving a PDF with a page left
    // out.
    EXPECT_EQ(saver().save({ documentSession(QStringLiteral("x"), { picture(Qt::white), QImage() }) }),
        QString::fromUtf8(SessionSaver::documentFailure));
    EXPECT_EQ(m_suggested.size(), asked) << "no panel for a document that cannot be rebuilt";
}

TEST_F(SessionSaverTest, AFailedSingleWriteNamesWhatAndWhy)
{
    // The folder "missing" is never created, so the write itself fails after the panel has
    // answered.
    m_savePath = m_dir.filePath(QStringLiteral("missing/out.png"));
    const auto failure = saver().save({ imageSession(std::nullopt) });
    ASSERT_TRUE(failure);
    // Only the start is compared, since the reason after the colon depends on the error met.
    EXPECT_TRUE(failure->startsWith(QStringLiteral("Couldn’t save the redacted image: "))) << failure->toStdString();
}

TEST(SessionSaverNames, SafeFileStemsAreOnePlainName)
{
    // Slashes, backslashes and control characters become underscores, while a colon and inner
    // spaces stay. Leading dots are dropped, so "..\x" gives "_x", and a name with nothing left
    // gives no stem.
    const std::pair<QString, std::optional<QString>> cases[] = {
        { QStringLiteral("Scan 3"), QStringLiteral("Scan 3") },
        { QStringLiteral("a/b"), QStringLiteral("a_b") },
        { QStringLiteral("..\\x"), QStringLiteral("_x") },
        { QStringLiteral(".."), std::nullopt },
        { QStringLiteral("."), std::nullopt },
        { QStringLiteral("   "), std::nullopt },
        { QStringLiteral("tab\there"), QStringLiteral("tab_here") },
        { QStringLiteral("12/03/2026 09:00"), QStringLiteral("12_03_2026 09:00") },
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(SessionSaver::safeFileStem(name), expected);
    }
    // The limit counts UTF-8 bytes, not characters: 400 letters of two bytes each make 800 bytes
    // and must be cut to at most 200.
    EXPECT_LE(SessionSaver::safeFileStem(QString(400, u'é'))->toUtf8().size(), 200);
}

} // namespace
