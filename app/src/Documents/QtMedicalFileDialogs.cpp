/*
 * Shows the file commands' questions as modal Qt dialogs over m_parent. Each call builds its
 * dialog on the stack, blocks in exec() and translates the outcome: a button index for alerts, a
 * path or nothing for the file dialogs.
 */
#include "Documents/QtMedicalFileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace veilbrook {

int QtMedicalFileDialogs::alert(const QString& message, const QString& informativeText, const QStringList& buttons)
{
    QMessageBox box(m_parent);
    box.setIcon(buttons.size() > 1 ? QMessageBox::Question : QMessageBox::Information);
    box.setText(message);
    box.setInformativeText(informativeText);
    // Keeps the buttons in the caller's order. The platform may arrange them differently on
    // screen, so the returned index is looked up here.
    QList<QAbstractButton*> added;
    if (buttons.isEmpty()) {
        added.append(box.addButton(QMessageBox::Ok));
    } else {
        for (qsizetype i = 0; i < buttons.size(); ++i)
            added.append(box.addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(added.first()));
    // Escape or closing the window counts as the last button: with "Continue" and "Cancel" the
    // result is 1.
    if (buttons.size() > 1)
        box.setEscapeButton(added.last());
    box.exec();
    return int(added.indexOf(box.clickedButton()));
}

std::optional<QString> QtMedicalFileDialogs::chooseFile(const QString& message, const QStringList& nameFilters)
{
    QFileDialog dialog(m_parent, message);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(nameFilters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

std::optional<QString> QtMedicalFileDialogs::chooseSaveLocation(const QString& message, const QString& proposedPath)
{
    QFileDialog dialog(m_parent, message);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Allows a name that does not exist yet, which ExistingFile would reject.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(QFileInfo(proposedPath).absolutePath());
    dialog.selectFile(QFileInfo(proposedPath).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

} // namespace veilbrook
