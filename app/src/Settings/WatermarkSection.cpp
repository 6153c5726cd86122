/*
 * Shows the logo and wording held by a WatermarkStore and passes the user's changes to it. The
 * store is the single source of truth: its didChange signal leads to showStore, which redraws both
 * controls, so the button handlers never update the preview themselves. Failures to set or remove
 * the logo appear in a red line under the fields. The store is held by reference and must outlive
 * the section.
 */
#include "Settings/WatermarkSection.h"

#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "Settings/SettingsForm.h"
#include "Settings/WatermarkStore.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace veilbrook {

namespace {

// The default picker. It returns nothing when the dialog is cancelled. The "All files" filter lets
// any file through, so the store's setLogo has the last word on whether it is usable.
std::optional<QString> pickWithDialog(QWidget* parent)
{
    QFileDialog dialog(parent, QStringLiteral("Pick an image to place in the corner of your exported screenshots."));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({ QStringLiteral("Images and PDF (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.tif *.tiff "
                                           "*.heic *.svg *.pdf)"),
        QStringLiteral("All files (*)") });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

} // namespace

// The picker is kept in m_pick instead of being called directly, so chooseLogo works with whatever
// function is set there.
WatermarkSection::WatermarkSection(WatermarkStore& store, QWidget* parent)
    : QGroupBox(QStringLiteral("Your mark on exported images"), parent)
    , m_store(store)
    , m_pick(pickWithDialog)
{
    setObjectName(QStringLiteral("watermarkSection"));
    auto* column = new QVBoxLayout(this);
    auto* rows = new QFormLayout();
    column->addLayout(rows);

    auto* logoRow = new QHBoxLayout();
    logoRow->setSpacing(10);
    m_logo = new QLabel(this);
    m_logo->setObjectName(QStringLiteral("logoPreview"));
    auto* choose = new QPushButton(QStringLiteral("Choose\u2026"), this);
    m_remove = new QPushButton(QStringLiteral("Remove"), this);
    logoRow->addWidget(m_logo);
    logoRow->addWidget(choose);
    logoRow->addWidget(m_remove);
    logoRow->addStretch(1);
    rows->addRow(QStringLiteral("Logo"), logoRow);

    m_wording = new QLineEdit(this);
    m_wording->setObjectName(QStringLiteral("wording"));
    m_wording->setPlaceholderText(QStringLiteral("e.g. Screenshot by Acme"));
    rows->addRow(QStringLiteral("Wording"), m_wording);

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->setWordWrap(true);
    m_problem->setFont(DesignFonts::caption());
    DesignPalette::setForeground(m_problem, QColor(Qt::red));
    // Hidden until there is a message; problem() relies on this state.
    m_problem->hide();
    column->addWidget(m_problem);
    column->addWidget(SettingsForm::footer(
        QStringLiteral("Both start empty, so nothing is added until you choose it \u2014 a screenshot you share can "
                       "never carry a mark you did not set. Fill either one and it appears in the bottom-right corner "
                       "of images you copy, save or export as PDF. Clearing both turns it off. An image reopened from "
                       "History is not marked again: it already carries whatever mark it was saved with."),
        this));

    connect(choose, &QPushButton::clicked, this, &WatermarkSection::chooseLogo);
    connect(m_remove, &QPushButton::clicked, this, &WatermarkSection::removeLogo);
    // textEdited fires for the user's typing but not for setText, so the text that showStore puts
    // in the field is not written back to the store.
    connect(m_wording, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_store.setText(text);
        // The store turns white space alone into nothing; the field shows what it keeps.
        if (m_wording->text() != m_store.text())
            m_wording->setText(m_store.text());
    });
    connect(&m_store, &WatermarkStore::didChange, this, &WatermarkSection::showStore);
    showStore();
}

// Uses isHidden rather than isVisible: a label inside a tab that isn't on screen is not visible,
// yet its message still counts.
QString WatermarkSection::problem() const
{
    return m_problem->isHidden() ? QString() : m_problem->text();
}

// An empty text hides the line, so clearing a message and setting one go through the same call.
void WatermarkSection::setProblem(const QString& text)
{
    m_problem->setText(text);
    m_problem->setVisible(!text.isEmpty());
}

void WatermarkSection::showStore()
{
    if (const auto& logo = m_store.logo()) {
        // The logo is scaled in device pixels to fit a box of 44 by 22 logical ones. At a ratio of
        // 2 the box is 88 by 44, so a 400 by 100 image becomes 88 by 22 and is shown 44 by 11.
        // Smaller images are enlarged to fit.
        const qreal ratio = devicePixelRatioF();
        QPixmap pixmap
            = QPixmap::fromImage(logo->scaled(QSize(44, 22) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        // Without this the label would treat device pixels as logical ones and draw the logo too
        // large on a high-density screen.
        pixmap.setDevicePixelRatio(ratio);
        m_logo->setPixmap(pixmap);
        DesignPalette::setForeground(m_logo, DesignPalette::primary());
    } else {
        m_logo->setPixmap({});
        m_logo->setText(QStringLiteral("None"));
        DesignPalette::setForeground(m_logo, DesignPalette::secondary());
    }
    // There is nothing to remove while the store has no logo.
    m_remove->setEnabled(m_store.logo().has_value());
    // setText moves the cursor to the end and clears the undo history, so it is skipped when the
    // text already agrees, as it does during ordinary typing.
    if (m_wording->text() != m_store.text())
        m_wording->setText(m_store.text());
}

void WatermarkSection::chooseLogo()
{
    // Clears the previous message before the picker opens, so a cancelled choice leaves no old
    // error behind.
    setProblem({});
    const std::optional<QString> path = m_pick ? m_pick(this) : std::nullopt;
    // Cancelling leaves the present logo as it is.
    if (!path || path->isEmpty())
        return;
    setProblem(m_store.setLogo(*path) ? QString() : QStringLiteral("That file could not be read as an image."));
}

// Success clears any earlier message, including one left by a failed choice.
void WatermarkSection::removeLogo()
{
    setProblem(m_store.clearLogo()
            ? QString()
            : QStringLiteral("The saved logo file could not be deleted, so it is still your mark. Try again."));
}

} // namespace veilbrook
