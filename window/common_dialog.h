// The window's file chooser: shows the system's Open or Save dialog and keeps
// the path chosen in the last one shown.
#pragma once

#include <QFileDialog>
#include <QString>

class CommonDialog {
public:
    // Dialogs are shown over `owner`.
    explicit CommonDialog(QWidget* owner) : owner_(owner) {}

    // Modal; return once the user has chosen a file or cancelled. Each opens
    // in the folder of `inBox`, the path already in the box it fills, when
    // that folder exists.
    void ShowOpen(const QString& inBox) { Show(QFileDialog::AcceptOpen, inBox); }
    // Proposes the file name of `inBox`, and asks before an existing file is
    // chosen, since it will be replaced.
    void ShowSave(const QString& inBox) { Show(QFileDialog::AcceptSave, inBox); }

    // The full path chosen in the last dialog; empty when it was cancelled.
    const QString& FileName() const { return fileName_; }

private:
    void Show(QFileDialog::AcceptMode mode, const QString& inBox);

    QWidget* owner_;
    QString fileName_;
};
