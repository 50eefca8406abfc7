// Form1 as it opens: every control where the layout puts it, with its text
// and font, the tab order, and the window itself.
#include "window/form1.h"

#include <gtest/gtest.h>

#include <vector>

#include <QtCore/qtestsupport_core.h>
#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QScreen>

namespace {

// Arial and its bold form come from the layout, and Window means the control inherits the window's
// font.
enum class FontKind { Arial, ArialBold, Window };

struct ControlCase {
    const char* name;
    QWidget* control;
    const char* text;
    QRect pixels;  // the layout's twips divided by 15
    FontKind font;
};

// A group box keeps its caption in title(). The other controls listed expose it as the "text"
// property.
QString TextOf(QWidget* control) {
    if (auto* frame = qobject_cast<QGroupBox*>(control)) return frame->title();
    return control->property("text").toString();
}

TEST(Form1Layout, EveryControlHasItsPlaceTextAndFont) {
    Form1 form;
    // The rectangles are parent-relative, so the lblResult ones are inside Frame1. For example,
    // Command2's 121×25 pixels stand for 1815×375 twips.
    const std::vector<ControlCase> cases = {
        {"Label1(0)", form.Label1[0], "Duplicate file:", {8, 8, 89, 17}, FontKind::Arial},
        {"Text1(0)", form.Text1[0], "", {96, 8, 137, 19}, FontKind::Arial},
        {"Command1", form.Command1, "Browse", {240, 8, 65, 17}, FontKind::Arial},
        {"Label1(1)", form.Label1[1], "Output file:", {8, 32, 89, 17}, FontKind::Arial},
        {"Text1(1)", form.Text1[1], "", {96, 32, 137, 19}, FontKind::Arial},
        {"Command3", form.Command3, "Browse", {240, 32, 65, 17}, FontKind::Arial},
        {"c", form.c, "Ready!", {8, 64, 169, 17}, FontKind::ArialBold},
        {"Command2", form.Command2, "Remove Duplicates", {184, 64, 121, 25}, FontKind::Arial},
        {"Frame1", form.Frame1, "Results", {8, 96, 297, 65}, FontKind::Arial},
        {"lblResult(0)", form.lblResult[0], "", {8, 16, 3, 13}, FontKind::Window},
        {"lblResult(1)", form.lblResult[1], "", {8, 32, 3, 13}, FontKind::Window},
        {"lblResult(2)", form.lblResult[2], "", {8, 48, 3, 13}, FontKind::Window},
    };
    for (const ControlCase& control : cases) {
        SCOPED_TRACE(control.name);
        EXPECT_EQ(TextOf(control.control), QString::fromLatin1(control.text));
        EXPECT_EQ(control.control->geometry(), control.pixels);
        const QFont font = control.control->font();
        if (control.font == FontKind::Window) {
            EXPECT_EQ(font, form.font()) << "the window's font, not the frame's";
            EXPECT_NE(font.family(), QStringLiteral("Arial"));
            continue;
        }
        EXPECT_EQ(font.family(), QStringLiteral("Arial"));
        // 8.25 is exact in binary, so comparing the double with == is sound.
        EXPECT_EQ(font.pointSizeF(), 8.25);
        EXPECT_EQ(font.bold(), control.font == FontKind::ArialBold);
        // QFontInfo gives the family actually matched; Liberation Sans shares Arial's metrics, so
        // text widths match the layout.
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Liberation Sans")) << "Arial's metrics";
        // Strictly narrower than the control, so no caption is clipped at the edge.
        EXPECT_LT(QFontMetrics(font).horizontalAdvance(TextOf(control.control)), control.pixels.width())
            << "the text fits";
    }
    // The status text is drawn in orange.
    EXPECT_EQ(form.c->palette().color(QPalette::WindowText), QColor(255, 128, 0));
    EXPECT_EQ(form.lblResult[0]->parentWidget(), form.Frame1);
    EXPECT_EQ(form.Line1->geometry(), QRect(0, 56, 312, 1)) << "a one-pixel line across the window";
}

TEST(Form1Layout, IsAFixedSizeToolWindowCentredOnTheScreen) {
    Form1 form;
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Tamsel"));
    EXPECT_EQ(form.size(), QSize(312, 166));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "not resizable";
    const Qt::WindowFlags flags = form.windowFlags();
    // WindowType_Mask separates the window type from the hint bits, so Tool must be the type
    // itself.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(form.windowIcon().availableSizes().contains(QSize(32, 32)));
    // Allows two pixels of rounding when the window's and the screen's sizes differ by an odd
    // amount.
    const QPoint offCentre = form.geometry().center() - form.screen()->availableGeometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 2);
}

TEST(Form1Layout, TabMovesThroughTheBoxesThenTheButtons) {
    Form1 form;
    form.show();
    form.activateWindow();
    // Activation happens asynchronously through the window system, so the focus widget is read
    // only once the window is active.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.isActiveWindow(); }));
    std::vector<QWidget*> visited = {QApplication::focusWidget()};
    for (int i = 0; i < 5; ++i) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &tab);
        visited.push_back(QApplication::focusWidget());
    }
    // Labels, the status text and the frame take no focus, and Command2 comes before Command3 even
    // though Command3 sits above it.
    const std::vector<QWidget*> expected = {form.Text1[0], form.Text1[1], form.Command1,
                                            form.Command2, form.Command3, form.Text1[0]};
    EXPECT_EQ(visited, expected) << "the focus starts in Text1(0) and comes back to it";
}

}  // namespace
