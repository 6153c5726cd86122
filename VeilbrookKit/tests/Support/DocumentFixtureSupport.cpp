#include "Support/DocumentFixtureSupport.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>

namespace veilbrook::testing {

QByteArray runTool(const QString& program, const QStringList& args, bool* ok, const QByteArray& input)
{
    QProcess tool;
    tool.start(program, args);
    if (!input.isEmpty())
        tool.write(input);
    tool.closeWriteChannel();
    const bool finished = tool.waitForFinished(30000);
    const bool good = finished && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    if (ok)
        *ok = good;
    return good ? tool.readAllStandardOutput() : QByteArray();
}

bool pandoc(const QString& markdown, const QString& path, bool standalone)
{
    QStringList args { QStringLiteral("-f"), QStringLiteral("markdown"), QStringLiteral("-o"), path };
    if (standalone)
        args.prepend(QStringLiteral("-s"));
    bool ok = false;
    runTool(QStringLiteral("pandoc"), args, &ok, markdown.toUtf8());
    return ok && QFile::exists(path);
}

bool writeTextPdf(const QString& path, const std::vector<QSizeF>& pages, const QString& text)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    auto layout = [](QSizeF size) {
        return QPageLayout(
            QPageSize(size, QPageSize::Point, QString(), QPageSize::ExactMatch), QPageLayout::Portrait, QMarginsF());
    };
    writer.setPageLayout(layout(pages.front()));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) {
            writer.setPageLayout(layout(pages[i]));
            writer.newPage();
        }
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        painter.setFont(font);
        painter.drawText(QPointF(20, 40), text);
    }
    return painter.end();
}

} // namespace veilbrook::testing
