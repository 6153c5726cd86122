/*
 * Shows up to four strips of style controls and passes the user's choices to two places: the
 * EditorState, for the next mark, and the workspace's marks, for the selected ones. A choice is
 * stored in the EditorState first, and the restyling then reads it back from there. refresh()
 * derives which strips show and what they say from the selection, the tool and the style. Colour
 * also flows the other way: syncColorFromSelection() copies a selected mark's colour into the
 * EditorState, and must run after refresh() because it looks at whether the colour strip is
 * hidden.
 */
#include "Canvas/StyleBars.h"

#include "Canvas/EditorState.h"
#include "Canvas/EditorTool.h"
#include "DesignSystem/Color.h"
#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "Workspace/WorkspaceMarks.h"
#include "Workspace/WorkspaceModel.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace veilbrook {

namespace {

// Selecting, redacting and blurring take no colour from the style bar; the other tools do.
bool showsColorBar(EditorTool tool)
{
    return tool != EditorTool::move && tool != EditorTool::redact && tool != EditorTool::blur;
}

} // namespace

const std::vector<std::pair<QString, QString>>& StyleBars::fontChoices()
{
    // Built and sorted once, on the first call; the returned reference stays valid from then on.
    static const std::vector<std::pair<QString, QString>> choices = [] {
        std::vector<std::pair<QString, QString>> list {
            { QStringLiteral("Helvetica-Bold"), QStringLiteral("Helvetica Bold") },
            { QStringLiteral("Helvetica"), QStringLiteral("Helvetica") },
            { QStringLiteral("Menlo-Bold"), QStringLiteral("Menlo") },
            { QStringLiteral("Georgia-Bold"), QStringLiteral("Georgia") },
            { QStringLiteral("AvenirNext-Bold"), QStringLiteral("Avenir") },
            { QStringLiteral("Impact"), QStringLiteral("Impact") },
        };
        // Orders by display name, not font name: Avenir, Georgia, Helvetica, Helvetica Bold,
        // Impact, Menlo. Normalizing both sides makes composed and decomposed accents compare
        // equal.
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return a.second.normalized(QString::NormalizationForm_C)
                       .compare(b.second.normalized(QString::NormalizationForm_C), Qt::CaseSensitive)
                < 0;
        });
        return list;
    }();
    return choices;
}

QString StyleBars::fontDisplayName(const QString& name)
{
    for (const auto& [font, display] : fontChoices())
        if (font == name)
            return display;
    return name;
}

QString StyleBars::pointsLabel(double value)
{
    // Cuts off the fraction rather than rounding, so 2.9 shows as "2 pt". NaN and infinity become
    // 0, since converting them to an integer is undefined.
    const double whole = std::isfinite(value) ? std::trunc(value) : 0;
    return QStringLiteral("%1 pt").arg(static_cast<long long>(whole));
}

StyleBars::StyleBars(WorkspaceModel& workspace, EditorState& editor, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_editor(editor)
{
    setObjectName(QStringLiteral("styleBars"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_colorBar = bar(QStringLiteral("colorStyleBar"), QStringLiteral("Color"));
    m_well = new QToolButton(m_colorBar);
    m_well->setObjectName(QStringLiteral("colorWell"));
    m_well->setFixedWidth(44);
    m_well->setToolTip(QStringLiteral("Color of the selected mark (or the next one you draw)"));
    m_well->setAccessibleName(QStringLiteral("Color"));
    connect(m_well, &QToolButton::clicked, this, [this] {
        const QColor chosen = QColorDialog::getColor(m_editor.style().color, this, QStringLiteral("Color"));
        // A cancelled dialog returns an invalid colour, which leaves everything as it was.
        if (chosen.isValid())
            chooseColor(chosen);
    });
    m_colorBar->layout()->addWidget(m_well);

    m_textBar = bar(QStringLiteral("textStyleBar"), QStringLiteral("Text"));
    m_textSize = menuButton(m_textBar, QStringLiteral("textSizeMenu"));
    // The action captures its size by value because the loop variable is gone when the menu is
    // used. applyTextStyle() runs even if the size equals the editor's current one, so selected
    // labels of another size can still be given it.
    for (double size : textSizes)
        m_textSize->menu()->addAction(pointsLabel(size), this, [this, size] {
            m_editor.setTextSize(size);
            applyTextStyle();
        });
    m_font = menuButton(m_textBar, QStringLiteral("fontMenu"));
    for (const auto& [font, display] : fontChoices())
        m_font->menu()->addAction(display, this, [this, name = font] {
            m_editor.setTextFont(name);
            applyTextStyle();
        });

    m_arrowBar = bar(QStringLiteral("arrowStyleBar"), QStringLiteral("Arrow"));
    m_head = menuButton(m_arrowBar, QStringLiteral("headMenu"));
    m_head->menu()->addAction(QStringLiteral("Arrow"), this, [this] {
        m_editor.setArrowHead(Annotation::ArrowHead::standard);
        applyArrowStyle();
    });
    m_head->menu()->addAction(QStringLiteral("Line (no head)"), this, [this] {
        m_editor.setArrowHead(Annotation::ArrowHead::none);
        applyArrowStyle();
    });
    m_arrowWidth = menuButton(m_arrowBar, QStringLiteral("arrowWidthMenu"));
    for (double width : arrowWidths)
        m_arrowWidth->menu()->addAction(pointsLabel(width), this, [this, width] {
            m_editor.setArrowStroke(width);
            applyArrowStyle();
        });

    m_shapeBar = bar(QStringLiteral("shapeStyleBar"), QStringLiteral("Thickness"));
    m_shapeWidth = menuButton(m_shapeBar, QStringLiteral("shapeWidthMenu"));
    for (double width : shapeWidths)
        m_shapeWidth->menu()->addAction(pointsLabel(width), this, [this, width] {
            m_editor.setShapeStroke(width);
            if (m_workspace.marks().hasShapeSelection())
                m_workspace.marks().restyleSelectedShapeStroke(m_editor.style().shapeStrokeWidth);
        });

    // The stretch goes in after the controls and so keeps them at the left. The cast relies on
    // bar() giving each strip a QHBoxLayout.
    for (QWidget* strip : { m_colorBar, m_textBar, m_arrowBar, m_shapeBar }) {
        static_cast<QHBoxLayout*>(strip->layout())->addStretch(1);
        column->addWidget(strip);
    }

    // The order matters: refresh() settles whether the colour strip is hidden, and the sync does
    // nothing while it is.
    connect(&m_workspace, &WorkspaceModel::selectedIDsChanged, this, [this] {
        refresh();
        syncColorFromSelection();
    });
    connect(&m_workspace, &WorkspaceModel::annotationsChanged, this, &StyleBars::refresh);
    connect(&m_editor, &EditorState::toolChanged, this, [this] {
        // Read before refresh() changes it. The selection's colour is fetched only when this tool
        // change brings the strip up; if it was already showing, the editor's colour is kept.
        const bool wasShown = !m_colorBar->isHidden();
        refresh();
        if (!wasShown)
            syncColorFromSelection();
    });
    connect(&m_editor, &EditorState::styleChanged, this, &StyleBars::refresh);
    refresh();
    syncColorFromSelection();
}

// Makes a strip that holds just its title; the constructor adds the controls to the strip's layout
// afterwards.
QWidget* StyleBars::bar(const QString& name, const QString& title)
{
    auto* strip = new QWidget(this);
    strip->setObjectName(name);
    strip->setAutoFillBackground(true);
    DesignPalette::setBackground(strip, DesignPalette::barMaterial());
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(10);
    auto* label = new QLabel(title, strip);
    QFont font = DesignFonts::caption();
    font.setWeight(QFont::Medium);
    label->setFont(font);
    DesignPalette::setForeground(label, DesignPalette::secondary());
    row->addWidget(label);
    return strip;
}

QToolButton* StyleBars::menuButton(QWidget* strip, const QString& name)
{
    auto* button = new QToolButton(strip);
    button->setObjectName(name);
    button->setFont(DesignFonts::caption());
    button->setPopupMode(QToolButton::InstantPopup);
    // The button is the menu's parent and deletes it, as setMenu does not take ownership.
    button->setMenu(new QMenu(button));
    strip->layout()->addWidget(button);
    return button;
}

// A selection takes precedence over the tool. With the arrow tool and nothing selected the arrow
// strip shows; once something is selected, it shows only if hasArrowSelection() says so.
void StyleBars::refresh()
{
    const bool nothing = m_workspace.selectedIDs().isEmpty();
    const EditorTool tool = m_editor.tool();
    m_colorBar->setVisible(m_workspace.marks().hasColorableSelection() || (nothing && showsColorBar(tool)));
    m_textBar->setVisible(m_workspace.marks().hasTextSelection() || (nothing && tool == EditorTool::text));
    m_arrowBar->setVisible(m_workspace.marks().hasArrowSelection() || (nothing && tool == EditorTool::arrow));
    // Of the tools, only box and ellipse bring up the thickness strip; the filled box does not.
    m_shapeBar->setVisible(m_workspace.marks().hasShapeSelection()
        || (nothing && (tool == EditorTool::box || tool == EditorTool::ellipse)));

    const MarkStyle& style = m_editor.style();
    const QColor swatch = style.color;
    // The selector matches the object name given in the constructor, so the two must change
    // together.
    m_well->setStyleSheet(QStringLiteral("#colorWell { background: %1; border: 1px solid palette(mid); "
                                         "border-radius: 4px; min-height: 16px; }")
                              .arg(Color::hex(swatch)));
    m_textSize->setText(pointsLabel(style.textSize));
    m_font->setText(fontDisplayName(style.textFont));
    m_head->setText(style.arrowHead == Annotation::ArrowHead::none ? QStringLiteral("Line") : QStringLiteral("Arrow"));
    m_arrowWidth->setText(pointsLabel(style.arrowStrokeWidth));
    m_shapeWidth->setText(pointsLabel(style.shapeStrokeWidth));
    // Resized before the signal, so that its receivers find the new size. The signal goes out on
    // every refresh, also when the same strips stay.
    adjustSize();
    emit stripsChanged();
}

void StyleBars::syncColorFromSelection()
{
    // Showing a selected mark's colour in the well never recolours anything.
    if (m_colorBar->isHidden())
        return;
    // A changed colour comes back through styleChanged to refresh(), which does not sync again, so
    // there is no loop.
    if (const std::optional<RGBA> color = m_workspace.marks().selectionColor())
        m_editor.setColor(Color::fromRGBA(*color));
}

void StyleBars::chooseColor(const QColor& color)
{
    if (!color.isValid())
        return;
    m_editor.setColor(color);
    // Runs even when the picked colour was already the editor's, since the selected marks may have
    // another one.
    m_workspace.marks().recolorSelection(Color::rgba(m_editor.style().color));
}

void StyleBars::applyTextStyle()
{
    if (!m_workspace.marks().hasTextSelection())
        return;
    // Size, font and colour are passed together, so picking just a size also hands the editor's
    // font and colour to the selected labels.
    const MarkStyle& style = m_editor.style();
    m_workspace.marks().restyleSelectedText(style.textSize, style.textFont, Color::rgba(style.color));
}

void StyleBars::applyArrowStyle()
{
    if (!m_workspace.marks().hasArrowSelection())
        return;
    // As with text, picking a head or a width passes head, width and colour together.
    const MarkStyle& style = m_editor.style();
    m_workspace.marks().restyleSelectedArrow(style.arrowHead, style.arrowStrokeWidth, Color::rgba(style.color));
}

} // namespace veilbrook
