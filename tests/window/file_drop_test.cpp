// Files dropped from a file manager onto the path boxes: the box gets the
// file's plain local path, whatever the name holds, and a run then uses it.
// Drops that carry no local file are left to the box.
#include "window/form1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "tests/support/files.h"

namespace {

using tamsel::testing::ReadFile;
using tamsel::testing::TempDir;
using tamsel::testing::WriteFile;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// What a file manager puts on a drag of `paths`: their file:// addresses,
// as a URI list and as plain text.
void CarryFiles(QMimeData& data, const std::vector<std::string>& paths) {
    QList<QUrl> urls;
    for (const std::string& path : paths) urls.push_back(QUrl::fromLocalFile(Q(path)));
    data.setUrls(urls);
    data.setText(urls.first().toString());
}

// Drags `data` over `box` and drops it there; true when the box accepted it.
bool Drop(QLineEdit* box, const QMimeData& data) {
    const QPoint inside(box->width() / 2, box->height() / 2);
    QDragEnterEvent enter(inside, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
    QDropEvent drop(QPointF(inside), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &drop);
    return enter.isAccepted() && drop.isAccepted();
}

TEST(FileDrop, EitherBoxGetsThePlainPathOfTheDroppedFileAndTheRunUsesIt) {
    TempDir dir;
    // Characters that an address escapes or gives a meaning of its own.
    const std::string input = dir / "in put #1 100% \xc3\xa9t\xc3\xa9?.txt";
    const std::string output = dir / "out%20put [x].txt";
    WriteFile(input, "b\r\na\r\nb\r\n");
    Form1 form;
    form.show();
    form.Text1[0]->setText("typed before");

    QMimeData inputDrag, outputDrag;
    CarryFiles(inputDrag, {input, dir / "second file.txt"});
    CarryFiles(outputDrag, {output});
    EXPECT_TRUE(Drop(form.Text1[0], inputDrag));
    EXPECT_TRUE(Drop(form.Text1[1], outputDrag));
    ASSERT_EQ(form.Text1[0]->text().toStdString(), input) << "the first file, in place of what was typed";
    ASSERT_EQ(form.Text1[1]->text().toStdString(), output) << "else the run would stop at a message box";

    form.Command2->click();
    EXPECT_EQ(ReadFile(output), "b\r\na\r\n");
}

TEST(FileDrop, DropsWithoutALocalFileAreLeftToTheBox) {
    Form1 form;
    form.show();
    QLineEdit* box = form.Text1[1];
    box->setText("typed");

    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.org/list.txt"))});
    EXPECT_FALSE(Drop(box, remote));
    EXPECT_EQ(box->text().toStdString(), "typed");

    QMimeData text;
    text.setText(QStringLiteral(" more"));
    box->setCursorPosition(5);
    Drop(box, text);
    EXPECT_TRUE(box->text().contains(QStringLiteral(" more"))) << "text is inserted as before, not replaced";
    EXPECT_TRUE(box->text().contains(QStringLiteral("typed"))) << box->text().toStdString();
}

}  // namespace
