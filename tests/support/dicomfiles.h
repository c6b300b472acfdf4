#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGui/qrgb.h>

#include <functional>

// DICOM objects made with DCMTK's own tools, and the tools as real peers of
// the receiver (storescu, echoscu).
namespace DicomTest {

using Keys = QList<QPair<QString, QString>>;

// A fresh UID.
QString NewUid();

// Makes a Secondary Capture object of width x height RGB pixels from a BMP
// with img2dcm, with the given attributes (-k name=value). frames > 1 makes a
// multi-frame object. The pixel content varies with seed.
bool MakeImage(const QString& path, const Keys& keys, int width = 32, int height = 24, int frames = 1, int seed = 0);
// A monochrome object made with dump2dcm from its samples (width x height
// x frames values, frame by frame, row by row), with the attributes given
// (dump lines such as "(0028,1050) DS [40]").
struct Monochrome {
    int width = 8;
    int height = 8;
    int frames = 1;
    int bitsAllocated = 16;
    int bitsStored = 16;
    bool isSigned = false;
    QString photometric = "MONOCHROME2";
    QStringList attributes;
};
bool MakeMonochrome(const QString& path, const Monochrome& spec, const QVector<int>& samples);
// A colour object of width x height pixels (row by row) made with dump2dcm:
// photometric "RGB" or "YBR_FULL" (the pixels converted to YCbCr), planar
// configuration 0 (RGBRGB...) or 1 (RR...GG...BB...).
bool MakeColour(const QString& path, int width, int height, const QVector<QRgb>& pixels,
                const QString& photometric = "RGB", int planar = 0);
// A PALETTE COLOR object of 8-bit indices with a 256-entry palette.
bool MakePalette(const QString& path, int width, int height, const QVector<int>& indices,
                 const QVector<QRgb>& palette);
// Copies a compressed object with its pixel data fragments changed (to make
// damaged files): edit gets the items of the pixel sequence in order, the
// offset table first, and may change, add or remove any. Odd lengths are
// padded with a zero byte. The copy keeps the transfer syntax.
bool EditFragments(const QString& from, const QString& to, const std::function<void(QList<QByteArray>&)>& edit);
// A lossless JPEG stream (Huffman-coded, one interleaved scan) of samples
// (width x height pixels of components samples each, side by side, row by
// row), for forms of stream DCMTK's and GDCM's encoders do not write.
struct LosslessStream {
    int width = 8;
    int height = 8;
    int components = 1;
    int precision = 16;
    int predictor = 1;
    int pointTransform = 0;  // the samples are shifted right by it first
    int restartRows = 0;     // a restart interval of so many rows; 0 for none
    // Each component its own table, the last of them with codes up to 16
    // bits long (the longest, of all ones, for the difference 32768).
    bool ownTables = false;
    // Fill bytes FF before markers, and application and comment segments
    // in the header.
    bool padded = false;
};
QByteArray LosslessJpeg(const LosslessStream& spec, const QVector<int>& samples);

// Runs a DCMTK or GDCM tool (dcmconv, dcmcjpeg, gdcmconv...); true when it
// ends with exit code 0.
bool RunTool(const QString& program, const QStringList& args);

// dcmodify -i for each "tag=value".
bool Modify(const QString& path, const QStringList& insertions);
// Sets an attribute to raw bytes (for texts in a character set of their
// own); the bytes are padded with a blank to an even length.
bool InsertBytes(const QString& path, const QString& tag, QByteArray bytes);
// dcmodify -e for each tag.
bool Erase(const QString& path, const QStringList& tags);

struct PeerResult {
    bool finished = false;
    int exitCode = -1;
    QString output;
    // Responses storescu received, in order: true for success.
    QList<bool> responses() const;
    int successes() const;
    int failures() const;
};

// Runs a tool; the calling thread's event loop keeps running meanwhile, so a
// receiver on this thread can answer.
PeerResult RunPeer(const QString& program, const QStringList& args, int timeoutMs = 30000);
// storescu -v to localhost, going on after a refused object.
PeerResult Send(int port, const QStringList& files, int timeoutMs = 30000);
// echoscu to localhost.
PeerResult Echo(int port, int timeoutMs = 10000);

// A TCP port that nothing listens on right now.
int FreePort();

// A device on an association of the test's own, as a raw sender: it proposes
// the SOP classes given (each in explicit and implicit VR little endian) in
// one association request, and sends an object's data set as the bytes of
// its file hold them, nothing read or mended on the way (storescu and dcmsend
// read each object and write it again, so a damaged one arrives whole).
class RawAssociation {
public:
    RawAssociation();
    ~RawAssociation();
    RawAssociation(const RawAssociation&) = delete;
    RawAssociation& operator=(const RawAssociation&) = delete;

    // False when the request was rejected or could not be made. At most
    // 128 classes (the presentation contexts of one request). With
    // implicitOnly each class is proposed in implicit VR little endian only.
    bool Open(int port, const QStringList& sopClasses, const QString& calledAe = QStringLiteral("PELQUIN"),
              bool implicitOnly = false);
    // The same with each class proposed in the one transfer syntax given.
    bool Open(int port, const QStringList& sopClasses, const QString& calledAe, const QString& onlySyntax);
    // The transfer syntax the class was accepted in; empty when refused.
    QString AcceptedSyntax(const QString& sopClass) const;
    // Sends the data set of a file (what follows its meta header, in the
    // transfer syntax that the header names) as a C-STORE of the class and
    // instance that the header names. The status of the answer, or -1 when
    // none came (the object could not be sent, or the association ended).
    int Store(const QString& file);
    // Sends the command of the same C-STORE and the first half of the data
    // set, and stops there without waiting for an answer: a device whose
    // link broke in the middle of an object. False when it could not be sent.
    bool StoreUnfinished(const QString& file);
    // Sends the rest of the object left unfinished; the status of the
    // answer, or -1 as for Store.
    int FinishStore();
    // Releases the association (also done when the object goes).
    void Release();

private:
    bool open(int port, const QStringList& sopClasses, const QString& calledAe, const QStringList& syntaxes);
    bool send(const QString& file, bool whole);
    int answer();
    struct Private;
    Private* d;
};

// One element in explicit VR little endian (big endian with bigEndian), its
// value as given (no padding added, no bytes swapped): the bytes a damaged
// data set is made of.
QByteArray Element(quint16 group, quint16 element, const char vr[2], const QByteArray& value, bool bigEndian = false);
// The same with an undefined length (a sequence or an item of one).
QByteArray UndefinedLength(quint16 group, quint16 element, const char vr[2]);
// One element in implicit VR little endian (an item when the group is
// FFFE); with undefined, its length is undefined and value follows as is.
QByteArray ImplicitElement(quint16 group, quint16 element, const QByteArray& value, bool undefined = false);

// A Part 10 file of a data set given as its bytes: the meta header (explicit
// VR little endian, with the class, instance and transfer syntax given) and
// the bytes as they are. For damaged objects a library would not write.
bool WriteRawFile(const QString& path, const QString& sopClass, const QString& sopInstance,
                  const QString& transferSyntax, const QByteArray& dataSet);
}
