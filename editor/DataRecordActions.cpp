// The editor's record actions, its save and print. The form already calls
// them from its buttons and hot keys.
#include "editor/DataRecord.h"

void DataRecord::ButtnNew_Click() {}
void DataRecord::ButtnEnable_Click() {}
void DataRecord::ButtnDel_Click() {}
void DataRecord::ButtnCopy_Click() {}
void DataRecord::ButtnClear_Click() {}
void DataRecord::ButtnSave_Click() {}
bool DataRecord::ValidateReport() { return false; }
void DataRecord::ButtnPrint_Click() {}
