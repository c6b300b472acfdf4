#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A quick read of a stored DICOM file (Part 10): the values of a few
// attributes, without building the library's object model. It reads the
// meta header and the data set in little-endian transfer syntaxes (implicit
// or explicit VR) and passes over sequences and values it does not want
// without reading them, to the end of the file. Anything else is left to the
// caller's full reader: big endian, deflated, a file that does not read as
// one through to its last byte, and one whose top-level attributes do not
// strictly ascend (a repeated or misplaced attribute, where the library's
// reader decides which value counts).
namespace DicomScan {

struct Wanted {
    uint32_t tag;  // group << 16 | element
    char vr[2];    // the dictionary's VR, for implicit VR and UN
};

struct Value {
    uint32_t tag = 0;
    char vr[2] = {0, 0};  // as encoded (or the dictionary's for implicit VR and UN)
    std::string bytes;    // at most the limit asked for
    bool present = false;
};

// Reads the file's head. `wanted` is sorted by tag; `values` gets one entry
// per wanted tag, in the same order. Returns false when the file is not one
// this reader handles; `values` is then not to be used.
bool ReadHead(const char* path, const std::vector<Wanted>& wanted, size_t maxValueBytes, std::vector<Value>* values,
              std::string* transferSyntax);

}
