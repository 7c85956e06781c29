// The 58 skins, made at compile time from one table of accent colours: skins 1 to 29 are the
// "Mist" looks (a faint tint of the accent behind everything, square frames), skins 30 to 58 the
// "Pastel" looks (a deeper tint, rounded frames and button). Skin 20, "Harbor Mist", is the one
// the window shows: light, so that the blue edit text and labels read well on it.
#include "skin/EmbeddedSkinData.h"

#include "skinkit/SkinFormat.h"

#include <array>
#include <cstddef>

namespace {

using skinformat::Rgb;
using skinformat::Skin;

struct Accent {
    const char* name;
    Rgb colour;
};

constexpr Accent kAccents[] = {
    {"Crimson", {178, 34, 52}},  {"Coral", {214, 92, 70}},   {"Amber", {214, 137, 16}},
    {"Olive", {120, 122, 44}},   {"Moss", {92, 124, 62}},    {"Jade", {0, 146, 108}},
    {"Teal", {0, 124, 128}},     {"Lagoon", {0, 144, 166}},  {"Cerulean", {0, 120, 168}},
    {"Cobalt", {0, 71, 171}},    {"Indigo", {75, 30, 140}},  {"Violet", {122, 80, 178}},
    {"Plum", {136, 66, 128}},    {"Orchid", {168, 78, 158}}, {"Rose", {196, 70, 112}},
    {"Cocoa", {118, 66, 20}},    {"Sienna", {160, 82, 45}},  {"Slate", {88, 100, 122}},
    {"Graphite", {78, 80, 84}},  {"Harbor", {40, 100, 160}}, {"Denim", {24, 96, 186}},
    {"Sapphire", {16, 82, 178}}, {"Forest", {34, 108, 60}},  {"Pine", {6, 116, 108}},
    {"Mulberry", {118, 42, 92}}, {"Copper", {180, 112, 52}}, {"Ochre", {176, 128, 38}},
    {"Steel", {70, 108, 138}},   {"Ink", {32, 50, 90}},
};
constexpr int kAccentCount = static_cast<int>(std::size(kAccents));
static_assert(2 * kAccentCount == kEmbeddedSkinCount);

constexpr Rgb kWhite = {255, 255, 255};
constexpr Rgb kBlack = {0, 0, 0};

// a moved towards b by percent.
constexpr Rgb Mix(Rgb a, Rgb b, int percent) {
    auto channel = [percent](int x, int y) {
        return static_cast<unsigned char>((x * (100 - percent) + y * percent + 50) / 100);
    };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

// Text that reads on the given face.
constexpr Rgb TextOn(Rgb face) {
    return 299 * face.r + 587 * face.g + 114 * face.b > 160'000 ? Rgb{32, 32, 32} : kWhite;
}

constexpr Skin MakeSkin(int n) {
    const bool pastel = n > kAccentCount;
    const Accent& accent = kAccents[(n - 1) % kAccentCount];
    const Rgb a = accent.colour;
    Skin s;
    const char* suffix = pastel ? " Pastel" : " Mist";
    std::size_t length = 0;
    for (const char* p = accent.name; *p; ++p)
        s.name[length++] = *p;
    for (const char* p = suffix; *p; ++p)
        s.name[length++] = *p;

    using namespace skinformat;
    const Rgb background = Mix(kWhite, a, pastel ? 22 : 8);
    const Rgb face = pastel ? Mix(a, kWhite, 12) : a;
    s.colours[WindowBackground] = background;
    s.colours[Frame] = pastel ? Mix(a, kBlack, 20) : a;
    s.colours[CaptionText] = TextOn(s.colours[Frame]);
    s.colours[GroupFrame] = Mix(a, background, 45);
    s.colours[GroupText] = Mix(a, kBlack, 30);
    s.colours[LabelText] = Mix(a, kBlack, 45);
    s.colours[EditBackground] = kWhite;
    s.colours[EditText] = Mix(a, kBlack, 55);
    s.colours[ButtonFace] = face;
    s.colours[ButtonFaceHot] = Mix(face, kWhite, 22);
    s.colours[ButtonFacePressed] = Mix(face, kBlack, 22);
    s.colours[ButtonText] = TextOn(face);
    s.colours[ButtonBorder] = Mix(face, kBlack, 35);
    s.buttonRadius = pastel ? 12 : 4;
    s.groupRadius = pastel ? 8 : 0;
    return s;
}

constexpr std::size_t kMaxSkinSize = skinformat::RecordSize(skinformat::kMaxNameLength);

struct SkinTable {
    std::array<unsigned char, kEmbeddedSkinCount * kMaxSkinSize> bytes{};
    std::array<std::size_t, kEmbeddedSkinCount + 1>
        offsets{}; // skin n is [offsets[n-1], offsets[n])
};

constexpr SkinTable MakeSkinTable() {
    SkinTable table;
    std::size_t at = 0;
    for (int n = 1; n <= kEmbeddedSkinCount; ++n) {
        at += skinformat::WriteSkin(MakeSkin(n), table.bytes.data() + at);
        table.offsets[n] = at;
    }
    return table;
}

constexpr SkinTable kSkins = MakeSkinTable();

} // namespace

std::span<const unsigned char> EmbeddedSkins(int n) {
    if (n < 1 || n > kEmbeddedSkinCount)
        return {};
    return {kSkins.bytes.data() + kSkins.offsets[n - 1], kSkins.offsets[n] - kSkins.offsets[n - 1]};
}
