// The two "Browse" buttons, answered in the real file dialogs.
#include "window/form1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "tests/support/files.h"
#include "tests/window/modal.h"

namespace {

using tamsel::testing::OnModal;
using tamsel::testing::TempDir;
using tamsel::testing::WriteFile;

// The test paths are std::string, built with TempDir's operator/, and the widgets hold QString.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Clicks `button` and chooses `path` in the dialog it opens; an empty path
// cancels the dialog.
void Browse(QPushButton* button, const std::string& path, QFileDialog::AcceptMode expectedMode) {
    // Set up before the click, since the button opens the dialog modally and click() does not
    // return until the dialog is closed.
    OnModal<QFileDialog> choose([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.acceptMode(), expectedMode);
        // An empty path cancels; reject() returns void, so returning it only ends the handler.
        if (path.empty()) return dialog.reject();
        dialog.selectFile(Q(path));
        static_cast<QDialog&>(dialog).accept();  // as the dialog's own button does
    });
    button->click();
    // Fails when the click opened no file dialog at all.
    ASSERT_TRUE(choose.Shown());
}

TEST(FileChoosing, AChosenFileGoesIntoItsBox) {
    TempDir dir;
    WriteFile(dir / "in.txt", "a\r\n");
    Form1 form;
    form.show();
    // Text typed first, so the test can see the chosen path replace it rather than being appended.
    form.Text1[0]->setText("typed.txt");
    Browse(form.Command1, dir / "in.txt", QFileDialog::AcceptOpen);
    EXPECT_EQ(form.Text1[0]->text(), Q(dir / "in.txt")) << "replacing what was typed";
    Browse(form.Command3, dir / "new.txt", QFileDialog::AcceptSave);
    EXPECT_EQ(form.Text1[1]->text(), Q(dir / "new.txt"));
    // The Save choice is also kept by the window's dialog holder, not only shown in the box.
    EXPECT_EQ(form.cd.FileName(), Q(dir / "new.txt"));
    EXPECT_EQ(form.Text1[0]->text(), Q(dir / "in.txt")) << "the other box is left alone";
}

TEST(FileChoosing, SavingOverAnExistingFileAsksFirst) {
    TempDir dir;
    WriteFile(dir / "out.txt", "old\r\n");
    Form1 form;
    form.show();
    QString question;
    // Choosing an existing file to save over raises a confirmation box. It is answered Yes so the
    // choice goes through, and its text is kept to check that it names the file.
    OnModal<QMessageBox> confirm([&](QMessageBox& box) {
        question = box.text();
        box.button(QMessageBox::Yes)->click();
    });
    Browse(form.Command3, dir / "out.txt", QFileDialog::AcceptSave);
    EXPECT_TRUE(confirm.Shown());
    EXPECT_TRUE(question.contains("out.txt")) << question.toStdString();
    EXPECT_EQ(form.Text1[1]->text(), Q(dir / "out.txt"));
}

TEST(FileChoosing, CancellingLeavesTheBoxesAsTheyWere) {
    TempDir dir;
    WriteFile(dir / "in.txt", "a\r\n");
    Form1 form;
    form.show();
    form.Text1[1]->setText("typed.txt");
    Browse(form.Command3, "", QFileDialog::AcceptSave);
    EXPECT_EQ(form.Text1[1]->text(), QStringLiteral("typed.txt")) << "the very first dialog cancelled";
    Browse(form.Command1, dir / "in.txt", QFileDialog::AcceptOpen);
    // An Open choice was made in between. Cancelling Save must not carry that path into the output
    // box, and the holder must keep no name.
    Browse(form.Command3, "", QFileDialog::AcceptSave);
    EXPECT_EQ(form.Text1[1]->text(), QStringLiteral("typed.txt")) << "the earlier choice is not copied";
    EXPECT_TRUE(form.cd.FileName().isEmpty());
    Browse(form.Command1, "", QFileDialog::AcceptOpen);
    EXPECT_EQ(form.Text1[0]->text(), Q(dir / "in.txt"));
}

struct StartCase {
    const char* name;
    bool save;             // the output's Browse, else the input's
    std::string inBox;     // what the box holds when its Browse is clicked
    std::string folder;    // where the dialog opens; empty: where a dialog opens anyway
    QString proposedName;  // in the Save dialog's name box
};

TEST(FileChoosing, EachDialogStartsFromThePathInItsBox) {
    TempDir dir;
    QDir().mkpath(Q(dir / "sub"));
    WriteFile(dir / "sub/in.txt", "a\r\n");
    // A missing file in an existing folder still opens that folder, while a missing folder falls
    // back to where a fresh dialog opens. Only Save proposes a name: the path's last part, or none
    // for a trailing slash or an empty box.
    const std::vector<StartCase> cases = {
        {"Open, an existing file", false, dir / "sub/in.txt", dir / "sub", ""},
        {"Open, a missing file in an existing folder", false, dir / "sub/gone.txt", dir / "sub", ""},
        {"Open, a folder", false, dir / "sub", dir / "sub", ""},
        {"Open, a missing folder", false, dir / "missing/in.txt", "", ""},
        {"Save, a new file", true, dir / "sub/new.txt", dir / "sub", "new.txt"},
        {"Save, a folder", true, dir / "sub/", dir / "sub", ""},
        {"Save, a missing folder", true, dir / "missing/out.txt", "", ""},
        {"Save, an empty box", true, "", "", ""},
        {"Save, a name in the working folder", true, "out.txt", QDir::currentPath().toStdString(), "out.txt"},
    };
    Form1 form;
    form.show();
    for (const StartCase& start : cases) {
        SCOPED_TRACE(start.name);
        QLineEdit* box = form.Text1[start.save ? 1 : 0];
        box->setText(Q(start.inBox));
        // The default start folder is read from a fresh dialog on each case, so the expectation
        // follows any change an earlier case made.
        const QString anyway = QFileDialog().directory().absolutePath();
        QString folder, proposedName;
        OnModal<QFileDialog> look([&](QFileDialog& dialog) {
            folder = dialog.directory().absolutePath();
            // fileNameEdit is the object name of the name box in Qt's own file dialog.
            proposedName = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            dialog.reject();
        });
        (start.save ? form.Command3 : form.Command1)->click();
        ASSERT_TRUE(look.Shown());
        EXPECT_EQ(folder, start.folder.empty() ? anyway : Q(start.folder));
        if (start.save) {
            EXPECT_EQ(proposedName, start.proposedName);
        }
        // Each case cancels, so neither the box nor the holder's file name may change.
        EXPECT_EQ(box->text(), Q(start.inBox)) << "cancelled: the box is left alone";
        EXPECT_TRUE(form.cd.FileName().isEmpty());
    }
}

}  // namespace
