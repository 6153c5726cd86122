#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace veilbrook {

// The parts of a zip container (DOCX, ODT), read whole into memory with caps
// on the number of parts and their unpacked size, and written back in the
// same order. Throws StyledDocumentError.
class ZipContainer {
public:
    struct Part {
        QString name;
        QByteArray data;
        bool stored = false; // written without compression
    };

    // `wanted` chooses the parts unpacked; the others are named in
    // `skipped` only, and never unpacked.
    static ZipContainer read(const QByteArray& data, qint64 maxUnpackedBytes, qint64 maxEntries,
        const std::function<bool(const QString&)>& wanted = {});
    QByteArray write() const;

    Part* find(const QString& name);
    void remove(const QString& name);
    // Removes the entries of folders that hold nothing any longer.
    void removeEmptyFolders();

    std::vector<Part> parts;
    std::vector<QString> skipped;
};

} // namespace veilbrook
