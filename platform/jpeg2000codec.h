#pragma once

// A JPEG 2000 decoder for DCMTK on OpenJPEG. DCMTK 3.6.7 has none of its
// own; once registered, dcmdata and dcmimgle decode JPEG 2000 objects (the
// lossless-only and the lossy transfer syntax) like any other compressed
// pixel data, whole or frame by frame. It only decodes: nothing of ours
// writes JPEG 2000.
namespace Jpeg2000Codec {
// Registers the decoder with DCMTK's codec list. Call once; later calls do
// nothing.
void Register();
}
