// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The window as a screen reader reads it: through the accessibility interface.
#include "windowrig.h"

#include <QAccessible>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

using windowrig::Window;

// Each control is checked by its object name. Its role and exact accessible name must match the
// table, and its description must not be empty.
TEST_F(Window, EveryControlHasANameAndADescription)
{
    const struct {
        const char *widget;
        QAccessible::Role role;
        const char *name;
    } controls[] = {
        {"RadioButtonLpt1", QAccessible::RadioButton, "Lpt1"},
        {"RadioButtonLpt2", QAccessible::RadioButton, "Lpt2"},
        {"MaskEditDelay", QAccessible::EditableText, "Delay"},
        {"MaskEdit7Segment1", QAccessible::EditableText, "Digit 1"},
        {"MaskEdit7Segment2", QAccessible::EditableText, "Digit 2"},
        {"MaskEdit7Segment3", QAccessible::EditableText, "Digit 3"},
        {"MaskEdit7Segment4", QAccessible::EditableText, "Digit 4"},
        {"ButtonOK", QAccessible::Button, "OK"},
        {"ButtonCancel", QAccessible::Button, "Cancel"},
        {"GroupBoxPort", QAccessible::Grouping, "Port"},
        {"GroupBox2", QAccessible::Grouping, "7SEGMENT"},
    };
    for (const auto &c : controls) {
        // Tags any failure inside this pass with the widget's name.
        SCOPED_TRACE(c.widget);
        QAccessibleInterface *control = QAccessible::queryAccessibleInterface(widget(c.widget));
        // ASSERT ends the whole test at the first control that has no accessible interface.
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->role(), c.role);
        EXPECT_EQ(control->text(QAccessible::Name).toStdString(), c.name);
        EXPECT_FALSE(control->text(QAccessible::Description).isEmpty());
    }
    // The delay field's label is its label to a screen reader too.
    QAccessibleInterface *delay = QAccessible::queryAccessibleInterface(widget("MaskEditDelay"));
    bool labelled = false;
    // relations gives pairs of an interface and its relation flags. The test passes if any Label
    // relation leads back to Label1.
    for (const auto &[other, relation] : delay->relations(QAccessible::Label))
        labelled = labelled || other->object() == widget("Label1");
    EXPECT_TRUE(labelled);
    // Checks the widget-level link directly as well, apart from what the accessibility interface
    // reports.
    EXPECT_EQ(qobject_cast<QLabel *>(widget("Label1"))->buddy(), widget("MaskEditDelay"));
}

} // namespace
