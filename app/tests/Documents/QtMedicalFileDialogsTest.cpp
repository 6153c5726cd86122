/*
 * Runs QtMedicalFileDialogs with real Qt dialogs and works them from inside. A modal call blocks
 * until its dialog closes, so a test first arms whenShown with what to do and then makes the call;
 * a timer running in the dialog's own event loop finds the window and clicks or accepts it. A
 * QApplication must exist, and what the armed function captures by reference must live until the
 * call returns.
 */
#include "Documents/QtMedicalFileDialogs.h"

#include "Documents/MedicalFileDeid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace veilbrook;

namespace {

// Waits (inside the dialog's own event loop) for the next modal dialog of type
// T and hands it to `act`.
template <typename T> void whenShown(std::function<void(T*)> act)
{
    // Created without a parent, so it has to delete itself once it has found its dialog.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // No modal widget, or one of another type, gives null here, and the timer tries again 5 ms
        // later.
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before act, so it cannot fire again while act works the dialog. deleteLater
            // is needed because the timer is still emitting its own signal.
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start();
}

// Compares the label without the & that marks a keyboard shortcut, so Cancel also matches &Cancel.
// Gives null when no button has the text.
QAbstractButton* buttonNamed(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons())
        if (button->text().remove('&') == text)
            return button;
    return nullptr;
}

} // namespace

TEST(QtMedicalFileDialogs, AlertReturnsTheChosenButtonInOrder)
{
    QtMedicalFileDialogs dialogs;
    QString shownText;
    QString shownInformative;
    whenShown<QMessageBox>([&](QMessageBox* box) {
        shownText = box->text();
        shownInformative = box->informativeText();
        buttonNamed(box, "Cancel")->click();
    });
    EXPECT_EQ(dialogs.alert("Header-only de-identification", "Scope.", { "Continue", "Cancel" }), 1);
    EXPECT_EQ(shownText, "Header-only de-identification");
    EXPECT_EQ(shownInformative, "Scope.");

    whenShown<QMessageBox>([](QMessageBox* box) {
        // The cast brings both sides to one pointer type. The first button listed is the default
        // one, here Continue.
        EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), buttonNamed(box, "Continue"));
        box->defaultButton()->click();
    });
    EXPECT_EQ(dialogs.alert("Header-only de-identification", "Scope.", { "Continue", "Cancel" }), 0);

    // No buttons listed: a single OK button.
    whenShown<QMessageBox>([](QMessageBox* box) {
        EXPECT_EQ(box->buttons().size(), 1);
        box->buttons().first()->click();
    });
    EXPECT_EQ(dialogs.alert("De-identified", "Done.", {}), 0);
}

TEST(QtMedicalFileDialogs, PanelsReturnTheChosenPathOrNothing)
{
    QTemporaryDir dir;
    // The panel is in ExistingFile mode, so the file to select has to be on disk.
    QFile file(dir.filePath("scan.dcm"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QtMedicalFileDialogs dialogs;

    whenShown<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(dialog->nameFilters(), (QStringList { "Medical (*.dcm)", "All files (*)" }));
        dialog->setDirectory(dir.path());
        dialog->selectFile(dir.filePath("scan.dcm"));
        // QFileDialog declares accept() protected; through QDialog it is public, and the virtual
        // call still lands in QFileDialog.
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept checks the selection
    });
    EXPECT_EQ(dialogs.chooseFile("Choose.", { "Medical (*.dcm)", "All files (*)" }), dir.filePath("scan.dcm"));

    whenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(dialogs.chooseFile("Choose.", { "All files (*)" }), std::nullopt);

    QString proposed;
    whenShown<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog->windowTitle(), "Save the de-identified file.");
        // Read before accepting, to see the name the panel offers by itself; value(0) gives an
        // empty string if nothing is selected.
        proposed = dialog->selectedFiles().value(0);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept checks the selection
    });
    // scan-deid.dcm does not exist yet, so no question about overwriting comes up.
    EXPECT_EQ(dialogs.chooseSaveLocation("Save the de-identified file.", dir.filePath("scan-deid.dcm")),
        dir.filePath("scan-deid.dcm"));
    EXPECT_EQ(proposed, dir.filePath("scan-deid.dcm"));

    whenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(dialogs.chooseSaveLocation("Save.", dir.filePath("x.dcm")), std::nullopt);
}

// The whole command with real dialogs: the scope alert's Cancel ends it.
TEST(QtMedicalFileDialogs, MenuCommandStartsWithTheScopeAlert)
{
    EXPECT_EQ(MedicalFileDeid::menuCommandTitle(), QStringLiteral("De-identify Medical File (DICOM/EDF)\u2026"));
    QString shown;
    whenShown<QMessageBox>([&](QMessageBox* box) {
        shown = box->text();
        buttonNamed(box, "Cancel")->click();
    });
    // The cast picks the overload that takes a parent widget.
    MedicalFileDeid::run(static_cast<QWidget*>(nullptr));
    EXPECT_EQ(shown, "Header-only de-identification");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
