#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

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
}
