#pragma once
#include <QDate>
#include <QString>
#include <QVariant>

// The reports table: one row per X-ray report. Readers fetch whole rows with
// "select *" and address the fields by position, so the physical order of the
// 36 columns is the contract between the editor, the worklist, printing, query
// and statistics. Every reader and writer names a column through this enum.
namespace ReportRecord {

enum Column : int {
    ctid = 0,              // report key (autonumber)
    brname = 1,            // patient name
    sex = 2,               // 男 / 女
    age = 3,               // number, in the unit of ageunit
    ageunit = 4,           // 岁 / 月 / 天
    bedid = 5,             // contact information
    sectionoffice = 6,     // requesting department (a copy of section.ksname)
    utpatientid = 7,       // requesting doctor (a copy of doctor.dcname)
    inpatientid = 8,       // in-patient number
    pgdate = 9,            // examination date
    rpdate = 10,           // report date: the day the row was inserted
    pgdr = 11,             // reviewing doctor
    rpdr = 12,             // reporting doctor
    facility = 13,         // workstation that saved last ('' never Null)
    times = 14,            // fee amount (0 when empty)
    part = 15,             // body parts joined with ","
    checktechnique = 16,   // scan technique
    checkname = 17,        // examination name
    checksymptom = 18,     // X-ray findings
    checkconclusion = 19,  // diagnostic conclusion
    obligate1 = 20,        // number of examinations
    obligate2 = 21,        // bed number
    obligate3 = 22,        // out-patient number
    obligate4 = 23,        // allergy test
    obligate5 = 24,        // X-ray number
    picref1 = 25,          // image slot references "path|frame", slots 1..4
    picref2 = 26,
    picref3 = 27,
    picref4 = 28,
    picjpg1 = 29,          // image slot JPEG bytes, slots 1..4
    picjpg2 = 30,
    picjpg3 = 31,
    picjpg4 = 32,
    obligate6 = 33,        // PatientUID of the study the report was made from; 0 for none
    obligate7 = 34,        // spare
    obligate8 = 35,        // printed mark: 'N' until printed, then 'Y'
};

constexpr int ColumnCount = 36;

// The reference and JPEG columns of image slot n (1..4).
constexpr int PicRef(int slot) { return picref1 + slot - 1; }
constexpr int PicJpg(int slot) { return picjpg1 + slot - 1; }

// ---- The values as they are stored. Every writer of a report row binds the
// values these give, so that the rules hold whoever writes.

// A text column: the box's text exactly as it stands, untrimmed; only an
// entirely empty box is stored as Null (a box of blanks stores the blanks).
// Control characters other than tabs and line breaks are left out.
QVariant TextValue(const QString& boxText);
// The fee (times): 0 when the box is empty, else the number it holds; Null
// when the text is not a number (the editor refuses such a fee first).
QVariant FeeValue(const QString& boxText);
// A number column (age, obligate1): the number the text holds; Null when it
// is empty or not a number.
QVariant NumberValue(const QString& boxText);
// The workstation name (facility): always a text, the empty text for none,
// never Null.
QVariant FacilityValue(const QString& machine);
// The study link (obligate6): the PatientUID, 0 for a report of no study.
QVariant StudyValue(qint64 patientUid);

// Dates are stored as ISO text, "yyyy-mm-dd".
QString IsoDate(const QDate& date);
// The date a box holds: "yyyy-mm-dd", also with one-digit month or day and
// "/" or "." between the parts; an invalid date for anything else.
QDate ParseDate(const QString& boxText);
// The examination date to store: the box's date as ISO text; Null when the
// box holds no date.
QVariant DateValue(const QString& boxText);

// ---- Reading a stored row back into the editor's boxes.

// A field as the boxes show it: Null reads as the empty text.
QString FieldText(const QVariant& value);
// The fee as the box shows it, with two decimals ("12.50"); Null or a value
// that is not a number shows as the empty text.
QString FeeText(const QVariant& value);
// A stored date or date-time as "yyyy-mm-dd"; other text as stored.
QString DateText(const QVariant& value);

// ---- Image slot references: the slot's DICOM file path, "|", and the
// frame number; either may be empty.
QString ImageSourceRef(const QString& path, const QString& frame);
// Splits a stored reference into path and frame. False, with both left
// alone, when the text does not split at "|" into exactly two parts.
bool SplitImageSourceRef(const QString& ref, QString* path, QString* frame);

}  // namespace ReportRecord
