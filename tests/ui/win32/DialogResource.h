// A dialog resource of this program as the system reads it (an extended dialog template), for
// the tests that compare a resource with the template the other toolkits build from.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct TemplateReader {
    const uint8_t* p;
    uint16_t Word()
    {
        const uint16_t value = static_cast<uint16_t>(p[0] | p[1] << 8);
        p += 2;
        return value;
    }
    uint32_t Dword()
    {
        const uint32_t low = Word();
        return low | static_cast<uint32_t>(Word()) << 16;
    }
    int16_t Short() { return static_cast<int16_t>(Word()); }
    std::string Text() // a string, or "#n" for an ordinal, or "" for none
    {
        const uint16_t first = Word();
        if (first == 0)
            return "";
        if (first == 0xFFFF)
            return "#" + std::to_string(Word());
        std::string text(1, static_cast<char>(first));
        for (uint16_t c; (c = Word()) != 0;)
            text += static_cast<char>(c);
        return text;
    }
    void AlignDword(const uint8_t* base) { p += (4 - (p - base) % 4) % 4; }
};

struct ResourceControl {
    std::string className, text;
    uint32_t style;
    int32_t id;
    int16_t x, y, width, height;
};

struct ResourceDialog {
    uint32_t style;
    int16_t x, y, width, height;
    std::string caption, font;
    int16_t pointSize;
    std::vector<ResourceControl> controls;
};

inline ResourceDialog ReadDialogResource(const char* name)
{
    const HMODULE module = GetModuleHandleA(nullptr);
    const HRSRC found = FindResourceA(module, name, MAKEINTRESOURCEA(5)); // RT_DIALOG
    if (!found)
        throw std::runtime_error(std::string("no dialog resource ") + name);
    const auto* base = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
    TemplateReader r{base};
    ResourceDialog d{};
    EXPECT_EQ(r.Word(), 1);      // version
    EXPECT_EQ(r.Word(), 0xFFFF); // extended template
    r.Dword();                   // help id
    r.Dword();                   // extended style
    d.style = r.Dword();
    const int count = r.Word();
    d.x = r.Short(), d.y = r.Short(), d.width = r.Short(), d.height = r.Short();
    EXPECT_EQ(r.Text(), ""); // menu
    EXPECT_EQ(r.Text(), ""); // class
    d.caption = r.Text();
    d.pointSize = r.Short();
    r.Word(); // weight
    r.Word(); // italic, character set
    d.font = r.Text();
    for (int i = 0; i < count; ++i) {
        r.AlignDword(base);
        ResourceControl c{};
        r.Dword(); // help id
        r.Dword(); // extended style
        c.style = r.Dword();
        c.x = r.Short(), c.y = r.Short(), c.width = r.Short(), c.height = r.Short();
        c.id = static_cast<int32_t>(r.Dword());
        c.className = r.Text();
        c.text = r.Text();
        r.p += r.Word(); // creation data
        d.controls.push_back(c);
    }
    return d;
}
