// One message of the filter dialog, as the toolkit layer delivers it to the dialog procedure.
#pragma once

#include <cstdint>

enum class MessageType {
    Create,        // the window and its controls exist
    Command,       // a control's notification: id and code
    SystemCommand, // an item of the system menu: id
    KeyboardMenu,  // Alt pressed and released, or with a key: character (0 for Alt alone)
    Timer,         // id
    LeftDown,      // press or double-click; x, y in dialog client coordinates
    LeftUp,
    RightDown,
    RightUp,
    MouseMove,
    Wheel, // delta; x, y in screen coordinates
};

// Notification codes of commands.
constexpr int32_t kCodeClicked = 0;       // button clicked
constexpr int32_t kCodeSelChange = 1;     // combo box selection changed
constexpr int32_t kCodeEditChange = 5;    // edit part of a combo box changed
constexpr int32_t kCodeSetFocus = 0x100;  // edit gained the focus
constexpr int32_t kCodeKillFocus = 0x200; // edit lost the focus
constexpr int32_t kCodeChange = 0x300;    // edit text changed

struct DialogMessage {
    MessageType type = MessageType::Create;
    int32_t iId = 0;
    int32_t iCode = 0;
    int32_t iX = 0;
    int32_t iY = 0;
    int32_t iDelta = 0;
    int32_t iCharacter = 0;

    static DialogMessage Create() { return {}; }
    static DialogMessage Command(int32_t id, int32_t code) { return {MessageType::Command, id, code}; }
    static DialogMessage SystemCommand(int32_t id) { return {MessageType::SystemCommand, id}; }
    static DialogMessage KeyboardMenu(int32_t character)
    {
        return {MessageType::KeyboardMenu, 0, 0, 0, 0, 0, character};
    }
    static DialogMessage Timer(int32_t id) { return {MessageType::Timer, id}; }
    static DialogMessage Mouse(MessageType type, int32_t x, int32_t y) { return {type, 0, 0, x, y}; }
    static DialogMessage Wheel(int32_t delta, int32_t screenX, int32_t screenY)
    {
        return {MessageType::Wheel, 0, 0, screenX, screenY, delta};
    }
};
