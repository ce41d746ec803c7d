// Checks the Qt dialog tests share: every template control bound with its label, state and start
// value, and a wheel event as Qt delivers it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWheelEvent>

#include <string>

#include "support/TestImages.h"
#include "tests/ui/qt/QtDialogFixture.h"
#include "ui/DialogTemplate.h"

namespace qtchecks {

inline QString LabelOf(QWidget* window, QWidget* control)
{
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->buddy() == control)
            return label->text();
    return {};
}

template <class Plugin>
void ExpectTemplateControls()
{
    const CImg host = testsupport::Pattern(64, 48, 3);
    QtDialogFixture<Plugin> dialog(host);
    ASSERT_TRUE(dialog.active);
    QWidget* window = dialog.window.get();
    for (const ControlInfo& c : DialogControls<Plugin>()) {
        SCOPED_TRACE("control " + std::to_string(c.id));
        QWidget* w = dialog.window->Control(c.id);
        ASSERT_NE(w, nullptr);
        if (c.id != control::kProgress) { // shown only while a run is in progress
            EXPECT_EQ(w->isVisibleTo(window), c.visible);
        }
        EXPECT_EQ(w->isEnabled(), c.enabled);
        EXPECT_EQ(w->toolTip().toStdString(), c.tooltip);
        switch (c.kind) {
        case ControlKind::Edit: {
            auto* edit = qobject_cast<QLineEdit*>(w);
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(LabelOf(window, w).toStdString(), c.label);
            // The value shown is the start value.
            const auto* row = FindEditField(Plugin::EditFields(), c.id);
            ASSERT_NE(row, nullptr);
            EXPECT_NEAR(edit->text().toDouble(), row->field.Get(dialog.model.m_Params), 1e-3);
            break;
        }
        case ControlKind::DropDownList:
        case ControlKind::EditableCombo: {
            auto* combo = qobject_cast<QComboBox*>(w);
            ASSERT_NE(combo, nullptr);
            EXPECT_EQ(combo->isEditable(), c.kind == ControlKind::EditableCombo);
            EXPECT_EQ(LabelOf(window, w).toStdString(), c.label);
            EXPECT_GT(combo->count(), 0);
            break;
        }
        case ControlKind::CheckBox:
            ASSERT_NE(qobject_cast<QCheckBox*>(w), nullptr);
            EXPECT_EQ(qobject_cast<QCheckBox*>(w)->text().toStdString(), c.label);
            break;
        case ControlKind::Button:
        case ControlKind::DefaultButton:
            ASSERT_NE(qobject_cast<QPushButton*>(w), nullptr);
            EXPECT_EQ(qobject_cast<QPushButton*>(w)->text().toStdString(), c.label);
            break;
        case ControlKind::ProgressBar:
            EXPECT_NE(qobject_cast<QProgressBar*>(w), nullptr);
            break;
        case ControlKind::Label:
            ASSERT_NE(qobject_cast<QLabel*>(w), nullptr);
            EXPECT_EQ(qobject_cast<QLabel*>(w)->text().toStdString(), "Zoom 100 %");
            break;
        case ControlKind::Preview:
            EXPECT_EQ(w->width() * w->devicePixelRatioF(), kPreviewClientSize);
            EXPECT_EQ(w->height() * w->devicePixelRatioF(), kPreviewClientSize);
            break;
        }
    }
    auto* display = dialog.template Widget<QComboBox>(control::kDisplayMode);
    ASSERT_EQ(display->count(), 3);
    EXPECT_EQ(display->itemText(2), "Side by side");
    // The About entry stands in for the system menu.
    bool about = false;
    for (QPushButton* button : window->findChildren<QPushButton*>())
        about |= button->text() == "&About" && button->isVisible();
    EXPECT_TRUE(about);
    EXPECT_TRUE(dialog.WaitForPreview());
}

// A wheel event as Qt delivers it, at the centre of a widget.
inline void Wheel(QWidget* target, QPoint angle, Qt::KeyboardModifiers modifiers)
{
    const QPointF local(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(target, &event);
}

} // namespace qtchecks
