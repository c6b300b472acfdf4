#pragma once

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

}  // namespace ReportRecord
