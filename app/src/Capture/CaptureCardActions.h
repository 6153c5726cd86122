#pragma once

#include <QString>
#include <QUuid>

#include <functional>

namespace veilbrook {

class CaptureItem;
class RecordingItem;

// What the buttons and drags of the capture and recording cards call, in this
// order. The card panel only calls them; CaptureEgress fills them.
struct CaptureCardActions {
    // True only when the redacted image reached the clipboard.
    std::function<bool(CaptureItem*)> copy;
    std::function<void(CaptureItem*)> save;
    std::function<void(CaptureItem*)> share;
    std::function<void(CaptureItem*)> pin;
    std::function<void(CaptureItem*)> openInWorkspace;
    std::function<void(CaptureItem*)> retry;
    std::function<void(CaptureItem*)> discard;
    // A drag of the card's image started, was delivered as a file of that
    // name, or ended without a drop; the token ties the three together.
    std::function<void(CaptureItem*, const QUuid& token)> beginDragExport;
    std::function<void(CaptureItem*, const QString& fileName, const QUuid& token)> dragExport;
    std::function<void(const QUuid& token)> cancelDragExport;
    std::function<void(RecordingItem*)> reviewRecording;
    std::function<void(RecordingItem*)> deleteRecording;
    std::function<void(RecordingItem*)> retryScan;
    // Whether `share` can reach anything (a desktop portal to hand the
    // picture to); where it cannot, the cards offer no Share.
    bool shareAvailable = true;
};

} // namespace veilbrook
