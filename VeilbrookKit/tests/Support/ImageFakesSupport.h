#pragma once

#include "VeilbrookPlatform/BarcodeDetectionBackend.h"
#include "VeilbrookPlatform/FaceDetectionBackend.h"
#include "VeilbrookPlatform/RecognitionError.h"
#include "VeilbrookPlatform/TextRecognitionBackend.h"

#include <functional>
#include <mutex>

namespace veilbrook::testing {

// Recognizers whose answers are a function of the image they are given; they
// remember the sizes of the images they saw.
template <class Base, class Result> class ScriptedImageBackend : public Base {
public:
    using Script = std::function<Result(const QImage&)>;
    explicit ScriptedImageBackend(Script script)
        : m_script(std::move(script))
    {
    }

    std::vector<QSize> seen() const
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

protected:
    Result answer(const QImage& image) const
    {
        {
            std::lock_guard lock(m_mutex);
            m_seen.push_back(image.size());
        }
        return m_script(image);
    }

private:
    Script m_script;
    mutable std::mutex m_mutex;
    mutable std::vector<QSize> m_seen;
};

class FakeTextBackend : public ScriptedImageBackend<TextRecognitionBackend, std::vector<RecognizedTextLine>> {
public:
    using ScriptedImageBackend::ScriptedImageBackend;
    QStringList supportedLanguages() const override { return { "en-US" }; }
    std::vector<RecognizedTextLine> recognize(const QImage& image, const QStringList&) const override
    {
        return answer(image);
    }
};

class FakeFaceBackend : public ScriptedImageBackend<FaceDetectionBackend, std::vector<ImageDetection>> {
public:
    using ScriptedImageBackend::ScriptedImageBackend;
    std::vector<ImageDetection> detectFaces(const QImage& image, FaceSizeRange sizes) const override
    {
        {
            std::lock_guard lock(m_sizesMutex);
            m_sizes.push_back(sizes);
        }
        return answer(image);
    }
    // The face sizes asked for, call by call.
    std::vector<std::pair<int, int>> sizesAskedFor() const
    {
        std::lock_guard lock(m_sizesMutex);
        std::vector<std::pair<int, int>> out;
        for (const auto& s : m_sizes)
            out.emplace_back(s.minimumSide, s.maximumSide);
        return out;
    }

private:
    mutable std::mutex m_sizesMutex;
    mutable std::vector<FaceSizeRange> m_sizes;
};

class FakeBarcodeBackend : public ScriptedImageBackend<BarcodeDetectionBackend, std::vector<ImageDetection>> {
public:
    using ScriptedImageBackend::ScriptedImageBackend;
    std::vector<ImageDetection> detectBarcodes(const QImage& image) const override { return answer(image); }
};

// A recognised line whose words are separated by single blanks, each word
// `wordWidth` pixels wide with a gap of `gap` pixels, starting at `origin`.
RecognizedTextLine typedLine(
    const QString& text, QPointF origin, double wordWidth = 40, double gap = 10, double height = 20);

QImage blankImage(int width, int height);

} // namespace veilbrook::testing
