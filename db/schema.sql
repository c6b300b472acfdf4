-- Kelvora / Pelquin: the tables of the delivered data.mdb.
--
-- Most readers fetch rows with "select *" and take the fields by position,
-- and several inserts give their values without column names.  The order and
-- the number of columns below are therefore part of the programs, not a
-- detail of storage: never add, drop or move a column.
--
--   reports     36 columns.  Report list, editor, printing, prior reports and
--               query all address fields by position (24 X-ray number,
--               29..32 the JPEGs, 35 the printed mark).  obligate7 is unused
--               but holds obligate8 at position 35.  obligate8 defaults to 'N'
--               because the insert does not name it.
--   user        "insert into user values(...)": code, name, password, qx1..qx8.
--               Sign-in reads the rights as fields 3..10.
--   section     "insert into section values(...)": ksid, ksname.
--   doctor      "insert into doctor values(...)": dcid, dcname, ksid.
--   checkjs     the editor lists field 1.
--   bodypart    field 0 the key, field 1 the name.
--   assortpart  field 0 the key, field 1 the name, field 2 the body part.
--   templet     the template form reads positions 4, 5, 6 and, after "a.*" in a
--               join, finds the category at 9 and the part at 10: all nine
--               columns must exist, the spares included.
--   zymc        field 1 the term; fl = 'V' marks a symbol button.
--   cyms        flid, row, col, txtms: one row per cell of the description
--               grid; the editor only updates cells, so a cell without its
--               row cannot be saved.
--   bgxm        exactly 22 rows; xmid sorts as text in item order, row k of
--               "order by xmid" captions report item k.
--   Patient     the workstation joins "Patient a,Study b" with "select *" and
--               reads Study's fields from position 10 on (21 PatientsAge,
--               28 AccessDate): Patient must keep exactly ten columns.
--   Study, Series, dcmImage
--               the receiver inserts them by position with "values(...)".
--
-- Dates are ISO text: 'yyyy-mm-dd', date-times 'yyyy-mm-dd hh:mm:ss'.
-- Text keys are NOT NULL because SQLite would otherwise accept Null in a
-- non-integer primary key.

CREATE TABLE reports (
    ctid            INTEGER PRIMARY KEY AUTOINCREMENT,
    brname          TEXT,
    sex             TEXT,
    age             NUMERIC,
    ageunit         TEXT,
    bedid           TEXT,
    sectionoffice   TEXT,
    utpatientid     TEXT,
    inpatientid     TEXT,
    pgdate          TEXT,
    rpdate          TEXT,
    pgdr            TEXT,
    rpdr            TEXT,
    facility        TEXT,
    times           NUMERIC,
    part            TEXT,
    checktechnique  TEXT,
    checkname       TEXT,
    checksymptom    TEXT,
    checkconclusion TEXT,
    obligate1       NUMERIC,
    obligate2       TEXT,
    obligate3       TEXT,
    obligate4       TEXT,
    obligate5       TEXT,
    picref1         TEXT,
    picref2         TEXT,
    picref3         TEXT,
    picref4         TEXT,
    picjpg1         BLOB,
    picjpg2         BLOB,
    picjpg3         BLOB,
    picjpg4         BLOB,
    obligate6       INTEGER,
    obligate7       TEXT,
    obligate8       TEXT DEFAULT 'N'
);
-- The report list reads one day's reports with their printed mark, which
-- lies after the four image blobs: taken from the index, it costs no walk
-- through the images' pages. (It serves every other search by rpdate too.)
CREATE INDEX idx_reports_rpdate_obligate8 ON reports (rpdate, obligate8);
CREATE INDEX idx_reports_pgdate    ON reports (pgdate);
-- The editor looks an X-ray number and a name up exactly as stored.
CREATE INDEX idx_reports_obligate5 ON reports (obligate5);
CREATE INDEX idx_reports_brname    ON reports (brname);
-- The report query always gives a period of examination dates; a department
-- narrows it at once. The X-ray, in- and out-patient numbers find a
-- patient's reports directly, whatever the case the code is typed in.
CREATE INDEX idx_reports_sectionoffice_pgdate ON reports (sectionoffice, pgdate);
CREATE INDEX idx_reports_obligate5_nocase     ON reports (obligate5 COLLATE NOCASE);
CREATE INDEX idx_reports_inpatientid_nocase   ON reports (inpatientid COLLATE NOCASE);
CREATE INDEX idx_reports_obligate3_nocase     ON reports (obligate3 COLLATE NOCASE);
-- A text searched within ("like '%...%'") over many years is looked for in
-- its column's index, a few megabytes, instead of in every report: the
-- name (idx_reports_brname above), the body parts, the examination name and
-- the conclusion. The findings are too long for that.
CREATE INDEX idx_reports_part            ON reports (part);
CREATE INDEX idx_reports_checkname       ON reports (checkname);
CREATE INDEX idx_reports_checkconclusion ON reports (checkconclusion);

CREATE TABLE user (
    userid       TEXT NOT NULL PRIMARY KEY,
    username     TEXT,
    userpassword TEXT,
    qx1          INTEGER,
    qx2          INTEGER,
    qx3          INTEGER,
    qx4          INTEGER,
    qx5          INTEGER,
    qx6          INTEGER,
    qx7          INTEGER,
    qx8          INTEGER
);

-- ksid is a code typed by the user that must read as a number; it stays text
-- so that 012 and 12 remain two codes, and doctor.ksid is compared with it as
-- text.
CREATE TABLE section (
    ksid   TEXT NOT NULL PRIMARY KEY,
    ksname TEXT
);

CREATE TABLE doctor (
    dcid   TEXT NOT NULL PRIMARY KEY,
    dcname TEXT,
    ksid   TEXT
);

CREATE TABLE checkjs (
    jsid   INTEGER PRIMARY KEY AUTOINCREMENT,
    jsname TEXT
);

CREATE TABLE bodypart (
    partid   INTEGER PRIMARY KEY AUTOINCREMENT,
    partname TEXT
);

CREATE TABLE assortpart (
    assortid   INTEGER PRIMARY KEY AUTOINCREMENT,
    assortname TEXT,
    partid     INTEGER
);

-- A part's categories are listed when the part is picked or clicked.
CREATE INDEX idx_assortpart_partid ON assortpart (partid);

CREATE TABLE templet (
    mbid            INTEGER PRIMARY KEY AUTOINCREMENT,
    assortid        INTEGER,
    mbspare1        TEXT,
    mbspare2        TEXT,
    checkname       TEXT,
    checksymptom    TEXT,
    checkconclusion TEXT,
    mbspare3        TEXT,
    mbspare4        TEXT
);
-- The template manager lists a category's templates when its node is
-- clicked, and a part's through the part's categories.
CREATE INDEX idx_templet_assortid ON templet (assortid);

CREATE TABLE zymc (
    id   INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT,
    fl   TEXT
);

CREATE TABLE cyms (
    flid  INTEGER NOT NULL,
    row   INTEGER NOT NULL,
    col   INTEGER NOT NULL,
    txtms TEXT,
    PRIMARY KEY (flid, row, col)
);

CREATE TABLE bgxm (
    xmid TEXT NOT NULL PRIMARY KEY,
    xmmc TEXT,
    sjlx TEXT
);

-- Received-image catalogue, written only by the receiver.  Every value is
-- text except the two PatientUID columns.  A column named AttrK holds
-- attribute slot K of the storage service unchanged.
--
-- SeriesNumber and InstanceNumber are fixed once for the whole system:
--   SeriesNumber   = slot 41: Series column 3 and dcmImage column 33
--   InstanceNumber = slot 14: dcmImage column 5
-- The storage service puts the series and instance numbers there as decimal
-- text; the workstation orders them with cast(x as real) and builds the file
-- path Modality/PatientID/SeriesNumber/SOPInstanceUID.dcm from them.

CREATE TABLE Patient (
    PatientID         TEXT,
    PatientsBirthDate TEXT,
    PatientsSex       TEXT,
    PatientBirthTime  TEXT,
    OtherPatientID    TEXT,
    OtherPatientNames TEXT,
    EthnicGroup       TEXT,
    PatientComments   TEXT,
    PatientUID        INTEGER PRIMARY KEY AUTOINCREMENT,
    PatientsName      TEXT
);

CREATE TABLE Study (
    PatientID        TEXT,
    StudyInstanceUID TEXT,
    Attr11           TEXT,
    Attr12           TEXT,
    Attr56           TEXT,
    Attr10           TEXT,
    Attr57           TEXT,
    Attr58           TEXT,
    Attr59           TEXT,
    Attr60           TEXT,
    Attr61           TEXT,
    PatientsAge      TEXT,
    Attr62           TEXT,
    Attr63           TEXT,
    Attr64           TEXT,
    Attr65           TEXT,
    Modality         TEXT,
    Attr66           TEXT,
    AccessDate       TEXT,
    AccessTime       TEXT,
    Status           TEXT,
    PatientUID       INTEGER,
    Attr67           TEXT,
    Attr68           TEXT
);
CREATE INDEX idx_Study_StudyInstanceUID ON Study (StudyInstanceUID);
CREATE INDEX idx_Study_PatientUID       ON Study (PatientUID);
CREATE INDEX idx_Study_Status           ON Study (Status);
CREATE INDEX idx_Study_AccessDate       ON Study (AccessDate);

CREATE TABLE Series (
    Modality                 TEXT,
    SeriesInstanceUID        TEXT,
    SeriesNumber             TEXT,
    Attr50                   TEXT,
    Attr69                   TEXT,
    Attr70                   TEXT,
    Attr71                   TEXT,
    Attr44                   TEXT,
    Attr42                   TEXT,
    Attr66                   TEXT,
    ReferencedStudyComponent TEXT,
    Attr43                   TEXT,
    Attr72                   TEXT,
    Attr73                   TEXT,
    Attr74                   TEXT,
    Attr49                   TEXT
);
CREATE INDEX idx_Series_SeriesInstanceUID        ON Series (SeriesInstanceUID);
CREATE INDEX idx_Series_ReferencedStudyComponent ON Series (ReferencedStudyComponent);

CREATE TABLE dcmImage (
    SOPInstanceUID    TEXT,
    SeriesInstanceUID TEXT,
    StudyInstanceUID  TEXT,
    Modality          TEXT,
    InstanceNumber    TEXT,
    Attr15            TEXT,
    Attr16            TEXT,
    Attr17            TEXT,
    Attr18            TEXT,
    Attr19            TEXT,
    Attr20            TEXT,
    Attr21            TEXT,
    Attr22            TEXT,
    Attr23            TEXT,
    Attr24            TEXT,
    Attr25            TEXT,
    Attr26            TEXT,
    Attr27            TEXT,
    Attr28            TEXT,
    Attr29            TEXT,
    Attr30            TEXT,
    Attr31            TEXT,
    Attr32            TEXT,
    Attr33            TEXT,
    Attr34            TEXT,
    Attr35            TEXT,
    Attr36            TEXT,
    Attr37            TEXT,
    Attr0             TEXT,
    Attr38            TEXT,
    Attr39            TEXT,
    Attr40            TEXT,
    SeriesNumber      TEXT,
    Attr42            TEXT,
    Attr43            TEXT,
    Attr44            TEXT,
    Attr45            TEXT,
    Attr46            TEXT,
    Attr47            TEXT,
    Attr48            TEXT,
    Attr49            TEXT,
    Attr50            TEXT,
    Attr51            TEXT
);
CREATE INDEX idx_dcmImage_SOPInstanceUID    ON dcmImage (SOPInstanceUID);
CREATE INDEX idx_dcmImage_SeriesInstanceUID ON dcmImage (SeriesInstanceUID);
CREATE INDEX idx_dcmImage_StudyInstanceUID  ON dcmImage (StudyInstanceUID);
