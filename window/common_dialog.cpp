#include "window/common_dialog.h"

#include <QFileInfo>

namespace {

// Opens `dialog` where `inBox` points: in the folder it names, or in the
// folder of the file it names, proposing that file's name to a Save dialog.
// A box that is empty or names a missing folder leaves the dialog where it
// would open anyway. A relative path is taken from the working folder, as
// the run takes it.
void StartAt(QFileDialog& dialog, const QString& inBox) {
    if (inBox.isEmpty()) return;
    const QFileInfo path(inBox);
    if (path.isDir()) return dialog.setDirectory(path.absoluteFilePath());
    if (!path.absoluteDir().exists()) return;
    dialog.setDirectory(path.absolutePath());
    if (dialog.acceptMode() == QFileDialog::AcceptSave) dialog.selectFile(path.fileName());
}

}  // namespace

void CommonDialog::Show(QFileDialog::AcceptMode mode, const QString& inBox) {
    QFileDialog dialog(owner_);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    StartAt(dialog, inBox);
    // A cancelled dialog leaves no name behind, so that a path chosen earlier
    // (for the other box, perhaps) is never taken for a new choice.
    fileName_ = dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}
