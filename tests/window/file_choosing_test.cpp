// The two "Browse" buttons, answered in the real file dialogs.
#include "window/form1.h"

#include <gtest/gtest.h>

#include <string>

#include <QFileDialog>
#include <QMessageBox>

#include "tests/support/files.h"
#include "tests/window/modal.h"

namespace {

using tamsel::testing::OnModal;
using tamsel::testing::TempDir;
using tamsel::testing::WriteFile;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Clicks `button` and chooses `path` in the dialog it opens; an empty path
// cancels the dialog.
void Browse(QPushButton* button, const std::string& path, QFileDialog::AcceptMode expectedMode) {
    OnModal<QFileDialog> choose([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.acceptMode(), expectedMode);
        if (path.empty()) return dialog.reject();
        dialog.selectFile(Q(path));
        static_cast<QDialog&>(dialog).accept();  // as the dialog's own button does
    });
    button->click();
    ASSERT_TRUE(choose.Shown());
}

TEST(FileChoosing, AChosenFileGoesIntoItsBox) {
    TempDir dir;
    WriteFile(dir / "in.txt", "a\r\n");
    Form1 form;
    form.show();
    form.Text1[0]->setText("typed.txt");
    Browse(form.Command1, dir / "in.txt", QFileDialog::AcceptOpen);
    EXPECT_EQ(form.Text1[0]->text(), Q(dir / "in.txt")) << "replacing what was typed";
    Browse(form.Command3, dir / "new.txt", QFileDialog::AcceptSave);
    EXPECT_EQ(form.Text1[1]->text(), Q(dir / "new.txt"));
    EXPECT_EQ(form.cd.FileName(), Q(dir / "new.txt"));
    EXPECT_EQ(form.Text1[0]->text(), Q(dir / "in.txt")) << "the other box is left alone";
}

TEST(FileChoosing, SavingOverAnExistingFileAsksFirst) {
    TempDir dir;
    WriteFile(dir / "out.txt", "old\r\n");
    Form1 form;
    form.show();
    QString question;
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
    Browse(form.Command3, "", QFileDialog::AcceptSave);
    EXPECT_EQ(form.Text1[1]->text(), QStringLiteral("typed.txt")) << "the earlier choice is not copied";
    EXPECT_TRUE(form.cd.FileName().isEmpty());
    Browse(form.Command1, "", QFileDialog::AcceptOpen);
    EXPECT_EQ(form.Text1[0]->text(), Q(dir / "in.txt"));
}

}  // namespace
