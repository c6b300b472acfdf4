#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A quick read of a stored DICOM file (Part 10): the values of a few
// attributes, without building the library's object model. It reads the
// meta header and the data set in little-endian transfer syntaxes (implicit
// or explicit VR) and passes over values it does not want without reading
// them, to the end of the file; inside sequences it reads only the lengths.
// Anything else is left to the caller's full reader: big endian, deflated,
// a file that does not read as one through to its last byte, one whose
// top-level attributes do not strictly ascend (a repeated or misplaced
// attribute, where the library's reader decides which value counts), a meta
// header without its group length or not ending where that length says, a
// data set holding meta header (0002) attributes, a VR code that is not one
// of the standard's (which the library reads with a length field of its own
// choosing), an item or sequence of defined length whose contents do not add
// up to it, in implicit VR a value of undefined length that the library does
// not read as a sequence, and in explicit VR a UN value of defined length
// that the library's dictionary makes a sequence (which it then reads as
// one) or whose block's creator this reader cannot name as the library does.
namespace DicomScan {

struct Wanted {
    uint32_t tag;  // group << 16 | element
    char vr[2];    // the dictionary's VR, for implicit VR and UN
};

struct Value {
    uint32_t tag = 0;
    char vr[2] = {0, 0};  // as encoded (or the dictionary's for implicit VR and UN)
    std::string bytes;    // at most the limit asked for
    uint32_t length = 0;  // the whole value's, as its header gives it
    bool present = false;
};

// What the library's dictionary makes of an attribute, as it reads one in
// implicit VR or one that came as UN: a private one by its tag and the
// creator of its block (null for a public one, or when none is named).
// Without a dictionary, implicit VR data sets and explicit ones with UN
// values are left to the full reader.
enum class DictionaryKind { Sequence, Unknown, Other };
using DictionaryTest = DictionaryKind (*)(uint32_t tag, const char* creator);

// Reads the file's head. `wanted` is sorted by tag; `values` gets one entry
// per wanted tag, in the same order. Returns false when the file is not one
// this reader handles; `values` is then not to be used.
bool ReadHead(const char* path, const std::vector<Wanted>& wanted, size_t maxValueBytes, std::vector<Value>* values,
              std::string* transferSyntax, DictionaryTest dictionary = nullptr);

}
