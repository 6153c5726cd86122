#include "VeilbrookKit/DocumentDecoder.h"
#include "VeilbrookKit/WideEncoding.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

// Plain text files, kept apart from the readers of documents and pictures so
// that a program that reads only text links none of their libraries.

namespace veilbrook {

namespace {

// Text that looks like markup is read as a browser shows it: its numeric
// character references ("&#77;&#97;" for "Ma") are decoded before
// detection, so that a name written in them is found and redacted.
QString withReferencesDecoded(const QString& text)
{
    static const QRegularExpression markup(QStringLiteral("<[A-Za-z!/]"));
    if (!text.contains(QLatin1String("&#")) || !markup.match(text).hasMatch())
        return text;
    static const QRegularExpression reference(QStringLiteral("&#([0-9]{1,7}|[xX][0-9A-Fa-f]{1,6});"));
    QString out;
    qsizetype at = 0;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QString digits = m.captured(1);
        bool ok = false;
        const uint code
            = digits.startsWith(u'x', Qt::CaseInsensitive) ? digits.mid(1).toUInt(&ok, 16) : digits.toUInt(&ok, 10);
        out += text.mid(at, m.capturedStart() - at);
        const bool scalar = ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        out += scalar ? QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1) : m.captured();
        at = m.capturedEnd();
    }
    return out + text.mid(at);
}

} // namespace

std::optional<QString> DocumentDecoder::plainText(const QByteArray& data)
{
    if (data.size() > DocumentDecoder::maxTextBytes)
        return std::nullopt;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(data);
    // Wide text without a byte-order mark is UTF-8 only in form.
    if (decoder.hasError() || text.isEmpty() || unmarkedWideEncoding(data))
        return std::nullopt;
    return withReferencesDecoded(text);
}

std::optional<QString> DocumentDecoder::readPlainText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > DocumentDecoder::maxTextBytes)
        return std::nullopt;
    const QByteArray data = file.read(DocumentDecoder::maxTextBytes + 1);
    if (file.error() != QFile::NoError)
        return std::nullopt;
    return plainText(data);
}

const QSet<QString>& DocumentDecoder::plainTextExtensions()
{
    static const QSet<QString> set { QStringLiteral("txt"), QStringLiteral("text"), QStringLiteral("md"),
        QStringLiteral("markdown"), QStringLiteral("json"), QStringLiteral("ndjson"), QStringLiteral("xml"),
        QStringLiteral("csv"), QStringLiteral("tsv"), QStringLiteral("hl7"), QStringLiteral("yaml"),
        QStringLiteral("yml") };
    return set;
}

} // namespace veilbrook
