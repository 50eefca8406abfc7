// What a screen reader learns about Form1 through Qt's accessibility
// interfaces: every control reachable from the window with a name that tells
// it apart, and each path box announced with its label.
#include "window/form1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QAccessible>

namespace {

std::string NameOf(QAccessibleInterface* control) { return control->text(QAccessible::Name).toStdString(); }

// Every interface below `parent`, depth first.
void CollectDescendants(QAccessibleInterface* parent, std::vector<QAccessibleInterface*>& found) {
    // Each child is recorded and then searched before its next sibling, so the list holds only
    // interfaces linked downward from the window.
    for (int i = 0; i < parent->childCount(); ++i) {
        QAccessibleInterface* child = parent->child(i);
        found.push_back(child);
        CollectDescendants(child, found);
    }
}

TEST(Accessibility, EveryControlIsReachableAndNamed) {
    Form1 form;
    form.show();
    struct Named {
        QWidget* control;
        QAccessible::Role role;
        const char* name;
    };
    // The two boxes share their labels' captions as names, while the two Browse buttons get names
    // that say which box they serve, so a screen reader can tell every control apart.
    const std::vector<Named> controls = {
        {form.Label1[0], QAccessible::StaticText, "Duplicate file:"},
        {form.Text1[0], QAccessible::EditableText, "Duplicate file:"},
        {form.Command1, QAccessible::Button, "Browse for the duplicate file"},
        {form.Label1[1], QAccessible::StaticText, "Output file:"},
        {form.Text1[1], QAccessible::EditableText, "Output file:"},
        {form.Command3, QAccessible::Button, "Browse for the output file"},
        {form.c, QAccessible::StaticText, "Ready!"},
        {form.Command2, QAccessible::Button, "Remove Duplicates"},
        {form.Frame1, QAccessible::Grouping, "Results"},
    };
    std::vector<QAccessibleInterface*> reachable;
    // Gathered once from the window's interface; a control missing here has an interface, but
    // navigation from the window never reaches it.
    CollectDescendants(QAccessible::queryAccessibleInterface(&form), reachable);
    for (const Named& expected : controls) {
        SCOPED_TRACE(expected.name);
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(expected.control);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->role(), expected.role);
        EXPECT_EQ(NameOf(control), expected.name);
        // Interfaces are compared by pointer, so this holds only when querying the same widget
        // gives the very interface found among the window's descendants.
        EXPECT_NE(std::find(reachable.begin(), reachable.end(), control), reachable.end()) << "from the window";
    }
}

TEST(Accessibility, EachBoxIsLabelledByItsCaption) {
    Form1 form;
    form.show();
    for (std::size_t box = 0; box < form.Text1.size(); ++box) {
        SCOPED_TRACE(box);
        QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(form.Text1[box]);
        QAccessibleInterface* label = QAccessible::queryAccessibleInterface(form.Label1[box]);
        // Each pair holds another control and how it relates to this one.
        const auto labels = edit->relations(QAccessible::Label);
        // Exactly one label relation: the box's own caption and not the other one.
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels.first().first, label);
        // Once a path is typed, the path must appear as the value while the name stays the
        // caption, so the reader announces the label first.
        form.Text1[box]->setText(QStringLiteral("/some/path.txt"));
        EXPECT_EQ(edit->text(QAccessible::Value).toStdString(), "/some/path.txt") << "the path is its value";
        EXPECT_EQ(NameOf(edit), form.Label1[box]->text().toStdString()) << "not the path";
    }
}

}  // namespace
