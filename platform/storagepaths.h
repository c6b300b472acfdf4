#pragma once
#include <QString>

// Where a received DICOM object lies. The receiver writes every object to
//   ReceiveFolder/Modality/PatientID/SeriesNumber/SOPInstanceUID.dcm
// and every reader (study list, report editor, viewer, study deletion) finds
// it again through these functions, so that the layout is decided in one
// place. The values are the ones recorded in the catalogue (Modality,
// PatientID, SeriesNumber, SOPInstanceUID); each one is made into a safe file
// name component, so no received value can lead outside the receive folder.
namespace ReceivedFiles {

// A value as one file name component: separators, control characters and
// ".." become "_", a value of only dots becomes underscores, an empty value
// is "_", and the result is at most MaxComponentLength characters and
// MaxComponentBytes bytes of UTF-8.
QString SafeComponent(const QString& value);
constexpr int MaxComponentLength = 128;
constexpr int MaxComponentBytes = 200;

// The image key: the object's path relative to the receive folder, without
// the ".dcm" extension, with "/" between the components.
QString ImageKey(const QString& modality, const QString& patientId, const QString& seriesNumber,
                 const QString& sopInstanceUid);

// The receive folder joined with the key and ".dcm".
QString ImagePath(const QString& receiveFolder, const QString& modality, const QString& patientId,
                  const QString& seriesNumber, const QString& sopInstanceUid);

// The folder of one patient's objects of one modality (what a study's
// deletion may remove once it is empty).
QString PatientFolder(const QString& receiveFolder, const QString& modality, const QString& patientId);

// The receive folder and a key or relative path joined with one "/".
QString Join(const QString& receiveFolder, const QString& relative);

// The receive folder that options.ini names, as an absolute path: a relative
// one (such as the delivered "dicom") lies in the program folder, so that
// both programs find the same files whatever folder each was started from.
QString ReceiveFolderPath(const QString& dir);
}
