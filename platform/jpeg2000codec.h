#pragma once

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

// Whether the decoder would take frame index (from 0) of a JPEG 2000 object
// (its data set and pixel sequence): the frame's codestream is there whole
// and its main header describes the frame that the data set does. The
// decoder checks every codestream so before OpenJPEG reads it; checked
// beforehand, a damaged frame costs not even the buffer that DCMTK would
// allocate for it.
bool FrameFits(DcmItem* dataset, DcmPixelSequence* fragments, unsigned long index);
}
