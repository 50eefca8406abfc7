#include "window/common_dialog.h"

void CommonDialog::Show(QFileDialog::AcceptMode mode) {
    QFileDialog dialog(owner_);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // A cancelled dialog leaves no name behind, so that a path chosen earlier
    // (for the other box, perhaps) is never taken for a new choice.
    fileName_ = dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}
