#pragma once

#include "VeilbrookAppKit/HistorySession.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace veilbrook {

// Writes `data` to `path` atomically (replacing a file the user agreed to
// replace). Nothing on success; otherwise the sentence "Couldn’t save <what>:
// <reason>." for the window's alert.
std::optional<QString> writeDescribed(const QByteArray& data, const QString& path, const QString& what);

// Saves history sessions to files the user picks: one document as a PDF of
// its pages, one image as a PNG, several images as PNGs in a chosen folder.
// Only the redacted images a session keeps are written, never a source image;
// nothing is changed in the history or audited.
class SessionSaver {
public:
    // Asks for one destination file: the suggested name and the name filter;
    // nothing when the user cancels.
    using SavePrompt = std::function<std::optional<QString>(const QString& suggestedName, const QString& filter)>;
    // Asks for a folder; nothing when the user cancels.
    using FolderPrompt = std::function<std::optional<QString>()>;

    static constexpr const char* documentFailure = "Couldn’t rebuild that document’s pages into a PDF.";
    static constexpr const char* encodeFailure = "Couldn’t encode that image as a PNG.";
    // Files named alike in one folder get " 2" … up to this number before giving up.
    static constexpr int maxNameSuffix = 1000;

    SessionSaver(SavePrompt savePrompt, FolderPrompt folderPrompt);

    // Saves the targets; the failure text for the window's alert, or nothing.
    std::optional<QString> save(const std::vector<HistorySession>& targets) const;

    // PNG bytes of an image; nothing when it cannot be encoded.
    static std::optional<QByteArray> imagePNG(const QImage& image);
    // A session name made into one plain file name: path separators, control
    // characters and leading dots replaced, blank or "."/".." names refused.
    static std::optional<QString> safeFileStem(const QString& name);
    // Writes `data` into `folder` as "<stem>.png", or "<stem> 2.png" and so on
    // when the name is taken: nothing already there is replaced. Returns the
    // path written. Throws FileError.
    static QString writeNewFile(
        const QString& folder, const QString& stem, const QString& extension, const QByteArray& data);

private:
    std::optional<QString> saveDocument(const HistorySession& session) const;
    std::optional<QString> saveImages(const std::vector<const HistorySession*>& images) const;

    SavePrompt m_savePrompt;
    FolderPrompt m_folderPrompt;
};

} // namespace veilbrook
