#pragma once

#include "Foundation/ClipboardAccess.h"

namespace veilbrook::test {

// A clipboard of the test's own: another program's copies are simulated with
// copyFromElsewhere(), a refused write with refuseWrites.
class FakeClipboard : public ClipboardAccess {
public:
    std::optional<QString> readRedactableText() override;
    bool writeText(const QString& text) override;
    // An image written replaces the text, and a text written replaces the image.
    bool writeImage(const QImage& image, const QByteArray& png) override;

    void copyFromElsewhere(std::optional<QString> text, bool concealed = false);

    std::optional<QString> content;
    std::optional<QByteArray> imagePNG;
    bool concealed = false;
    bool refuseWrites = false;
    int reads = 0;
    int writes = 0;
    // Called at each read, before it answers (a program filling the clipboard late).
    std::function<void()> onRead;
};

} // namespace veilbrook::test
