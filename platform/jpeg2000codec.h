#pragma once
#include <string>
#include <vector>

class DcmItem;
class DcmPixelSequence;

// A JPEG 2000 decoder for DCMTK on OpenJPEG. DCMTK 3.6.7 has none of its
// own; once registered, dcmdata and dcmimgle decode JPEG 2000 objects (the
// lossless-only and the lossy transfer syntax) like any other compressed
// pixel data, whole or frame by frame. It only decodes: nothing of ours
// writes JPEG 2000.
namespace Jpeg2000Codec {
// Registers the decoder with DCMTK's codec list. Call once; later calls do
// nothing.
void Register();

// The decodes of the calling thread use at most threads of OpenJPEG's (0:
// up to 4, as the machine's cores allow). The decoding threads, which
// decode a page's frames side by side, decode each on its own thread.
void SetThreadsPerDecode(int threads);

// Whether the decoder would take frame index (from 0) of a JPEG 2000 object
// (its data set and pixel sequence): the frame's codestream is there whole
// and its main header describes the frame that the data set does. The
// decoder checks every codestream so before OpenJPEG reads it; checked
// beforehand, a damaged frame costs not even the buffer that DCMTK would
// allocate for it.
bool FrameFits(DcmItem* dataset, DcmPixelSequence* fragments, unsigned long index);

// The wavelet decomposition levels of frame index's codestream (the fewest
// of any component): DecodeReduced decodes at most so many levels down. -1
// when its header cannot be read.
int Levels(DcmItem* dataset, DcmPixelSequence* fragments, unsigned long index);

// Frame index decoded at a fraction of its size, from the codestream's
// lower resolution levels alone: each side divided by 2^levels and rounded
// up, with levels (at least 1) lowered to what the codestream holds. Each
// sample is the wavelet's low-pass value for its block of the frame, taken
// at the block's centre.
// samples gets the samples as the whole frame would be decoded
// (pixel-interleaved, one or two bytes each in host order), columns x rows
// of them, and colourModel what they are in ("RGB" for a stream whose
// colour transform the decoder undid). False when the frame cannot be
// decoded so, or its codestream holds no lower level (check it with
// FrameFits first).
bool DecodeReduced(DcmItem* dataset, DcmPixelSequence* fragments, unsigned long index, int& levels,
                   std::vector<unsigned char>& samples, int& columns, int& rows, std::string& colourModel);
}
