#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A quick read of a stored DICOM file (Part 10): the values of a few
// attributes, without building the library's object model. It reads the
// meta header and the data set in little-endian transfer syntaxes (implicit
// or explicit VR, and deflated explicit VR, inflated as it goes) and passes
// over values it does not want without reading them, to the end of the file
// (of a deflated one, to its pixel data, which is never inflated); inside
// sequences it reads only the lengths.
// Anything else is left to the caller's full reader: big endian, a file that
// does not read as one through to its last byte, one whose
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
//
// The library's reader goes one level down its own stack for each sequence
// it enters, without a limit: a data set of a few hundred kilobytes nested
// tens of thousands of levels deep ends the process. No real object nests
// more than a handful of sequences: whatever this reader finds nested
// deeper than MaxNesting is TooDeep, not to be read by anyone; what it
// leaves to the library is measured first (MeasureDataSet).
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

constexpr int MaxNesting = 64;

enum class Outcome {
    Read,     // the values are read
    Library,  // the file is the full reader's to read
    TooDeep,  // sequences nest deeper than MaxNesting: not to be read at all
};

// Reads the file's head. `wanted` is sorted by tag; `values` gets one entry
// per wanted tag, in the same order, to be used only when the file is Read.
Outcome ReadHead(const char* path, const std::vector<Wanted>& wanted, size_t maxValueBytes, std::vector<Value>* values,
                 std::string* transferSyntax, DictionaryTest dictionary = nullptr);

// How far the library's reader may go into a file's data set, as a reader
// left to it must know before it starts: it goes one level down its stack
// for each item it enters, and it inflates a deflated data set whole into
// memory. One pass over the bytes, a buffer at a time, whatever the file.
struct Extent {
    // The data set could be read to its end (a deflated one inflated).
    bool readable = false;
    bool deflated = false;
    // The places where an item's tag may begin, in either byte order: no
    // reader nests items deeper than there are items.
    uint64_t itemTags = 0;
    // The data set's length (inflated, for a deflated one).
    uint64_t bytes = 0;
};
Extent MeasureDataSet(const char* path);

}
