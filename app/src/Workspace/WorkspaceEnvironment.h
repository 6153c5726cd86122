#pragma once

#include "Foundation/Scheduler.h"
#include "VeilbrookAppKit/DrawnBoxTracker.h"
#include "VeilbrookAppKit/Watermark.h"
#include "VeilbrookKit/VideoRegionTrack.h"

#include <QDateTime>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <vector>

namespace veilbrook {

class EntityDetector;
class ImageRedactionPipeline;
class SecretKeyStore;
class TextRecognitionBackend;
class UserDefaults;

// What the model needs of the outside world. The scheduler, the clock and the
// settings have defaults (the GUI event loop's timer, the system clock, the
// application's settings); the key store is the application's one store,
// handed in by its owner, never a second one made here.
struct WorkspaceEnvironment {
    std::shared_ptr<Scheduler> scheduler;
    std::function<QDateTime()> now;
    // Source of the pseudonym key.
    std::shared_ptr<SecretKeyStore> keyStore;
    UserDefaults* defaults = nullptr;
    // What reads and searches pictures; the system's text recogniser, face
    // and barcode detectors unless given.
    std::shared_ptr<const TextRecognitionBackend> textRecognition;
    std::shared_ptr<const EntityDetector> faceDetector;
    std::shared_ptr<const EntityDetector> barcodeDetector;
    // The user's watermark, read each time a picture is rendered; none when
    // not given.
    std::function<Watermark::Content()> watermark;

    // --- Loaded clip: its scan and the following of its drawn boxes
    // Reads a clip for identifiers with `pipeline` on its frames (blocking,
    // on a worker thread; progress from 0 to 1): the video region sampler at
    // 4 frames a second with a 2 s gap window unless given.
    std::function<VideoRegionTrack(const QString& path, double duration, const ImageRedactionPipeline& pipeline,
        const std::function<void(double)>& onProgress, std::stop_token stop)>
        videoSampler;
    // Follows the drawn boxes through a clip (blocking, on a worker thread):
    // the drawn-box tracker unless given.
    std::function<BoxPathSet(const QString& path, const std::vector<double>& shownTimes,
        const std::map<QUuid, QRectF>& boxes, std::stop_token stop)>
        drawnBoxTracker;
};

} // namespace veilbrook
