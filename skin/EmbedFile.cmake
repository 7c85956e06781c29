# Writes a C++ source that holds the bytes of one file as EmbeddedSkinLibrary().
# Run as: cmake -DINPUT=<file> -DOUTPUT=<source> -P EmbedFile.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}"
  "// Made by the build from SkinH_EL.dll; not to be edited.\n"
  "#include \"skin/EmbeddedSkinData.h\"\n\n"
  "namespace {\nconst unsigned char kLibrary[${size}] = {\n${bytes}\n};\n}  // namespace\n\n"
  "std::span<const unsigned char> EmbeddedSkinLibrary() {\n    return kLibrary;\n}\n")
