#pragma once
// The list-and-edit forms by name, for the tests that run a case over each.
// Header only: the receiver's tests, which link no dictionaries, share the
// support folder.
#include "dictionaries/DictForm.h"
#include "dictionaries/FrmJCbgdc.h"
#include "dictionaries/FrmJCdoctor.h"
#include "dictionaries/FrmJCsection.h"
#include "dictionaries/FrmMBassort.h"
#include "dictionaries/FrmMBpart.h"
#include "dictionaries/Frmck.h"
#include <QString>

namespace DictTest {

// The form of that class name; the requesting doctors form for any other.
inline DictForm& FormNamed(const QString& name) {
    if (name == "FrmJCdoctor") return FrmJCdoctor::Get();
    if (name == "FrmJCsection") return FrmJCsection::Get();
    if (name == "FrmMBpart") return FrmMBpart::Get();
    if (name == "FrmMBassort") return FrmMBassort::Get();
    if (name == "Frmck") return Frmck::Get();
    return FrmJCbgdc::Get();
}
}
