#pragma once

namespace veilbrook {

// The stages of an image pass, reported in this order.
enum class ImageScanStage {
    reading = 0, // text recognition
    findingIdentifiers = 1, // the text detectors over the recognised text
    checkingFacesAndCodes = 2, // faces and barcodes
};

} // namespace veilbrook
