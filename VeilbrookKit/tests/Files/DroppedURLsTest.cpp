/*
 * Checks how a list of dropped paths is split into videos, folders and loose files, with the two
 * tests passed in as functions. One table covers the split and the cap on loose files; the second
 * test records the questions asked, to pin the order and the number of calls.
 */
#include "VeilbrookKit/DroppedURLs.h"

#include <gtest/gtest.h>

#include <map>

using namespace veilbrook;

namespace {

QStringList names(const QString& prefix, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out.append(prefix + QString::number(i));
    return out;
}

bool isVideo(const QString& s)
{
    return s.startsWith(QLatin1String("v"));
}
// Says yes to videos too, so a route that asked this test first would count them as folders.
bool isFolder(const QString& s)
{
    return s.startsWith(QLatin1String("d")) || s.startsWith(QLatin1String("v"));
}

} // namespace

TEST(DroppedURLs, SplitsByTheTestsAndCapsLooseFiles)
{
    struct Case {
        QStringList input;
        int limit;
        int files;
        int folders;
        int videos;
        int looseIgnored;
        std::optional<int> foundCount;
    };
    // Past the limit, 51 files give 50 kept and a found count of 51. With folders and videos in
    // the drop, the 3 loose files are ignored and counted instead.
    const std::vector<Case> cases {
        { {}, 50, 0, 0, 0, 0, std::nullopt },
        { names("f", 50), 50, 50, 0, 0, 0, std::nullopt },
        { names("f", 51), 50, 50, 0, 0, 0, 51 },
        { names("d", 1) + names("f", 3) + names("v", 2), 50, 0, 1, 2, 3, std::nullopt },
        { names("v", 70), 50, 0, 0, 70, 0, std::nullopt },
    };
    for (const Case& c : cases) {
        const DroppedURLRoute r = DroppedURLs::route(c.input, c.limit, isVideo, isFolder);
        EXPECT_EQ(r.files.size(), c.files);
        EXPECT_EQ(r.folders.size(), c.folders);
        EXPECT_EQ(r.videos.size(), c.videos);
        EXPECT_EQ(r.looseIgnored, c.looseIgnored);
        EXPECT_EQ(r.foundCount, c.foundCount);
    }
}

TEST(DroppedURLs, KeepsInputOrderAndAsksEachTestAtMostOnce)
{
    std::map<QString, int> videoAsked, folderAsked;
    const auto r = DroppedURLs::route(
        { "f2", "v1", "f1", "f0" }, 2,
        [&](const QString& s) {
            ++videoAsked[s];
            return isVideo(s);
        },
        [&](const QString& s) {
            ++folderAsked[s];
            return isFolder(s);
        });
    EXPECT_EQ(r.files, (QStringList { "f2", "f1" }));
    EXPECT_EQ(r.foundCount, 3);
    EXPECT_EQ(r.videos, QStringList { "v1" });
    // count() is used since operator[] would add the key.
    EXPECT_EQ(folderAsked.count("v1"), 0u); // a video, both tests would say yes
    for (const auto& [name, n] : videoAsked)
        EXPECT_EQ(n, 1) << name.toStdString();
}
