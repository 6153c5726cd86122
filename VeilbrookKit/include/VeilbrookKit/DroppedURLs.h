#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace veilbrook {

// How one drop of several locations is split.
struct DroppedURLRoute {
    QStringList videos; // every location the video test accepted
    QStringList folders; // every other location the folder test accepted
    QStringList files; // the loose files kept for opening
    // Loose files dropped because folders came in the same gesture.
    int looseIgnored = 0;
    // How many loose files there were when they exceeded the limit.
    std::optional<int> foundCount;

    friend bool operator==(const DroppedURLRoute&, const DroppedURLRoute&) = default;
};

// Splits dropped or picked locations into videos, folders and loose files.
// Touches no file itself: the caller supplies both tests.
class DroppedURLs {
public:
    DroppedURLs() = delete;

    using Test = std::function<bool(const QString&)>;

    // Each test is called at most once per location; the folder test is not
    // asked about a location the video test accepted. Folders win over loose
    // files; the limit applies to loose files only.
    static DroppedURLRoute route(const QStringList& locations, int limit, const Test& isVideo, const Test& isFolder);
};

} // namespace veilbrook
