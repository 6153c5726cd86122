/*
 * Unpacks a zip archive into a list of named byte arrays and packs such a list again through
 * libzip, wholly in memory. Reading checks the entry count, then each wanted entry's declared size
 * against what is left of a shared budget, and only then allocates and unpacks. Callers may look
 * up, change or remove parts in between, and writing follows the order of the list. Failures
 * surface as StyledDocumentError, with libzip handles released by guards or by hand on the way
 * out.
 */
#include "Documents/ZipContainer.h"

#include "VeilbrookKit/StyledDocument.h"

#include <zip.h>

#include <algorithm>
#include <memory>

namespace veilbrook {

namespace {

StyledDocumentError damaged()
{
    return StyledDocumentError("the document's container is damaged or is not a zip file");
}

struct SourceCloser {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};

} // namespace

ZipContainer ZipContainer::read(const QByteArray& data, qint64 maxUnpackedBytes, qint64 maxEntries,
    const std::function<bool(const QString&)>& wanted)
{
    zip_error_t error;
    zip_error_init(&error);
    // The zero tells libzip not to take over the memory: the source reads straight from `data`,
    // which must stay unchanged while the archive is open.
    zip_source_t* source
        = zip_source_buffer_create(data.constData(), static_cast<zip_uint64_t>(data.size()), 0, &error);
    zip_error_fini(&error);
    if (!source)
        throw damaged();
    zip_error_init(&error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    zip_error_fini(&error);
    if (!archive) {
        // A failed open leaves the source with the caller; after a successful one the archive owns
        // it, and `guard` releases both.
        zip_source_free(source);
        throw damaged();
    }
    std::unique_ptr<zip_t, decltype(&zip_discard)> guard(archive, &zip_discard);

    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0)
        throw damaged();
    if (count > maxEntries)
        throw StyledDocumentError("the document holds too many parts to be read safely");

    ZipContainer container;
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)
            || !(st.valid & ZIP_STAT_SIZE))
            throw damaged();
        // Entries turned down here use up none of the unpacking budget, though they did count
        // towards `maxEntries`.
        if (wanted && !wanted(QString::fromUtf8(st.name))) {
            container.skipped.push_back(QString::fromUtf8(st.name));
            continue;
        }
        // The declared size is checked before anything is unpacked, and the
        // read below never takes more than it.
        if (st.size > static_cast<zip_uint64_t>(maxUnpackedBytes - total))
            throw StyledDocumentError("the document unpacks to more data than can be read safely");
        // `total` never passes the cap, so the subtraction above cannot go negative for a cap of
        // zero or more. With a cap of 100 and 70 used, a part of 40 is refused because only 30
        // remain.
        total += static_cast<qint64>(st.size);

        Part part;
        part.name = QString::fromUtf8(st.name);
        part.stored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
        // A name ending in "/" is a folder entry: it is kept without data so that write() can
        // create it again in its place.
        if (part.name.endsWith(QLatin1Char('/'))) {
            container.parts.push_back(std::move(part));
            continue;
        }
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (!file)
            throw damaged();
        part.data.resize(static_cast<qsizetype>(st.size));
        zip_uint64_t got = 0;
        // One call may return fewer bytes than asked for, so reading goes on until the declared
        // size is reached; an early end or error shows up below as a short `got`.
        while (got < st.size) {
            const zip_int64_t n = zip_fread(file, part.data.data() + got, st.size - got);
            if (n <= 0)
                break;
            got += static_cast<zip_uint64_t>(n);
        }
        // One byte is asked for beyond the declared size, so an entry that holds more than it
        // declares is refused rather than cut short.
        char probe;
        const bool more = zip_fread(file, &probe, 1) > 0;
        zip_fclose(file);
        if (got != st.size || more)
            throw damaged();
        container.parts.push_back(std::move(part));
    }
    return container;
}

QByteArray ZipContainer::write() const
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!buffer)
        throw StyledDocumentError("the document could not be written");
    // Closing the archive gives up its reference to the buffer. This extra one keeps the finished
    // bytes readable afterwards, and `keep` releases it on return or throw.
    zip_source_keep(buffer);
    std::unique_ptr<zip_source_t, SourceCloser> keep(buffer);

    zip_error_init(&error);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!archive)
        throw StyledDocumentError("the document could not be written");

    for (const Part& part : parts) {
        const QByteArray name = part.name.toUtf8();
        zip_int64_t index;
        if (part.name.endsWith(QLatin1Char('/'))) {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // The bytes are borrowed, not copied, and are read only when zip_close packs them, so
            // `parts` must not change before then.
            zip_source_t* s
                = zip_source_buffer(archive, part.data.constData(), static_cast<zip_uint64_t>(part.data.size()), 0);
            // Overwriting lets a later part replace an earlier one of the same name, where libzip
            // would otherwise refuse the second. Once added, the source belongs to the archive;
            // after a failure it is still ours to free.
            index = s ? zip_file_add(archive, name.constData(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
            if (index < 0 && s)
                zip_source_free(s);
            // Compressed at the fastest level: a large document's markup
            // otherwise takes longer to pack than to read.
            if (index >= 0)
                zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                    part.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, part.stored ? 0 : 1);
        }
        if (index < 0) {
            zip_discard(archive);
            throw StyledDocumentError("the document could not be written");
        }
        // No time stamps of this machine in the copy.
        zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), 315532800, 0);
    }
    // Packing happens here, not in the loop. A failed close leaves the archive open, so it has to
    // be discarded.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw StyledDocumentError("the document could not be written");
    }

    QByteArray out;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(buffer, &st) != 0 || zip_source_open(buffer) != 0)
        throw StyledDocumentError("the document could not be written");
    out.resize(static_cast<qsizetype>(st.size));
    const zip_int64_t n = zip_source_read(buffer, out.data(), st.size);
    zip_source_close(buffer);
    if (n != static_cast<zip_int64_t>(st.size))
        throw StyledDocumentError("the document could not be written");
    return out;
}

// Returns the first part of that name, or null. The pointer leads into `parts` and is no longer
// valid once parts are added or removed.
ZipContainer::Part* ZipContainer::find(const QString& name)
{
    auto it = std::find_if(parts.begin(), parts.end(), [&](const Part& p) { return p.name == name; });
    return it == parts.end() ? nullptr : &*it;
}

void ZipContainer::remove(const QString& name)
{
    parts.erase(std::remove_if(parts.begin(), parts.end(), [&](const Part& p) { return p.name == name; }), parts.end());
}

// Looks at `parts` alone, so a folder whose files were all skipped on reading counts as empty.
void ZipContainer::removeEmptyFolders()
{
    auto empty = [&](const Part& folder) {
        // The longer-name test keeps a folder entry from counting as its own content. With "a/"
        // followed by "a/b/", the first pass removes "a/b/", the second "a/", and a third finds
        // nothing and ends the loop.
        return folder.name.endsWith(QLatin1Char('/')) && std::none_of(parts.begin(), parts.end(), [&](const Part& p) {
            return p.name.size() > folder.name.size() && p.name.startsWith(folder.name);
        });
    };
    // Folder entries of folders inside an emptied one go first.
    for (bool removed = true; removed;) {
        const auto end = std::remove_if(parts.begin(), parts.end(), empty);
        removed = end != parts.end();
        parts.erase(end, parts.end());
    }
}

} // namespace veilbrook
