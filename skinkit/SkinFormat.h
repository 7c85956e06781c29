// The kit's skin format, version 1: the one description of it, used by the kit that reads skins
// and by the program that generates the skins it carries.
//
//   offset      size  field
//   0           4     tag ".SHE"
//   4           1     version, 1
//   5           1     name length L, 1 to 63
//   6           L     name, printable ASCII (0x20 to 0x7E), no terminating zero
//   6+L         39    13 colours of 3 bytes each, red, green, blue, in the order of SkinColour
//   45+L        1     corner radius of the push button in pixels, 0 to 16
//   46+L        1     corner radius of the group-box frames in pixels, 0 to 16
//   47+L              end: the byte count handed over must be exactly 47+L
//
// A skin is checked whole before anything uses it; a byte count shorter than the record is
// "truncated", a longer one "oversized", and both are refused like a wrong tag or version.
#pragma once

#include <cstddef>
#include <cstdint>

namespace skinformat {

inline constexpr unsigned char kTag[4] = {'.', 'S', 'H', 'E'};
inline constexpr unsigned char kVersion = 1;
inline constexpr std::size_t kMaxNameLength = 63;
inline constexpr unsigned char kMaxRadius = 16;

enum SkinColour : int {
    WindowBackground,
    Frame, // border and caption bar, where the system lets the caption be coloured
    CaptionText,
    GroupFrame,
    GroupText,
    LabelText,      // used only where the program left a label's colours at the default
    EditBackground, // likewise for edit boxes
    EditText,
    ButtonFace,
    ButtonFaceHot,
    ButtonFacePressed,
    ButtonText,
    ButtonBorder,
    ColourCount
};

inline constexpr std::size_t kFixedSize = 6 + 3 * ColourCount + 2; // everything but the name

struct Rgb {
    unsigned char r = 0, g = 0, b = 0;
    friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

struct Skin {
    char name[kMaxNameLength + 1] = {};
    Rgb colours[ColourCount] = {};
    unsigned char buttonRadius = 0;
    unsigned char groupRadius = 0;
};

// Results of ReadSkin; also what SkinH_AttachRes returns.
enum ReadResult : int {
    Ok = 0,
    NoBytes = 1, // null pointer or a count of 0 or less
    WrongTag = 2,
    WrongVersion = 3,
    Truncated = 4,
    Oversized = 5,
    BadField = 6, // a name or radius out of range
};

constexpr std::size_t RecordSize(std::size_t nameLength) {
    return kFixedSize + nameLength;
}

// Reads a skin from exactly `count` bytes. `out` is written only when the result is Ok.
constexpr ReadResult ReadSkin(const unsigned char* bytes, long long count, Skin& out) {
    if (bytes == nullptr || count <= 0)
        return NoBytes;
    const auto size = static_cast<std::size_t>(count);
    for (std::size_t i = 0; i < 4; ++i)
        if (i >= size || bytes[i] != kTag[i])
            return size <= i ? Truncated : WrongTag;
    if (size < 6)
        return Truncated;
    if (bytes[4] != kVersion)
        return WrongVersion;
    const std::size_t nameLength = bytes[5];
    if (size < RecordSize(nameLength))
        return Truncated;
    if (size > RecordSize(nameLength))
        return Oversized;
    if (nameLength == 0 || nameLength > kMaxNameLength)
        return BadField;
    Skin skin;
    const unsigned char* p = bytes + 6;
    for (std::size_t i = 0; i < nameLength; ++i, ++p) {
        if (*p < 0x20 || *p > 0x7E)
            return BadField;
        skin.name[i] = static_cast<char>(*p);
    }
    for (Rgb& c : skin.colours) {
        c = {p[0], p[1], p[2]};
        p += 3;
    }
    skin.buttonRadius = p[0];
    skin.groupRadius = p[1];
    if (skin.buttonRadius > kMaxRadius || skin.groupRadius > kMaxRadius)
        return BadField;
    out = skin;
    return Ok;
}

// Writes `skin` as a record into `out`, which holds at least RecordSize(name length) bytes;
// gives the number of bytes written.
constexpr std::size_t WriteSkin(const Skin& skin, unsigned char* out) {
    std::size_t nameLength = 0;
    while (nameLength < kMaxNameLength && skin.name[nameLength] != '\0')
        ++nameLength;
    unsigned char* p = out;
    for (unsigned char t : kTag)
        *p++ = t;
    *p++ = kVersion;
    *p++ = static_cast<unsigned char>(nameLength);
    for (std::size_t i = 0; i < nameLength; ++i)
        *p++ = static_cast<unsigned char>(skin.name[i]);
    for (const Rgb& c : skin.colours) {
        *p++ = c.r;
        *p++ = c.g;
        *p++ = c.b;
    }
    *p++ = skin.buttonRadius;
    *p++ = skin.groupRadius;
    return static_cast<std::size_t>(p - out);
}

} // namespace skinformat
