#include "MainWindow/MainWindow.h"

#include "Documents/DocumentRedact.h"
#include "Documents/MedicalFileDeid.h"
#include "MainWindow/ContentView.h"
#include "Shell/AppRouter.h"
#include "Shell/AppServices.h"

#include <QMenuBar>

namespace veilbrook {

MainWindow::MainWindow(AppServices& services, UserDefaults& defaults, QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("VeilBrook"));
    m_content = new ContentView(services.workspace(), services.history(), defaults, this);
    setCentralWidget(m_content);
    resize(defaultWidth, defaultHeight);

    // Text opened from the clipboard's result panel becomes the input; the
    // unredacted text is not left in the mailbox once the window has it.
    AppRouter& router = services.router();
    WorkspaceModel& workspace = services.workspace();
    const auto takeScrubbedText = [&router, &workspace] {
        const auto request = router.scrubbedTextRequest();
        if (!request || request->original.isEmpty())
            return;
        router.setScrubbedTextRequest(std::nullopt);
        workspace.setInputText(request->original);
    };
    connect(&router, &AppRouter::scrubbedTextRequestChanged, this, takeScrubbedText);
    takeScrubbedText();

    // A glossary request opens the glossary at its term; the window's panes
    // post theirs through the router too.
    connect(&router, &AppRouter::glossaryRequestChanged, m_content, [this, &router] {
        if (const auto request = router.glossaryRequest())
            m_content->state().openGlossary(request->term);
    });
    connect(m_content, &ContentView::glossaryRequested, this,
        [&router](const QString& term) { router.setGlossaryRequest(GlossaryRequest { .term = term }); });

    // The two file commands write their result beside the chosen file; they
    // audit nothing and keep no history.
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(DocumentRedact::menuCommandTitle(), this, [this] { DocumentRedact::run(this); });
    file->addAction(MedicalFileDeid::menuCommandTitle(), this, [this] { MedicalFileDeid::run(this); });
    file->addSeparator();
    QAction* copyText = file->addAction(QStringLiteral("Copy Text from Image (OCR)"), this,
        [&router] { router.setCopyImageTextRequest(CommandToken {}); });
    copyText->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    connect(&router, &AppRouter::copyImageTextRequestChanged, m_content, [this, &router] {
        if (router.copyImageTextRequest())
            m_content->copyImageText();
    });
}

} // namespace veilbrook
