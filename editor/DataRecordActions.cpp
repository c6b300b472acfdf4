// The editor's record actions, its save and print, and the report images
// with the viewer panel's handlers. Filled in by the report road and the
// image tasks; the form already calls them from its buttons and hot keys.
#include "editor/DataRecord.h"

void DataRecord::ButtnNew_Click() {}
void DataRecord::ButtnEnable_Click() {}
void DataRecord::ButtnDel_Click() {}
void DataRecord::ButtnCopy_Click() {}
void DataRecord::ButtnClear_Click() {}
void DataRecord::ButtnSave_Click() {}
bool DataRecord::ValidateReport() { return false; }
void DataRecord::ButtnPrint_Click() {}

void DataRecord::Addpic_Click() {}
void DataRecord::Picload_MouseDown(int, int, int, double, double) {}
void DataRecord::Picload_Click(int) {}
void DataRecord::ButtnPicDel_Click() {}
void DataRecord::ButtnPicDcm_Click() {}
void DataRecord::TreeView1_NodeClick(TreeNode*) {}
void DataRecord::dcmCombo1_Click() {}
void DataRecord::dcmCombo2_Click() {}
void DataRecord::dcmCombo3_Click() {}
void DataRecord::dcmCombo4_Click() {}
void DataRecord::dcmbutn1_Click() {}
void DataRecord::dcmbutn2_Click() {}
void DataRecord::dcmbutn3_Click() {}
void DataRecord::dcmbutn4_Click() {}
void DataRecord::dcmbutn5_Click() {}
void DataRecord::dcmbutn6_Click() {}
void DataRecord::dcmbutn7_Click() {}
