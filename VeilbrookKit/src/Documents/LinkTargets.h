#pragma once

#include <QString>
#include <QUrl>

namespace veilbrook {

// A link whose target had something redacted, written so that it is still a
// link: an anchor keeps its "#", a mail address its scheme with a token for
// the mailbox, a web address its scheme with the tokens percent-encoded. A
// link that cannot be made valid goes nowhere ("#").
inline QString validLink(const QString& original, const QString& redacted)
{
    if (redacted == original)
        return original;
    QString plain = redacted;
    plain.remove(u'[');
    plain.remove(u']');
    if (original.startsWith(QLatin1Char('#')))
        return QLatin1Char('#') + plain.mid(plain.startsWith(QLatin1Char('#')) ? 1 : 0).replace(u' ', u'-');
    const QUrl before(original);
    if (before.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0) {
        QString mailbox;
        for (const QChar c : plain.mid(plain.indexOf(QLatin1Char(':')) + 1))
            if (c.isLetterOrNumber() || c == u'_' || c == u'-')
                mailbox += c;
        return QStringLiteral("mailto:%1@redacted.invalid")
            .arg(mailbox.isEmpty() ? QStringLiteral("redacted") : mailbox);
    }
    const QUrl after(plain, QUrl::TolerantMode);
    if (after.isValid() && !after.scheme().isEmpty() && after.scheme() == before.scheme())
        return QString::fromLatin1(after.toEncoded());
    if (after.isValid() && before.scheme().isEmpty() && after.scheme().isEmpty())
        return QString::fromLatin1(after.toEncoded());
    // The address itself was redacted: a web link goes to a reserved name
    // that resolves nowhere, with the tokens as its path.
    const QString scheme = before.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        QString path;
        for (const QChar c : plain)
            path += c.isLetterOrNumber() || c == u'_' ? c : QChar(u'-');
        return scheme + QStringLiteral("://redacted.invalid/") + QString::fromLatin1(QUrl::toPercentEncoding(path));
    }
    return QStringLiteral("#");
}

} // namespace veilbrook
