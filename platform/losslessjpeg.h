#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

// A decoder of lossless JPEG (Huffman-coded, non-hierarchical: the streams
// of DICOM's transfer syntaxes 1.2.840.10008.1.2.4.57 and .70): one
// interleaved scan of 1 or 3 components, each sampled once a pixel, any
// predictor 1 to 7, a point transform, 2 to 16 bits a sample, restart
// intervals of whole rows. It gives the samples DCMTK's decoder gives for
// the same stream, several times faster, and a row at a time, so that a
// frame can be converted as it is decoded.
//
// Every field of the stream's header is checked before a sample is
// decoded, every read is bounded by the stream, and a stream whose coded
// data is damaged (a code no table holds, data that ends early, a missing
// or misplaced restart marker) ends with the decoder saying so, having
// written only into the rows it was given. A stream that is lossless JPEG
// in a form it does not read (arithmetic coding, hierarchical, several
// scans, subsampled components, unusual markers before its scan) is left
// to DCMTK's decoder: open() says so before anything is decoded.
namespace LosslessJpeg {

enum class Verdict {
    Decodable,  // open: the samples can be read with decodeRows()
    NotOurs,    // a form of stream this decoder leaves to another
    Damaged,    // the header contradicts itself or the picture it is said to hold
};

// The picture a stream must hold: its size, its samples a pixel, and the
// bits each sample is given in the output (8: one byte; 16: two bytes, in
// the machine's order). A stream of 2 to 8 bits fills 8-bit samples, one
// of 9 to 16 bits 16-bit samples.
struct Picture {
    int rows = 0;
    int columns = 0;
    int components = 1;
    int bitsAllocated = 16;
};

// Where a stream is read from, in order: read() puts the next bytes of the
// stream (at most max) at to and says how many; 0 at the stream's end, or
// when it cannot be read.
class Source {
public:
    virtual ~Source() = default;
    virtual std::size_t read(std::uint8_t* to, std::size_t max) = 0;
};

class Decoder {
public:
    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Reads the header of the stream in data (size bytes, from its SOI
    // marker on), up to its scan's header, and checks it against picture.
    // The data must stay in place while rows are decoded.
    Verdict open(const std::uint8_t* data, std::size_t size, const Picture& picture);
    // The same for a stream read from source as it is decoded, a window of
    // a few hundred kilobytes at a time (its header must fit in the first).
    Verdict open(Source& source, const Picture& picture);

    // Decodes the next count rows into out: columns x components samples a
    // row, the components of a pixel side by side. False when the stream is
    // found damaged, or count runs past the last row; it then stays false.
    bool decodeRows(int count, void* out);
    int rowsDecoded() const;

    // The bytes of the stream before its scan's coded data (after open()).
    std::size_t headerBytes() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

// The whole picture decoded into out (rows x columns x components samples
// as decodeRows() writes them, outBytes at least that). NotOurs or Damaged
// as open() says, and Damaged when the coded data is.
Verdict Decode(const std::uint8_t* data, std::size_t size, const Picture& picture, void* out, std::size_t outBytes);
}
